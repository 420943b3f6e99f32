#pragma once
// The material-text reader: decides whether a text is a well-formed runtime
// material text (a "material" or "effect" header with a quoted name and a
// braced list of items), without building anything. Every problem is
// reported as an error message naming the source, the file, the line and the
// last keyword or name read (see text_parse_context_t).

#include <cstddef>

#include "qvcore/ufs/fs_file.h"

namespace zarun {

// Reads the whole of `text` from offset 0 and checks it. True when the text
// was accepted and nothing was reported. A failed read reports
// "[<source_name>] error reading from file <file_name>" and answers false.
// Not re-entrant.
bool read_mat_text(const char* source_name, const char* file_name, file_t* text);

// The check itself over `size` bytes at `text` (which need no terminator).
bool check_mat_text(const char* source_name, const char* file_name, const char* text, size_t size);

}  // namespace zarun
