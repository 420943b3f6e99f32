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

}  // namespace zarun
