/*
 * Turns number tokens into integers with one shared digit loop that saturates instead of wrapping.
 * The signed and unsigned readers go through read_integer, which refuses text with anything left
 * over. The fixed-point reader calls the loop directly and keeps whatever digits lead the text, so
 * empty text gives 0.
 */
#include "qvcore/units/unit_text_numbers.h"

namespace zarun {
namespace {

int digit_value(char c, uint32_t base) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return -1;
  }
  // A digit too large for the base ends the number like any other character: '9' in base 8 gives
  // -1.
  return value < int(base) ? value : -1;
}

// Reads digits of `base` from p; the magnitude saturates at all ones. Sets
// `p` behind the last digit read.
uint64_t read_magnitude(const char*& p, const char* end, uint32_t base, bool& overflow) {
  uint64_t value = 0;
  overflow = false;
  for (; p < end; ++p) {
    const int digit = digit_value(*p, base);
    if (digit < 0) break;
    // Tested before multiplying, since the product could wrap. In base 10 with value
    // 1844674407370955161, a 5 still fits and a 6 overflows. Digits after an overflow are still
    // consumed, so read_integer can reach the end of the text.
    if (value > (~uint64_t{0} - uint64_t(digit)) / base) {
      overflow = true;
      value = ~uint64_t{0};
    } else if (!overflow) {
      value = value * base + uint64_t(digit);
    }
  }
  return value;
}

// Sign, base prefix and digits of a decimal or "0x" hexadecimal integer.
bool read_integer(const char* p, const char* end, bool allow_minus, bool& negative, uint64_t& magnitude) {
  negative = false;
  if (p < end && (*p == '+' || (allow_minus && *p == '-'))) negative = *p++ == '-';
  uint32_t base = 10;
  // A bare "0x" is too short for the prefix: it is read as decimal, stops at the x and is refused.
  if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  const char* digits = p;
  bool overflow;
  magnitude = read_magnitude(p, end, base, overflow);
  return p != digits && p == end;
}

}  // namespace

bool unit_text_read_signed(const char* text, size_t length, int64_t& out) {
  bool negative;
  uint64_t magnitude;
  if (!read_integer(text, text + length, true, negative, magnitude)) return false;
  constexpr uint64_t largest = uint64_t{INT64_MAX};
  if (negative) {
    // A magnitude of 2^63 also takes the INT64_MIN branch, which is its exact value.
    out = magnitude > largest ? INT64_MIN : -int64_t(magnitude);
  } else {
    out = magnitude > largest ? INT64_MAX : int64_t(magnitude);
  }
  return true;
}

bool unit_text_read_unsigned(const char* text, size_t length, uint64_t& out) {
  bool negative;
  uint64_t magnitude;
  if (!read_integer(text, text + length, false, negative, magnitude)) return false;
  out = magnitude;
  return true;
}

bool unit_text_read_fixed(const char* text, size_t length, int32_t& out) {
  const char* p = text;
  const char* end = text + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const uint32_t base = p < end && *p == '0' ? 8 : 10;
  bool overflow;
  const uint64_t magnitude = read_magnitude(p, end, base, overflow);
  if (negative) {
    // The negation is done in 64 bits, so 2^31 becomes INT32_MIN without overflowing.
    out = magnitude > uint64_t{1} << 31 ? INT32_MIN : int32_t(-int64_t(magnitude));
  } else {
    out = magnitude > uint64_t{INT32_MAX} ? INT32_MAX : int32_t(magnitude);
  }
  return true;
}

}  // namespace zarun
