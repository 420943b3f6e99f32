#pragma once
// Reading a whole text file as lines.

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// Empties `lines`, then reads the file's size in bytes from its position and
// appends one string per line. A line feed ends a line; a carriage return (or
// a NUL) ends a line's text, so CR LF line ends give lines without the CR. A
// last line without a line feed counts unless it starts with a NUL or a CR.
// False, with `lines` empty, when the read fails or the array cannot grow.
bool fs_read_lines(array_t<string_dyn_t>& lines, file_t* file);

// The lines of fs_read_lines from a text already read: `size` bytes at
// `text`, which must hold one byte more. The text is changed (line ends
// become zeros) and may be freed afterwards.
bool fs_split_lines(array_t<string_dyn_t>& lines, char* text, uint64_t size);

}  // namespace zarun
