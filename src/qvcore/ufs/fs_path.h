#pragma once
// Device paths as text, before they are joined to a device's root folder,
// and the system path's length limit.

#include <cstdint>

#include "qvcore/strings/mstring.h"

namespace zarun {

// The longest path the system takes, in bytes. A longer one is refused with
// an error, never cut: a cut path names another file.
inline constexpr uint32_t fs_path_max_length = 255;

// A path of at most fs_path_max_length bytes in a fixed buffer.
using fs_system_path_t = string_local_t<fs_path_max_length + 1>;

enum fs_path_result_t : uint32_t {
  fs_path_ok = 0,
  fs_path_too_long = 1,  // the result does not fit `out`; nothing is cut
  fs_path_outside = 2,   // a ".." climbs above the start of the path
};

// Normalises `path` as text into `out`: every "\" becomes "/", empty and "."
// segments are dropped and ".." removes the segment before it. A leading "/"
// is kept, a trailing one dropped; "/" stays "/" and an empty path stays
// empty.
//
// A ".." with no segment before it climbs out of the tree the path is in:
// that is fs_path_outside, except in a relative path when
// `leading_parents_allowed` is true (paths of a device without a root folder
// are the system's own and may lead out of the working folder), where it is
// kept. A relative path that normalises to nothing is then "." as well, so
// that it still names the working folder.
//
// `out` is left unspecified unless the result is fs_path_ok.
fs_path_result_t fs_path_normalize(mstring_t& out, const char* path, bool leading_parents_allowed);

}  // namespace zarun
