/*
 * Reads the calendar clock and formats seconds as local time through the platform layer.
 */
#include "qvcore/timer/calendar_time.h"

#include "platform/local_time.h"

namespace zarun {

int64_t calendar_time_now() { return platform::calendar_seconds_now(); }

bool format_time(mstring_t& out, uint32_t format, int64_t seconds) {
  out.assign_cstr("");
  if (format != 0) return false;
  // One byte beyond the limit, 128 in all, for the terminating zero.
  char text[format_time_max_length + 1];
  if (!platform::local_time_text(text, sizeof(text), "%A %B %d %Y @ %H:%M:%S", seconds)) return false;
  if (out.assign_cstr(text)) return true;
  out.assign_cstr("");
  return false;
}

}  // namespace zarun
