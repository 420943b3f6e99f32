/*
 * Splits a unit text into tokens, one per call of next(), and leaves each token's text in value.
 * The first call classifies the text as a whole; later calls skip blanks, comments and directives,
 * then try the word rules, quoted strings and punctuation in that order. The order matters because
 * a quoted dotted word must become a token before the string rule sees it. The cursor and the
 * context's line counter advance together. An unfinished string, block comment or directive ends
 * the scan for good, while other problems are reported and passed over.
 */
#include "strict_unit_scanner.h"

#include <cstring>

#include "qvcore/strings/utf8.h"

namespace zarun {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
// Each byte counts on its own, so a run of them in any order or number is skipped like a byte
// order mark.
bool is_bom_byte(char c) { return c == '\xEF' || c == '\xBB' || c == '\xBF'; }

// Counts of bytes matching a class from `at`.
size_t run_of(const char* text, size_t size, size_t at, bool (*in_class)(char)) {
  size_t end = at;
  while (end < size && in_class(text[end])) ++end;
  return end - at;
}

bool valid_utf8(const char* text, uint32_t size) {
  for (uint32_t i = 0; i < size;) {
    int32_t length = 0;
    if (utf8_decode_code_point(length, text + i) < 0) return false;
    i += static_cast<uint32_t>(length);
  }
  return true;
}

}  // namespace

strict_unit_scanner_t::strict_unit_scanner_t(text_parse_context_t& context, const char* text, size_t size)
    : context_(context), text_(text), size_(size) {}

void strict_unit_scanner_t::set_value(size_t from, size_t count) {
  // Token texts hold no zero byte, so the copy (which stops at one) takes
  // them whole.
  const size_t kept = count < 255 ? count : 255;
  (void)value.assign_at(text_ + from, 0, 0, kept);
}

// Latches the end: the state makes later calls of next() return at once, even when the scan was
// abandoned in the middle of the text.
int32_t strict_unit_scanner_t::finish() {
  state_ = state_finished;
  position_ = size_;
  value = "";
  return su_end;
}

// Runs once, on the first call. The state changes before anything else because the last line calls
// next(), which would otherwise come straight back here. The magic is matched as a bare prefix, so
// a word character right after it starts the next token.
int32_t strict_unit_scanner_t::scan_beginning() {
  state_ = state_main;
  if (size_ == 0) return finish();
  const size_t bom = run_of(text_, size_, 0, is_bom_byte);
  static const char magic[] = "UkvNunit";
  if (size_ - bom >= 8 && std::memcmp(text_ + bom, magic, 8) == 0) {
    position_ = bom + 8;
    set_value(bom, 8);
    return su_file_magic;
  }
  // A raw search for '{' or "::", which also counts those inside comments and strings. The hint
  // consumes nothing: position_ stays at 0 and the following calls read the same text as tokens.
  for (size_t i = 0; i < size_; ++i) {
    if (text_[i] == '{' || (text_[i] == ':' && i + 1 < size_ && text_[i + 1] == ':')) {
      value = "";
      return su_brace_hint;
    }
  }
  return next();
}

