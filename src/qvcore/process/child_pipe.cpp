/*
 * Creates, closes and hands over pipe objects; the closed flags let the destructor follow an
 * earlier close_write or close_read without closing a handle twice.
 */
#include "qvcore/process/child_pipe.h"

#include "platform/child_spawn.h"

namespace zarun {

child_pipe_t::~child_pipe_t() {
  close_read();
  close_write();
}

void child_pipe_t::close_read() {
  if (read_closed) return;
  platform::fd_close(read_handle);
  read_open = 0;
  read_closed = 1;
}

void child_pipe_t::close_write() {
  if (write_closed) return;
  platform::fd_close(write_handle);
  write_open = 0;
  write_closed = 1;
}

child_pipe_t* child_pipe_create() {
  int read_end = -1;
  int write_end = -1;
  if (!platform::pipe_create(read_end, write_end)) return nullptr;
  return new child_pipe_t(read_end, write_end);
}

void child_pipe_release(child_pipe_t*& owned) {
  delete owned;
  owned = nullptr;
}

void child_pipe_assign(child_pipe_t*& owned, child_pipe_t* pipe) {
  // Without this return, assigning the pipe already owned would delete it and leave `owned`
  // pointing at freed memory.
  if (owned == pipe) return;
  delete owned;
  owned = pipe;
}

}  // namespace zarun
