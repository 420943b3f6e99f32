/*
 * Turns the text into one token per call of next(), which skips blanks and line comments in the
 * same loop. The cursor only moves forward, and the context's line counter has to move with it at
 * each line feed consumed, or reports would name the wrong line. Number and string texts are not
 * kept, while words are copied to the context for its reports. Bad characters and strings are
 * reported and scanning goes on, so mt_end comes only when the text is used up.
 */
#include "mat_text_scanner.h"

#include <cstring>

namespace zarun {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_word(char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '_'; }
bool is_string_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' || c == '/' ||
         c == '_';
}

size_t run_of(const char* text, size_t size, size_t at, bool (*in_class)(char)) {
  size_t end = at;
  while (end < size && in_class(text[end])) ++end;
  return end - at;
}

struct keyword_t {
  const char* text;
  int32_t kind;
};
const keyword_t keywords[] = {
    {"material", mt_material}, {"effect", mt_effect},   {"aux", mt_aux},
    {"color", mt_color},       {"texture", mt_texture}, {"texture_name", mt_texture_name},
};

}  // namespace

mat_text_scanner_t::mat_text_scanner_t(text_parse_context_t& context, const char* text, size_t size)
    : context_(context), text_(text), size_(size) {}

int32_t mat_text_scanner_t::next() {
  const char* t = text_;
  const size_t n = size_;
  // Positions past the end read as a zero byte, which fits no token, so the lookahead below needs
  // no bounds checks of its own.
  auto ch = [&](size_t i) { return i < n ? t[i] : '\0'; };
  while (position_ < n) {
    const size_t at = position_;
    const char c = t[at];
    token_line = context_.line;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++position_;
      continue;
    }
    if (c == '\n') {
      ++context_.line;
      ++position_;
      continue;
    }
    // Once a search finds no further line feed, later comment marks fail the position test instead
    // of searching the rest again.
    if ((c == '#' || (c == '/' && ch(at + 1) == '/')) && at < last_line_start_) {
      const void* line_end = std::memchr(t + at, '\n', n - at);
      if (line_end != nullptr) {
        position_ = static_cast<size_t>(static_cast<const char*>(line_end) - t) + 1;
        ++context_.line;
        continue;
      }
      // A comment needs its line end: the rest is read as tokens.
      last_line_start_ = at;
    }
    // Numbers: the longer of integer and real; an integer on a tie.
    {
      // For "1.5e3" the integer run is 1 long and the real reaches 5, so the real wins. For "1e+"
      // no digit follows the exponent sign, real stays 0, and the integer "1" is returned with
      // "e+" left for later calls.
      size_t i = at;
      if (c == '+' || c == '-') ++i;
      const size_t integer = run_of(t, n, i, is_digit);
      size_t real = 0;
      size_t j = i + integer;
      bool dot = false;
      if (ch(j) == '.' && (integer > 0 || is_digit(ch(j + 1)))) {
        dot = true;
        ++j;
        j += run_of(t, n, j, is_digit);
      }
      if (integer > 0 || dot) {
        bool exponent = false;
        if (ch(j) == 'e' || ch(j) == 'E') {
          size_t k = j + 1;
          if (ch(k) == '+' || ch(k) == '-') ++k;
          const size_t digits = run_of(t, n, k, is_digit);
          if (digits > 0) {
            exponent = true;
            j = k + digits;
          }
        }
        if (dot || exponent) real = j - at;
      }
      const size_t int_length = integer > 0 ? i + integer - at : 0;
      if (real > int_length) {
        position_ = at + real;
        return mt_real;
      }
      if (int_length > 0) {
        negative = c == '-';
        position_ = at + int_length;
        return mt_integer;
      }
    }
    if (c >= 'a' && c <= 'z') {
      const size_t length = run_of(t, n, at, is_lower_word);
      position_ = at + length;
      context_.attribute_name.assign_cstr("");
      for (size_t i = 0; i < length && i < 255; ++i) context_.attribute_name.append_char(t[at + i]);
      // The whole run must equal the keyword, so "texture_name" is not cut to "texture" and
      // "colors" stays a plain name.
      for (const keyword_t& keyword : keywords) {
        if (std::strlen(keyword.text) == length && std::memcmp(keyword.text, t + at, length) == 0) return keyword.kind;
      }
      return mt_name;
    }
    if (c == '"') {
      const size_t inner = run_of(t, n, at + 1, is_string_char);
      if (inner > 0 && ch(at + 1 + inner) == '"' && at + 1 + inner < n) {
        position_ = at + inner + 2;
        return mt_string;
      }
      // Any other text up to the next double quote (or the end).
      const void* close = at + 1 < n ? std::memchr(t + at + 1, '"', n - at - 1) : nullptr;
      const size_t end = close != nullptr ? static_cast<size_t>(static_cast<const char*>(close) - t) : n;
      string_local_t<256> contents;
      for (size_t i = at + 1; i < end && i - at - 1 < 255; ++i) contents.append_char(t[i]);
      context_.report_once_per_line("Invalid string \"%s\"", contents.c_str());
      // Counted after the report, so that the message carries the line of the opening quote.
      for (size_t i = at + 1; i < end; ++i) {
        if (t[i] == '\n') ++context_.line;
      }
      position_ = close != nullptr ? end + 1 : n;
      // A bad string still counts as a string token, so the parser does not add a syntax error.
      return mt_string;
    }
    // strchr also finds the terminator, so a zero byte has to be ruled out first.
    if (c != '\0' && std::strchr(",:[]{}", c) != nullptr) {
      ++position_;
      return c;
    }
    const char invalid[2] = {c, '\0'};
    context_.report_once_per_line("Invalid character '%s'", invalid);
    ++position_;
  }
  token_line = context_.line;
  return mt_end;
}

}  // namespace zarun
