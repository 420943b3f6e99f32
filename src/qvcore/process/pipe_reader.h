#pragma once
// Collects everything a child writes into one pipe as one text, exactly as
// received (no line splitting, no conversion of line ends) except that NUL
// bytes are dropped: the text is NUL-terminated and cannot hold them.

#include "qvcore/process/child_pipe.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

class pipe_reader_t {
 public:
  explicit pipe_reader_t(child_pipe_t* source) : pipe(source) {}
  pipe_reader_t(const pipe_reader_t&) = delete;
  pipe_reader_t& operator=(const pipe_reader_t&) = delete;

  // Appends whatever the pipe holds now; never blocks. At the end of the
  // pipe (every writer closed, nothing left) or on a read error the pipe's
  // read_open becomes 0 and later pumps do nothing; the text read so far stays.
  void pump();

  child_pipe_t* pipe;  // not owned
  string_dyn_t text;
};

// Makes `owned` own `reader`, destroying the reader it owned before.
void pipe_reader_assign(pipe_reader_t*& owned, pipe_reader_t* reader);

}  // namespace zarun
