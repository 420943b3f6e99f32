#include "qvcore/units/parse_float_token.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

namespace zarun {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number the way the C library reads one into a
// 32-bit unsigned long: leading white space, a sign, an optional "0x" and the
// digits; too large gives all ones, a minus sign negates modulo 2^32. Unlike
// the library an empty number is no number.
bool read_hex_u32(const char* p, const char* end, uint32_t& out) {
  while (p < end && is_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) >= 0) p += 2;
  if (p == end || hex_digit_value(*p) < 0) return false;
  uint64_t value = 0;
  bool overflow = false;
  for (; p < end; ++p) {
    const int digit = hex_digit_value(*p);
    if (digit < 0) return false;  // the whole rest must be the number
    value = value << 4 | uint64_t(digit);
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value &= 0xFFFFFFFFu;
    }
  }
  if (overflow) {
    out = 0xFFFFFFFFu;
  } else {
    out = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
  }
  return true;
}

// from_chars leaves its output alone when the number lies outside the double
// range; the C library gives an infinity for an overflow and zero for an
// underflow. Which of the two it is follows from the decimal exponent of the
// first significant digit.
double out_of_range_value(const char* p, const char* end) {
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int64_t integer_digits = 0;  // significant digits before the point
  int64_t leading_zeros = 0;   // zeros after the point before the first significant digit
  bool significant = false;
  bool after_point = false;
  for (; p < end; ++p) {
    if (*p == '.') {
      after_point = true;
    } else if (*p >= '0' && *p <= '9') {
      if (*p != '0') significant = true;
      if (!after_point && significant) ++integer_digits;
      if (after_point && !significant) ++leading_zeros;
    } else {
      break;
    }
  }
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  const int64_t magnitude = (integer_digits > 0 ? integer_digits : -leading_zeros) + exponent;
  const double value = magnitude > 0 ? __builtin_huge_val() : 0.0;
  return negative ? -value : value;
}

bool read_decimal(const char* p, const char* end, uint32_t& out) {
  while (p < end && is_space(*p)) ++p;
  // from_chars takes no plus sign; the C library takes one before the number.
  if (p < end && *p == '+') {
    if (end - p >= 2 && (p[1] == '+' || p[1] == '-')) return false;
    ++p;
  }
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ptr == p) return false;
  if (r.ec == std::errc::result_out_of_range) {
    value = out_of_range_value(p, r.ptr);
  } else if (r.ec != std::errc()) {
    return false;
  }
  const char* rest = r.ptr;
  if (rest != end && !(end - rest == 1 && *rest == 'f')) return false;
  out = std::bit_cast<uint32_t>(static_cast<float>(value));
  return true;
}

}  // namespace

bool parse_float_token(uint32_t& bits, const char* text, size_t length) {
  const char* end = text + length;
  if (length > 0 && (text[0] == '&' || text[0] == '$')) {
    uint32_t value;
    if (!read_hex_u32(text + 1, end, value)) return false;
    bits = text[0] == '&' ? value : __builtin_bswap32(value);
    return true;
  }
  return read_decimal(text, end, bits);
}

bool parse_float_token(uint32_t& bits, const char* text) { return parse_float_token(bits, text, std::strlen(text)); }

}  // namespace zarun
