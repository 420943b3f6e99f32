/*
 * Works on path text byte by byte: separator conversion in place, and lookups that leave the path
 * unchanged.
 */
#include "qvcore/text/paths.h"

#include <cstring>

#include "qvcore/strings/string.h"

namespace zarun {

void path_backslashes_to_slashes(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = path_slash(*p);
}

const char* path_last_name(const char* path) {
  const uint64_t last = string(path).find_last_separator();
  // The index found in the temporary string is applied to `path`, so the result points into the
  // caller's text.
  return last == string_npos ? path : path + last + 1;
}

bool path_ends_with(const char* path, const char* ending) {
  const size_t length = std::strlen(path);
  const size_t ending_length = std::strlen(ending);
  return ending_length <= length && std::memcmp(path + length - ending_length, ending, ending_length) == 0;
}

bool path_is_under(const char* folder, const char* path) {
  const size_t folder_length = std::strlen(folder);
  const size_t path_length = std::strlen(path);
  if (path_length < folder_length) return false;
  if (std::memcmp(folder, path, folder_length) != 0) return false;
  if (path_length == folder_length) return true;
  // The byte after the folder's name decides: "/a/b" contains "/a/b/c" but not "/a/bc".
  return path[folder_length] == '/';
}

}  // namespace zarun
