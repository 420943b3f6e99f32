#pragma once
// The calendar clock: whole seconds since 1970 (UTC), and the local time of
// such a value as text.

#include <cstdint>

#include "qvcore/strings/mstring.h"

namespace zarun {

// Now, in whole seconds since 1970-01-01 00:00 UTC.
int64_t calendar_time_now();

// The longest text format_time writes.
inline constexpr uint32_t format_time_max_length = 127;

// Writes the local time of `seconds` into `out` in format `format`; the only
// format, 0, is "%A %B %d %Y @ %H:%M:%S" in strftime's conventions
// ("Thursday December 17 2026 @ 05:23:54"). False, with `out` empty, for
// another format number, a time that cannot be converted, or a text longer
// than 127 bytes or than `out` holds.
bool format_time(mstring_t& out, uint32_t format, int64_t seconds);

}  // namespace zarun
