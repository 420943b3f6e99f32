#include "qvcore/process/child_process.h"

#include "platform/child_spawn.h"

namespace zarun {

namespace {

// How long to wait for output before looking whether the child has ended
// although its pipes are still open (a grandchild may have inherited them).
constexpr int poll_interval_ms = 500;

}  // namespace

child_process_t::~child_process_t() {
  pipe_reader_assign(stdout_reader, nullptr);
  pipe_reader_assign(stderr_reader, nullptr);
  child_pipe_release(stdout_pipe);
  child_pipe_release(stderr_pipe);
}

bool child_process_t::run() {
  pipe_reader_assign(stdout_reader, nullptr);
  pipe_reader_assign(stderr_reader, nullptr);

  // The argument vector: the program, each argument as it is, a null end.
  array_dyn_t<const char*> argv;
  if (!argv.reserve(arguments.size() + 2) || !argv.append(executable.c_str())) return false;
  for (const string_dyn_t& argument : arguments) argv.append(argument.c_str());
  argv.append(nullptr);

  child_pipe_assign(stdout_pipe, child_pipe_create());
  child_pipe_assign(stderr_pipe, child_pipe_create());
  if (stdout_pipe == nullptr || stderr_pipe == nullptr) {
    child_pipe_release(stdout_pipe);
    child_pipe_release(stderr_pipe);
    return false;
  }

  const platform::process_id_t pid = platform::process_spawn(executable.c_str(), argv.data(),
                                                              stdout_pipe->write_handle, stderr_pipe->write_handle);
  if (pid == platform::process_id_invalid) {
    child_pipe_release(stdout_pipe);
    child_pipe_release(stderr_pipe);
    return false;
  }
  // Only the child may hold the write ends now, so the pipes end when it does.
  stdout_pipe->close_write();
  stderr_pipe->close_write();

  pipe_reader_assign(stdout_reader, new pipe_reader_t(stdout_pipe));
  pipe_reader_assign(stderr_reader, new pipe_reader_t(stderr_pipe));

  // Read both pipes as data arrives: a child blocks as soon as a pipe it
  // writes is full. Whether the child has ended is looked at after every
  // wait, not only when the pipes fall quiet: a grandchild that inherited
  // them may keep writing long after the child is gone.
  uint32_t code = 0xFFFFFFFF;
  bool ended = false;
  while (!ended && (stdout_pipe->read_open || stderr_pipe->read_open)) {
    const int fds[2] = {stdout_pipe->read_open ? stdout_pipe->read_handle : -1,
                        stderr_pipe->read_open ? stderr_pipe->read_handle : -1};
    bool ready[2] = {false, false};
    const int n = platform::pipes_wait(fds, ready, 2, poll_interval_ms);
    if (n > 0) {
      if (ready[0]) stdout_reader->pump();
      if (ready[1]) stderr_reader->pump();
    } else if (n < 0) {
      // Waiting failed; reading never blocks, so collect what is there.
      stdout_reader->pump();
      stderr_reader->pump();
    }
    ended = platform::process_try_wait(pid, code);
  }
  if (!ended) platform::process_wait(pid, code);
  exit_code = code;

  // What the child wrote last before it ended.
  stdout_reader->pump();
  stderr_reader->pump();
  return true;
}

}  // namespace zarun
