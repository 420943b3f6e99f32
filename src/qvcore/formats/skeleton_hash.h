#pragma once
// The skeleton a skinned geometry or an animation names: where its file is
// found beside the output, and the 64-bit hash of its resource path that the
// compiled file stores so that the engine can tell whether a geometry and an
// animation were made for the same skeleton. The geometry and the animation
// converters compute both the same way.

#include <cstdint>

#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// A skeleton path: at most 255 bytes and the NUL.
using skeleton_path_t = string_local_t<256>;

// Assigns `text` to `out` (the string's own text leaves it as it is) and
// removes parent references in place, '/' being the only separator: the
// first ".." anywhere in the text (also inside a name such as "a..b") takes
// the name before it with it, from the character after the last '/' at
// least two characters before the ".." up to and including the character
// after the ".."; at the end of the text the text is cut there instead. The
// same again until no ".." is left. False, with the text in the state
// reached, when a ".." starts at offset 0 or 1 ("../a", "/../a").
bool collapse_dot_dot(mstring_t& out, const char* text);

// The skeleton path of an output: the folder part of `output_path` (up to
// and including its last '/' or '\'; nothing without one) followed by
// `skeleton`. A result of 256 bytes or more would be cut and name another
// file: it is refused with the error "%s: skeleton path is longer than 255
// bytes" naming `input_path`, and false.
bool skeleton_path_form(skeleton_path_t& out, const char* input_path, const char* output_path, const char* skeleton);

// The hash of an opened skeleton file: city_hash64 over the bytes of its
// resource path (get_ufs_path) with parent references collapsed. 0 after
// the error "[wsk] Error computing skeleton hash! (%s)" with the path, when
// the path holds a ".." that cannot be collapsed, or the file has no
// resource path that fits 255 bytes.
uint64_t skeleton_hash_of_file(const file_t& file);

}  // namespace zarun