// The longest of the number, name and token rules at `at`; ties go to the
// rule listed first: decimal, hexadecimal, signed, floating point, name,
// namespace-qualified name, token. 0 when none matches.
size_t strict_unit_scanner_t::match_word_token(size_t at, int32_t& kind) const {
  const char* t = text_;
  const size_t n = size_;
  auto ch = [&](size_t i) { return i < n ? t[i] : '\0'; };
  size_t best = 0;
  // Only a strictly longer match replaces the best one, so the order of the offers settles ties.
  // "12" fits decimal and token at length 2 and stays decimal; "1.5" fits floating point and token
  // at 3 and stays floating point; "1.5.2" is a token, as 5 beats 3.
  auto offer = [&](size_t length, int32_t k) {
    if (length > best) {
      best = length;
      kind = k;
    }
  };

  offer(run_of(t, n, at, is_digit), su_dec_int);

  auto hex_length = [&](size_t i) -> size_t {
    if (ch(i) != '0' || ch(i + 1) != 'x') return 0;
    const size_t digits = run_of(t, n, i + 2, is_hex);
    return digits == 0 ? 0 : digits + 2;
  };
  offer(hex_length(at), su_int);

  if (ch(at) == '+' || ch(at) == '-') {
    const size_t digits = run_of(t, n, at + 1, is_digit);
    const size_t hex = hex_length(at + 1);
    // In "-0x10" the decimal run is 1 and the hexadecimal length 4, so the body is 4 and the token
    // 5 with its sign.
    const size_t body = hex > digits ? hex : digits;
    if (body > 0) offer(body + 1, su_signed_int);
  }

  // Floating point.
  if (ch(at) == '&' || ch(at) == '$') {
    // Exactly eight hexadecimal digits are taken after the mark; further ones are left for the
    // next token.
    if (run_of(t, n, at + 1, is_hex) >= 8) offer(9, su_floating_point);
  } else {
    size_t i = at;
    if (ch(i) == '+' || ch(i) == '-') ++i;
    const size_t integer = run_of(t, n, i, is_digit);
    i += integer;
    bool fraction = false;
    bool mantissa = integer > 0;
    if (ch(i) == '.' && (integer > 0 || is_digit(ch(i + 1)))) {
      fraction = true;
      ++i;
      const size_t decimals = run_of(t, n, i, is_digit);
      i += decimals;
      mantissa = true;
    }
    if (mantissa) {
      bool exponent = false;
      if (ch(i) == 'e' || ch(i) == 'E') {
        size_t j = i + 1;
        if (ch(j) == '+' || ch(j) == '-') ++j;
        const size_t digits = run_of(t, n, j, is_digit);
        if (digits > 0) {
          exponent = true;
          i = j + digits;
        }
      }
      bool suffix = false;
      if (ch(i) == 'f' || ch(i) == 'F') {
        suffix = true;
        ++i;
      }
      // Digits alone are not offered, so "+5" stays a signed integer. "1f" ties with the token
      // rule at length 2 and wins by being offered first.
      if (fraction || exponent || suffix) offer(i - at, su_floating_point);
    }
  }

  // Names, and names joined by "::".
  if (is_letter(ch(at))) {
    size_t i = at + run_of(t, n, at, is_word);
    offer(i - at, su_name);
    size_t joined = 0;
    // A "::" is joined only when a letter follows, so "a::" gives the name "a" and leaves both
    // colons.
    while (ch(i) == ':' && ch(i + 1) == ':' && is_letter(ch(i + 2))) {
      i += 2;
      i += run_of(t, n, i, is_word);
      ++joined;
    }
    if (joined > 0) offer(i - at, su_namespace_class);
  }

  // Tokens: word components joined by single dots, optionally after one dot;
  // also in double quotes (kept), where the contents may be empty.
  auto dotted_length = [&](size_t i) -> size_t {
    const size_t start = i;
    if (ch(i) == '.') ++i;
    size_t word = run_of(t, n, i, is_word);
    if (word == 0) return 0;
    i += word;
    while (ch(i) == '.' && is_word(ch(i + 1))) {
      ++i;
      i += run_of(t, n, i, is_word);
    }
    return i - start;
  };
  // Empty quotes have an inner length of 0 and match as a token of length 2. In "a b" the word
  // stops at the blank instead of the closing quote, nothing is offered, and next() falls back to
  // scan_string().
  if (ch(at) == '"') {
    const size_t inner = dotted_length(at + 1);
    if (at + 1 + inner < n && t[at + 1 + inner] == '"') offer(inner + 2, su_token);
  } else {
    offer(dotted_length(at), su_token);
  }
  return best;
}

int32_t strict_unit_scanner_t::scan_string() {
  // Most strings are plain ASCII up to the closing quote on the same line,
  // without escapes: their contents are their bytes as they stand, valid
  // UTF-8, and no copy is needed.
  size_t end = position_ + 1;
  while (end < size_) {
    const unsigned char b = static_cast<unsigned char>(text_[end]);
    if (b == '"' || b == '\\' || b == '\n' || b == 0 || b >= 0x80) break;
    ++end;
  }
  if (end < size_ && text_[end] == '"') {
    const size_t length = end - position_ - 1;
    (void)value.assign_at(text_ + position_ + 1, 0, 0, length < 255 ? length : 255);
    position_ = end + 1;
    return su_string;
  }
  // The slow path starts again at the opening quote. A string may span lines, so its first line is
  // kept for the reports.
  const uint32_t first_line = context_.line;
  string_dyn_t contents;
  ++position_;  // the opening quote
  for (;;) {
    if (position_ >= size_) {
      context_.report_at(first_line, "Incomplete string error");
      return finish();
    }
    const char c = text_[position_];
    if (c == '"') {
      ++position_;
      break;
    }
    if (c == '\n') {
      contents.append_char(c);
      ++context_.line;
      ++position_;
      continue;
    }
    if (c != '\\' || position_ + 1 >= size_ || text_[position_ + 1] == '\n') {
      // A backslash before a line end or the end of the text is kept.
      contents.append_char(c);
      ++position_;
      continue;
    }
    const char escaped = text_[position_ + 1];
    if (escaped == '\\' || escaped == '"') {
      contents.append_char(escaped);
      position_ += 2;
    } else if (escaped == 'x' && position_ + 3 < size_ && is_hex(text_[position_ + 2]) &&
               is_hex(text_[position_ + 3])) {
      auto nibble = [](char h) { return is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10; };
      // For "\x41" the nibbles 4 and 1 give 4 * 16 + 1 = 65, the letter 'A'.
      const char byte = static_cast<char>(nibble(text_[position_ + 2]) * 16 + nibble(text_[position_ + 3]));
      contents.append_char(byte);  // a zero byte is dropped
      position_ += 4;
    } else if (escaped == 't' || escaped == 'x') {
      // Only the backslash and the letter are skipped, so "\x4g" is reported and leaves "4g" in
      // the contents.
      context_.report_at(context_.line, "Invalid escape sequence in string");
      position_ += 2;
    } else {
      // Unknown escapes are kept as both characters, without a report.
      contents.append_char('\\');
      contents.append_char(escaped);
      position_ += 2;
    }
  }
  value.assign_at(contents, 0, 0, 255);
  // The full contents are checked, not value, since the cut at 255 could split a multibyte
  // character.
  if (!valid_utf8(contents.c_str(), contents.length())) {
    context_.report_at(first_line, "Invalid UTF-8 in string \"%s\"", value.c_str());
  }
  return su_string;
}

