#include "qvcore/formats/wyn/wyn_scanner.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "qvcore/formats/wyn/wyn_keywords.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "qvcore/units/parse_float_token.h"

namespace zarun {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* skip_digits(const char* p, const char* end) {
  while (p < end && is_digit(*p)) ++p;
  return p;
}

// An exponent at `p` ('e' or 'E', an optional sign, one or more digits): its
// end, or `p` when there is none.
const char* skip_exponent(const char* p, const char* end) {
  if (p >= end || (*p != 'e' && *p != 'E')) return p;
  const char* q = p + 1;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* digits_end = skip_digits(q, end);
  return digits_end == q ? p : digits_end;
}

// The value of an INTEGER text, with the base taken from the text (0x:
// hexadecimal, another leading 0: octal, else decimal) and reading stopped at
// the first byte that is no digit of that base. A text with a leading '-' is
// a signed 32-bit number saturating at -2^31, any other an unsigned one
// saturating at 2^32 - 1; the result is the 32-bit pattern. The count is
// clamped here rather than by a library call: `long` is 64 bits wide.
uint32_t integer_from_text(const char* p, const char* end) {
  const bool negative = *p == '-';
  if (negative) ++p;
  uint32_t base = 10;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p < end && p[0] == '0') {
    base = 8;
  }
  constexpr uint64_t saturated = uint64_t(1) << 33;  // past every limit, far from overflowing
  uint64_t magnitude = 0;
  for (; p < end; ++p) {
    const int digit = hex_value(*p);
    if (digit < 0 || uint32_t(digit) >= base) break;
    magnitude = magnitude * base + uint64_t(digit);
    if (magnitude > saturated) magnitude = saturated;
  }
  if (negative) {
    if (magnitude > 0x80000000u) magnitude = 0x80000000u;
    return static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
  }
  return magnitude > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(magnitude);
}

}  // namespace

void wyn_scanner_t::begin(const char* buffer, uint64_t length, const char* file_name, int32_t start_token) {
  reset();
  position_ = buffer;
  end_ = buffer + length;
  file_name_ = file_name;
  start_token_ = start_token;
}

void wyn_scanner_t::reset() {
  position_ = end_ = nullptr;
  line_ = 1;
  start_token_ = no_start_token;
  stopped_ = false;
  text_ = std::string_view();
  string_[0] = '\0';
  string_value_ = string_;
  integer_ = 0;
  real_ = 0.0f;
  long_accumulator_.release_storage();
  long_strings_.release();
}

uint32_t wyn_scanner_t::end_of_input() {
  if (!stopped_) text_ = std::string_view(position_, 0);
  return wyn_token_end;
}

// A bad number or an unterminated string ends the token stream: the text
// stays that match, and every later call answers end of input too.
uint32_t wyn_scanner_t::stop_input(const char* match, uint64_t match_length) {
  text_ = std::string_view(match, match_length);
  stopped_ = true;
  position_ = end_;
  return wyn_token_end;
}

uint32_t wyn_scanner_t::next() {
  if (start_token_ >= 0) {
    const uint32_t token = static_cast<uint32_t>(start_token_);
    start_token_ = no_start_token;
    text_ = std::string_view();
    return token;
  }
  for (;;) {
    if (position_ >= end_) return end_of_input();
    const char c = *position_;
    switch (c) {
      case '\n':
        ++line_;
        ++position_;
        continue;
      case ' ':
      case '\t':
      case '\r':
        ++position_;
        continue;
      case '#': {
        const void* line_feed = std::memchr(position_, '\n', static_cast<size_t>(end_ - position_));
        if (line_feed == nullptr) {
          position_ = end_;
        } else {
          ++line_;
          position_ = static_cast<const char*>(line_feed) + 1;
        }
        continue;
      }
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
        text_ = std::string_view(position_, 1);
        ++position_;
        return static_cast<unsigned char>(c);
      case '"':
        if (end_ - position_ >= 3 && position_[1] == '"' && position_[2] == '"') return scan_long_string();
        return scan_string();
      case '$':
      case '&':
        if (end_ - position_ >= 9) {
          bool eight_digits = true;
          for (int i = 1; i <= 8; ++i) eight_digits = eight_digits && hex_value(position_[i]) >= 0;
          if (eight_digits) return scan_hex_real();
        }
        unknown_character();
        continue;
      case '-':
      case '.':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const uint32_t token = scan_number();
        if (token != wyn_token_end) return token;
        unknown_character();  // a '-' or '.' that starts no number
        continue;
      }
      default: {
        uint32_t length = 0;
        const uint32_t token = wyn_match_keyword(position_, end_, length);
        if (token != 0) {
          text_ = std::string_view(position_, length);
          position_ += length;
          return token;
        }
        unknown_character();
        continue;
      }
    }
  }
}

