#pragma once
// One anonymous pipe between the engine and a child process: the parent
// reads its end, the child writes into the other. Each end is closed at most
// once; closing sets the end's open flag to 0 and its closed flag to 1.

#include <cstdint>

namespace zarun {

class child_pipe_t {
 public:
  child_pipe_t(int read_end, int write_end) : read_handle(read_end), write_handle(write_end) {}
  child_pipe_t(const child_pipe_t&) = delete;
  child_pipe_t& operator=(const child_pipe_t&) = delete;
  // Closes the ends not yet closed.
  ~child_pipe_t();

  void close_read();
  void close_write();

  int read_handle;            // the parent's end, never inherited
  uint8_t read_open = 1;      // 1 while the read end may still deliver data
  uint8_t read_closed = 0;    // 1 once the read handle has been closed
  int write_handle;           // the child's end
  uint8_t write_open = 1;
  uint8_t write_closed = 0;   // 1 once the parent has closed its copy
};

// A new pipe, or null when the system has none to give.
child_pipe_t* child_pipe_create();

// Destroys the owned pipe (closing what is still open) and clears the pointer.
void child_pipe_release(child_pipe_t*& owned);

// Makes `owned` own `pipe`, destroying the pipe it owned before.
void child_pipe_assign(child_pipe_t*& owned, child_pipe_t* pipe);

}  // namespace zarun
