#include "platform/local_time.h"

#include <time.h>

namespace zarun::platform {

int64_t calendar_seconds_now() { return static_cast<int64_t>(::time(nullptr)); }

bool local_time_text(char* buffer, size_t capacity, const char* pattern, int64_t seconds) {
  if (capacity == 0) return false;
  buffer[0] = '\0';
  const time_t when = static_cast<time_t>(seconds);
  struct tm parts {};
  if (::localtime_r(&when, &parts) == nullptr) return false;
  // strftime answers 0 both for a text that does not fit and for an empty
  // one; the patterns used here never give an empty text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the caller's pattern is a strftime pattern
  const size_t written = ::strftime(buffer, capacity, pattern, &parts);
#pragma GCC diagnostic pop
  if (written == 0) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace zarun::platform