// Rules 6, 7, 8, 11 and 12 at a '-', '.' or digit. A real needs a point or an
// exponent, so it is longer than any integer at the same place and wins
// whenever it matches; 7 and 8 differ in nothing but their reach, since the
// value takes its base from the text. 0 when nothing matches.
uint32_t wyn_scanner_t::scan_number() {
  const char* start = position_;
  const char* p = start;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (!negative && end_ - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) {
    const char* q = p + 3;
    while (q < end_ && hex_value(*q) >= 0) ++q;
    integer_ = integer_from_text(start, q);
    text_ = std::string_view(start, static_cast<size_t>(q - start));
    position_ = q;
    return wyn_token_integer;
  }
  const char* digits_end = skip_digits(p, end_);
  const bool whole_digits = digits_end != p;
  const char* real_end = nullptr;
  if (digits_end < end_ && *digits_end == '.') {
    const char* fraction_end = skip_digits(digits_end + 1, end_);
    if (whole_digits || fraction_end != digits_end + 1) real_end = skip_exponent(fraction_end, end_);
  } else if (whole_digits) {
    const char* exponent_end = skip_exponent(digits_end, end_);
    if (exponent_end != digits_end) real_end = exponent_end;
  }
  if (real_end != nullptr) {
    const char* number_end = real_end;
    if (real_end < end_ && (*real_end == 'f' || *real_end == 'F')) ++real_end;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(start, number_end, value, std::chars_format::general);
    if (r.ec == std::errc()) {
      real_ = static_cast<float>(value);
    } else {
      // Beyond the double range: the unit system's float reader gives an
      // infinity or zero there as the C library would.
      uint32_t bits = 0;
      parse_float_token(bits, start, static_cast<size_t>(number_end - start));
      std::memcpy(&real_, &bits, sizeof bits);
    }
    text_ = std::string_view(start, static_cast<size_t>(real_end - start));
    position_ = real_end;
    return wyn_token_real;
  }
  if (!whole_digits) return wyn_token_end;
  integer_ = integer_from_text(start, digits_end);
  text_ = std::string_view(start, static_cast<size_t>(digits_end - start));
  position_ = digits_end;
  return wyn_token_integer;
}

// Rules 9 and 10: the sign and exactly eight hexadecimal digits (a ninth
// digit starts the next token). An infinity or NaN is refused.
uint32_t wyn_scanner_t::scan_hex_real() {
  const char* start = position_;
  position_ += 9;
  uint32_t bits = 0;
  if (!parse_float_token(bits, start, 9)) {
    msg_error("%s:%d: Malformed floating point value '%.*s'", file_name_.c_str(), line_, 9, start);
    return stop_input(start, 9);
  }
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    msg_error("%s:%d: Invalid floating point value '%.*s'", file_name_.c_str(), line_, 9, start);
    return stop_input(start, 9);
  }
  std::memcpy(&real_, &bits, sizeof bits);
  text_ = std::string_view(start, 9);
  return wyn_token_real;
}

// Rule 13: the bytes up to the next double quote (no escapes; line feeds are
// kept and not counted), at most 255 of them kept.
uint32_t wyn_scanner_t::scan_string() {
  const char* quote = position_;
  const char* content = quote + 1;
  const void* close = std::memchr(content, '"', static_cast<size_t>(end_ - content));
  const char* content_end = close != nullptr ? static_cast<const char*>(close) : end_;
  uint64_t length = static_cast<uint64_t>(content_end - content);
  if (length >= string_buffer_size) {
    msg_error("%s:%d: string length exceeds buffer size (%zu bytes)", file_name_.c_str(), line_,
              static_cast<size_t>(string_buffer_size));
    length = string_buffer_size - 1;
  }
  std::memcpy(string_, content, length);
  string_[length] = '\0';
  string_value_ = string_;
  if (close == nullptr) {
    msg_error("%s:%d: unterminated string constant", file_name_.c_str(), line_);
    return stop_input(quote, 1);
  }
  text_ = std::string_view(quote, 1);
  position_ = content_end + 1;
  return wyn_token_string;
}

// Rule 14: the bytes up to the next three double quotes; shorter runs of
// quotes are text, NUL bytes are dropped. The text moves into the pool.
uint32_t wyn_scanner_t::scan_long_string() {
  const char* quotes = position_;
  const char* content = quotes + 3;
  const char* close = nullptr;
  for (const char* p = content; p < end_;) {
    const void* hit = std::memchr(p, '"', static_cast<size_t>(end_ - p));
    if (hit == nullptr) break;
    const char* q = static_cast<const char*>(hit);
    if (end_ - q >= 3 && q[1] == '"' && q[2] == '"') {
      close = q;
      break;
    }
    p = q + 1;
  }
  if (close == nullptr) {
    msg_error("%s:%d: unterminated string constant", file_name_.c_str(), line_);
    return stop_input(quotes, 3);
  }
  long_accumulator_.assign_at(string(), 0, 0, 0);
  for (const char* run = content; run < close;) {
    const void* nul = std::memchr(run, '\0', static_cast<size_t>(close - run));
    const char* run_end = nul != nullptr ? static_cast<const char*>(nul) : close;
    long_accumulator_.assign_at(string(run), long_accumulator_.length(), 0, static_cast<uint64_t>(run_end - run));
    run = run_end + (nul != nullptr ? 1 : 0);
  }
  string_dyn_t* entry = long_strings_.append_move(std::move(long_accumulator_));
  // A pool that cannot grow keeps the text in the accumulator until the next long string.
  string_value_ = entry != nullptr ? entry->c_str() : long_accumulator_.c_str();
  text_ = std::string_view(quotes, 3);
  position_ = close + 3;
  return wyn_token_long_string;
}

// Rule 15: report the byte and go on behind it.
void wyn_scanner_t::unknown_character() {
  msg_error("%s:%d: unknown token : '%.1s'", file_name_.c_str(), line_, position_);
  ++position_;
}

}  // namespace zarun
