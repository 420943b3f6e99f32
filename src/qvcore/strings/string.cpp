/*
 * Scans NUL-terminated text byte by byte, because a view stores a pointer and no length. The
 * searches for a last position therefore walk forward to the terminator and overwrite their result
 * at each match.
 */
#include "qvcore/strings/string.h"

#include <cstring>

namespace zarun {

extern const char string_empty_text[1] = {'\0'};

namespace {

// strchr also finds the terminating zero of the set, so a zero byte has to be ruled out first.
bool is_whitespace(char c) { return c != '\0' && std::strchr(string_whitespace, c) != nullptr; }

}  // namespace

uint64_t string::find_first_not_of(const char* set, uint64_t start) const {
  for (const char* p = text_ + start; *p != '\0'; ++p) {
    if (std::strchr(set, *p) == nullptr) return static_cast<uint64_t>(p - text_);
  }
  return string_npos;
}

uint64_t string::find_last_separator() const {
  uint64_t last = string_npos;
  for (const char* p = text_; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') last = static_cast<uint64_t>(p - text_);
  }
  return last;
}

uint64_t string::find_last_not_of_whitespace(uint64_t start) const {
  uint64_t last = string_npos;
  for (const char* p = text_ + start; *p != '\0'; ++p) {
    if (!is_whitespace(*p)) last = static_cast<uint64_t>(p - text_);
  }
  return last;
}

int string_compare(string a, string b, uint64_t n) {
  if (n == 0) return 0;
  if (n != string_npos) return std::strncmp(a.c_str(), b.c_str(), n);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a.c_str());
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b.c_str());
  for (;; ++x, ++y) {
    // A text that is a prefix of the other sorts first: "ab" against "abc" compares 0 with 'c' and
    // gives -1.
    if (*x != *y) return *x < *y ? -1 : 1;
    if (*x == 0) return 0;
  }
}

bool string_equals(string a, string b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }

}  // namespace zarun
