#pragma once
// Runs one program as a child process, captures what it writes to its
// standard output and standard error as two texts, waits until it ends and
// records its exit code.
//
// The caller fills `executable` and `arguments` (one entry per argument; each
// reaches the child as exactly one argument, blanks included, with no shell
// in between) and sets `exit_code`, then calls `run` once. Standard input is
// empty. `run` blocks the calling thread for the child's whole life; several
// runners may run at the same time on different threads.
//
// After a successful run the texts are `stdout_reader->text` and
// `stderr_reader->text`; they stay valid until the runner is destroyed.
// NUL bytes in the output are dropped. A child ended by a signal has the
// exit code minus the signal number (negative as a signed value).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/process/child_pipe.h"
#include "qvcore/process/pipe_reader.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

class child_process_t {
 public:
  child_process_t() = default;
  child_process_t(const child_process_t&) = delete;
  child_process_t& operator=(const child_process_t&) = delete;
  // Destroys the readers and their texts, closes every pipe end not yet
  // closed and frees the pipes.
  ~child_process_t();

  // True when the child was started and has ended: its output and exit code
  // are then in the runner (exit_code is 0xFFFFFFFF when its status could not
  // be read). False when it could not be started (missing program, no pipes,
  // no memory): no pipe or reader is left and exit_code keeps its value.
  bool run();

  string_dyn_t executable;                 // path of the program
  array_dyn_t<string_dyn_t> arguments;     // one entry per argument, in order
  child_pipe_t* stdout_pipe = nullptr;     // owned; made by run
  child_pipe_t* stderr_pipe = nullptr;     // owned; made by run
  pipe_reader_t* stdout_reader = nullptr;  // owned; made once the child started
  pipe_reader_t* stderr_reader = nullptr;  // owned; made once the child started
  uint32_t exit_code = 0xFFFFFFFF;
};

}  // namespace zarun