// Checks the form of an include line and consumes it with its line feed, good or bad. It yields no
// token and does not open the named file.
bool strict_unit_scanner_t::scan_directive() {
  ++position_;  // '@'
  // include "name" with lower-case letters, digits, '.', '/' and '_'.
  static const char include[] = "include \"";
  size_t i = position_;
  bool good = size_ - i >= 9 && std::memcmp(text_ + i, include, 9) == 0;
  if (good) {
    i += 9;
    while (i < size_ && ((text_[i] >= 'a' && text_[i] <= 'z') || is_digit(text_[i]) || text_[i] == '.' ||
                         text_[i] == '/' || text_[i] == '_')) {
      ++i;
    }
    good = i < size_ && text_[i] == '"';
    if (good) {
      ++i;
      while (i < size_ && (text_[i] == ' ' || text_[i] == '\t')) ++i;
      if (i < size_ && text_[i] == '\r') ++i;
      good = i < size_ && text_[i] == '\n';
    }
  }
  if (good) {
    position_ = i + 1;
    ++context_.line;
    return true;
  }
  // A well-formed include without a line feed after it also ends up here and is reported.
  const char* line_end = static_cast<const char*>(std::memchr(text_ + position_, '\n', size_ - position_));
  if (line_end == nullptr) {
    if (position_ < size_) context_.report_once_per_line("Incorrect directive or ukv included file missing");
    context_.report_once_per_line("Invalid file termination");
    return false;
  }
  context_.report_once_per_line("Incorrect directive or ukv included file missing");
  position_ = static_cast<size_t>(line_end - text_) + 1;
  ++context_.line;
  return true;
}

int32_t strict_unit_scanner_t::next() {
  if (state_ == state_finished) return su_end;
  if (state_ == state_beginning) return scan_beginning();
  while (position_ < size_) {
    const size_t at = position_;
    const char c = text_[at];
    const char c1 = at + 1 < size_ ? text_[at + 1] : '\0';
    if ((c == '#' || (c == '/' && c1 == '/')) && at < last_line_start_) {
      const void* line_end = std::memchr(text_ + at, '\n', size_ - at);
      if (line_end != nullptr) {
        position_ = static_cast<size_t>(static_cast<const char*>(line_end) - text_) + 1;
        ++context_.line;
        continue;
      }
      // A comment needs its line end: the rest is read as tokens.
      last_line_start_ = at;
    } else if (c == '/' && c1 == '*') {
      const uint32_t first_line = context_.line;
      size_t i = at + 2;
      for (;; ++i) {
        if (i + 1 >= size_) {
          if (i < size_ && text_[i] == '\n') ++context_.line;
          context_.report_at(first_line, "Incomplete multiline comment error");
          return finish();
        }
        if (text_[i] == '\n') ++context_.line;
        if (text_[i] == '*' && text_[i + 1] == '/') break;
      }
      position_ = i + 2;
      continue;
    } else if (c == '\n') {
      ++context_.line;
      ++position_;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\r' || is_bom_byte(c)) {
      ++position_;
      continue;
    }
    int32_t kind = su_end;
    const size_t length = match_word_token(at, kind);
    if (length > 0) {
      position_ = at + length;
      set_value(at, length);
      return kind;
    }
    if (c == '"') return scan_string();
    // strchr also matches the terminator, hence the test for a zero byte.
    if (std::strchr("{}[]:,;()", c) != nullptr && c != '\0') {
      ++position_;
      set_value(at, 1);
      return c;
    }
    // A directive must begin in the first column; elsewhere '@' is reported as an invalid
    // character. Testing at == 0 first keeps the look back inside the text.
    if (c == '@' && (at == 0 || text_[at - 1] == '\n')) {
      if (!scan_directive()) return finish();
      continue;
    }
    const char invalid[2] = {c, '\0'};
    context_.report_once_per_line("Invalid character '%s'", invalid);
    ++position_;
  }
  return finish();
}

}  // namespace zarun
