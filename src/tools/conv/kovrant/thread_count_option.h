#pragma once
// The value of kovrant's -threads option.

#include <cstdint>

namespace zarun {

// Reads `text` as strtol with base 0 would, without a locale: leading
// blanks, an optional sign, then "0x"/"0X" and hexadecimal digits, "0" and
// octal digits, or decimal digits; reading stops at the first character that
// does not fit, and the value is clamped to the signed 32-bit range. Text
// without any digit gives 0.
int32_t thread_count_parse(const char* text);

}  // namespace zarun
