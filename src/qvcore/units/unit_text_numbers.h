#pragma once
// Integer conversions of text unit tokens. Each reads `length` bytes at
// `text`; no terminating zero is needed.

#include <cstddef>
#include <cstdint>

namespace zarun {

// [+-]? decimal digits, or [+-]? "0x" hexadecimal digits: the signed 64-bit
// value, saturated at the 64-bit limits. False when the text is not wholly
// such a number.
bool unit_text_read_signed(const char* text, size_t length, int64_t& out);

// [+]? decimal digits, or [+]? "0x" hexadecimal digits: the unsigned 64-bit
// value, all ones when it does not fit. False when the text is not wholly
// such a number.
bool unit_text_read_unsigned(const char* text, size_t length, uint64_t& out);

// A raw fixed-point value: [+-]? digits with automatic base, a leading 0
// making it octal. The conversion stops at the first digit that is not valid
// in the base (010 is 8, 09 is 0) and saturates at the signed 32-bit limits.
// Always true.
bool unit_text_read_fixed(const char* text, size_t length, int32_t& out);

}  // namespace zarun
