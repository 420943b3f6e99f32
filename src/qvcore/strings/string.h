#pragma once
// string: the read-only view of engine text. One pointer to NUL-terminated
// UTF-8 text that is never null: a view made from a null pointer (or by
// default) sees the shared empty text. The view owns nothing; the text must
// outlive it.
//
// Indexes are unsigned 64-bit; string_npos (all bits set, "-1") means "none"
// in results and "up to the end" in counts.

#include <cstdint>

namespace zarun {

inline constexpr uint64_t string_npos = ~uint64_t{0};

// The one empty text that every empty heap string points at. It lives in
// read-only memory and is never written.
extern const char string_empty_text[1];

class string {
 public:
  string() : text_(const_cast<char*>(string_empty_text)) {}
  // Implicit: a C text is a view.
  string(const char* text) : text_(const_cast<char*>(text != nullptr ? text : string_empty_text)) {}  // NOLINT

  const char* c_str() const { return text_; }

  // First index at or after `start` whose byte is not in `set`, or
  // string_npos when the text ends first. `start` must not lie beyond the
  // terminating zero.
  uint64_t find_first_not_of(const char* set, uint64_t start) const;

  // Index of the last "/" or "\", or string_npos.
  uint64_t find_last_separator() const;

  // Index of the last byte at or after `start` that is not one of
  // " \t\n\r\f", or string_npos. `start` must not lie beyond the terminating
  // zero.
  uint64_t find_last_not_of_whitespace(uint64_t start) const;

 protected:
  // Written only through mstring_t, and never while it is the shared empty text.
  char* text_;
};

// The whitespace that trimming and find_last_not_of_whitespace skip.
inline constexpr char string_whitespace[] = " \t\n\r\f";

// n = string_npos: compares the whole texts as unsigned bytes, -1, 0 or 1 at
// the first difference (0 when both end together). n = 0: 0. Otherwise at most
// n bytes as strncmp does (negative, 0 or positive).
int string_compare(string a, string b, uint64_t n);

// Byte-wise equality of the whole texts.
bool string_equals(string a, string b);

}  // namespace zarun
