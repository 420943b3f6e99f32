/*
 * Reads the text in one forward pass, sign and base prefix first, then digits gathered in 64 bits
 * and clamped at the end.
 */
#include "thread_count_option.h"

namespace zarun {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base, so the terminating zero also ends the digit loop.
  return 99;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t thread_count_parse(const char* text) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  // Without a hex digit after the x, "0x" falls to octal and yields 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  // Past 2^31 the value only clamps: stop growing it there.
  constexpr int64_t limit = int64_t{1} << 31;
  int64_t value = 0;
  for (; digit_value(*p) < base; ++p) {
    value = value * base + digit_value(*p);
    // Stopping at 2^31, not INT32_MAX, lets a negated value still reach INT32_MIN.
    if (value > limit) value = limit;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace zarun
