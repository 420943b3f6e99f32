#pragma once
#include <cstddef>
#include <cstdint>

namespace zarun::platform {

// Seconds since 1970-01-01 00:00 UTC by the system's calendar clock.
int64_t calendar_seconds_now();

// The local time of `seconds` (since 1970, UTC) written with strftime's
// `pattern` into `buffer`, NUL-terminated. False, with an empty text, when
// the time cannot be converted or the text does not fit.
bool local_time_text(char* buffer, size_t capacity, const char* pattern, int64_t seconds);

}  // namespace zarun::platform
