/*
 * Forms the path of a skeleton beside an output file, and hashes the resource path of an opened
 * skeleton. Parent references are collapsed before hashing, so that "a/b/../c" and "a/c" give the
 * same number. The collapsing itself reports nothing; the hashing turns its failure into a message
 * and a 0.
 */
#include "qvcore/formats/skeleton_hash.h"

#include <cstring>

#include "qvcore/hash/city_hash.h"
#include "qvcore/messages/messages.h"

namespace zarun {

bool collapse_dot_dot(mstring_t& out, const char* text) {
  if (text != out.c_str() && !out.assign_cstr(text)) return false;
  // Worked on a copy: removing bytes moves the tail of the text forward.
  string_dyn_t work;
  (void)work.assign(out);
  char* bytes = const_cast<char*>(work.c_str());
  size_t length = work.length();
  bool resolved = true;
  for (;;) {
    size_t offset = 0;
    while (offset + 1 < length && !(bytes[offset] == '.' && bytes[offset + 1] == '.')) ++offset;
    if (offset + 1 >= length) break;
    // Nothing removable stands before this "..". Stopping here also keeps offset - 1 at 1 or more
    // for the search below.
    if (offset < 2) {
      resolved = false;
      break;
    }
    // The character just before the ".." (normally its separator) is not
    // searched, so "a/.." removes "a" and not the folder above it.
    size_t start = 0;
    for (size_t i = offset - 1; i-- > 0;) {
      if (bytes[i] == '/') {
        start = i + 1;
        break;
      }
    }
    if (offset + 3 >= length) {
      length = start;
    } else {
      std::memmove(bytes + start, bytes + offset + 3, length - (offset + 3));
      // In "a/b/../c" the ".." is at 4 and start is 2: "c" moves from 7 to 2 and the length falls
      // from 8 to 3.
      length -= offset + 3 - start;
    }
    bytes[length] = '\0';
  }
  (void)out.assign_cstr(bytes);
  return resolved;
}

bool skeleton_path_form(skeleton_path_t& out, const char* input_path, const char* output_path, const char* skeleton) {
  size_t folder = 0;
  for (size_t i = 0; output_path[i] != '\0'; ++i) {
    if (output_path[i] == '/' || output_path[i] == '\\') folder = i + 1;
  }
  if (!out.format("%.*s%s", static_cast<int>(folder), output_path, skeleton)) {
    msg_error("%s: skeleton path is longer than 255 bytes", input_path);
    return false;
  }
  return true;
}

uint64_t skeleton_hash_of_file(const file_t& file) {
  skeleton_path_t path;
  const bool have_path = file.get_ufs_path(path);
  if (!have_path || !collapse_dot_dot(path, path.c_str())) {
    msg_error("[wsk] Error computing skeleton hash! (%s)", path.c_str());
    return 0;
  }
  return city_hash64(path.c_str(), path.length());
}

}  // namespace zarun
