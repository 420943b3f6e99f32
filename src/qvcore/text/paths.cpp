#include "qvcore/text/paths.h"

#include <cstring>

namespace zarun {

bool path_is_under(const char* folder, const char* path) {
  const size_t folder_length = std::strlen(folder);
  const size_t path_length = std::strlen(path);
  if (path_length < folder_length) return false;
  if (std::memcmp(folder, path, folder_length) != 0) return false;
  if (path_length == folder_length) return true;
  return path[folder_length] == '/';
}

}  // namespace zarun
