/*
 * Checks JSON by recursive descent, one character at a time, and builds no tree. valid() makes a
 * short-lived checker whose index at_ is the state shared by the parsing methods: each expects it
 * on the first character of its part and, on success, leaves it just past the last. A false result
 * ends the whole check, so at_ is not rewound. Nesting is handled by value() and members() calling
 * each other.
 */
#pragma once
// A strict JSON reader for tests of files that must be JSON: it accepts
// exactly RFC 8259 texts and counts the elements of a top-level array.

#include <cctype>
#include <cstddef>
#include <string>

namespace zarun::test {

class json_check_t {
 public:
  // Whether `text` is one JSON value with nothing but whitespace around it.
  // For a top-level array, `top_count` receives its number of elements.
  static bool valid(const std::string& text, size_t* top_count = nullptr) {
    json_check_t check(text);
    check.skip_space();
    size_t count = 0;
    if (!check.value(&count)) return false;
    check.skip_space();
    // The count is stored before the end of the text is checked, so it can be set although the
    // result is false: "{}\n]" stores 0, then fails on the leftover bracket.
    if (top_count != nullptr) *top_count = count;
    return check.at_ == text.size();
  }

 private:
  explicit json_check_t(const std::string& text) : text_(text) {}

  bool more() const { return at_ < text_.size(); }
  // Gives '\0' at the end of the text, so callers can compare without a bounds check of their own.
  char peek() const { return more() ? text_[at_] : '\0'; }
  void skip_space() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }
  bool literal(const char* word) {
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool digits() {
    const size_t start = at_;
    while (more() && std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
    return at_ > start;
  }
  bool number() {
    if (peek() == '-') ++at_;
    // A leading zero stands alone: in [01] the number ends after the 0, and members() then fails
    // on the 1.
    if (peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    ++at_;  // the opening quote
    while (more()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        const char e = peek();
        ++at_;
        if (e == 'u') {
          // A text that ends within the four digits fails here too, as '\0' is no hex digit.
          for (int i = 0; i < 4; ++i, ++at_) {
            if (!std::isxdigit(static_cast<unsigned char>(peek()))) return false;
          }
        } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos || e == '\0') {
          return false;
        }
      }
    }
    return false;
  }
  // The recursive call in members() passes no `count`, so only the outermost elements are counted.
  // A scalar leaves the caller's 0 in place.
  bool value(size_t* count = nullptr) {
    switch (peek()) {
      case '{':
        return members('}', true, count);
      case '[':
        return members(']', false, count);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
  // An object (keyed) or array up to `close`.
  bool members(char close, bool keyed, size_t* count) {
    ++at_;
    skip_space();
    size_t n = 0;
    if (peek() == close) {
      ++at_;
      if (count != nullptr) *count = 0;
      return true;
    }
    while (true) {
      skip_space();
      if (keyed) {
        if (peek() != '"' || !string()) return false;
        skip_space();
        if (peek() != ':') return false;
        ++at_;
        skip_space();
      }
      if (!value()) return false;
      ++n;
      skip_space();
      if (peek() == ',') {
        // Another element must follow a comma: in [{},] the next value() lands on the bracket,
        // tries it as a number and fails.
        ++at_;
        continue;
      }
      if (peek() != close) return false;
      ++at_;
      if (count != nullptr) *count = n;
      return true;
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace zarun::test
