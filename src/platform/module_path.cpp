#include "platform/module_path.h"

#include <unistd.h>

namespace zarun::platform {

bool module_path(char* buffer, size_t capacity) {
  if (capacity == 0) return false;
  const ssize_t n = ::readlink("/proc/self/exe", buffer, capacity);
  // readlink does not terminate, and a full buffer may mean a cut path.
  if (n <= 0 || static_cast<size_t>(n) >= capacity) return false;
  buffer[n] = '\0';
  return true;
}

}  // namespace zarun::platform
