#pragma once
// The strict text unit reader: decides whether a text is a well-formed text
// unit file under limits stricter than the unit loader's (unit names of at
// most 10 dot-separated components of at most 12 characters), without
// building any unit. Every problem is reported as an error message naming
// the source, the file and the line (see text_parse_context_t).

#include <cstddef>

#include "qvcore/ufs/fs_file.h"

namespace zarun {

// Reads the whole of `text` from offset 0 and checks it. True when the text
// was accepted and nothing was reported. A failed read reports
// "error reading from file <file_name>" and answers false. `source_name` is
// the name of the root the file belongs to. Not re-entrant.
bool read_strict_unit_text(const char* source_name, const char* file_name, file_t* text);

// The check itself over `size` bytes at `text` (which need no terminator).
bool check_strict_unit_text(const char* source_name, const char* file_name, const char* text, size_t size);

}  // namespace zarun
