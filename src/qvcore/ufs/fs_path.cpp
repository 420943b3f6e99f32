#include "qvcore/ufs/fs_path.h"

#include <cstring>

#include "qvcore/text/paths.h"

namespace zarun {

fs_path_result_t fs_path_normalize(mstring_t& out, const char* path, bool leading_parents_allowed) {
  out.assign_cstr("");
  const bool absolute = path_is_separator(path[0]);
  // Bytes of `out` that no ".." may remove: the leading "/" and the ".."
  // segments kept at the start of a relative path.
  uint64_t fixed = 0;
  if (absolute) {
    if (!out.append_char('/')) return fs_path_too_long;
    fixed = 1;
  }
  const char* p = path;
  while (*p != '\0') {
    while (path_is_separator(*p)) ++p;
    const char* segment = p;
    while (*p != '\0' && !path_is_separator(*p)) ++p;
    const uint64_t length = static_cast<uint64_t>(p - segment);
    if (length == 0 || (length == 1 && segment[0] == '.')) continue;

    if (length == 2 && segment[0] == '.' && segment[1] == '.') {
      if (out.length() > fixed) {
        // Remove the last segment and the "/" before it.
        uint64_t cut = out.length();
        while (cut > fixed && out.c_str()[cut - 1] != '/') --cut;
        if (cut > fixed) --cut;
        out.assign_at(out, cut, 0, 0);
        continue;
      }
      if (absolute || !leading_parents_allowed) return fs_path_outside;
      // Kept: it belongs to the fixed part from now on.
    }

    if (out.length() > (absolute ? 1u : 0u) && !out.append_char('/')) return fs_path_too_long;
    if (!out.assign_at(string(segment), out.length(), 0, length)) return fs_path_too_long;
    if (length == 2 && segment[0] == '.' && segment[1] == '.') fixed = out.length();
  }
  if (out.length() == 0 && !absolute && leading_parents_allowed && path[0] != '\0') {
    if (!out.append_char('.')) return fs_path_too_long;
  }
  return fs_path_ok;
}

}  // namespace zarun
