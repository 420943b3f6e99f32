/*
 * Checks the non-owning text view, its index searches and the free comparison functions with
 * tables of inputs and expected results. A search that finds nothing must give string_npos, and
 * the found indexes count from the beginning of the text even when the search has a start. Failure
 * messages print the row's text, since the rows share one assertion.
 */
#include "qvcore/strings/string.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

TEST(String, NullAndDefaultViewTheSharedEmptyText) {
  // EXPECT_EQ on character pointers compares addresses, so these checks demand the shared empty
  // text itself and, for a real text, the caller's own pointer rather than a copy.
  EXPECT_EQ(string().c_str(), string_empty_text);
  EXPECT_EQ(string(nullptr).c_str(), string_empty_text);
  EXPECT_STREQ(string_empty_text, "");
  const char* text = "abc";
  EXPECT_EQ(string(text).c_str(), text);
}

// An empty set excludes no character, so "abc" matches at its start. A start that already sits on
// a match is returned unchanged: "  ab" from 3 gives 3.
TEST(String, FindFirstNotOf) {
  struct case_t {
    const char* text;
    const char* set;
    uint64_t start;
    uint64_t expected;
  } cases[] = {
      {"  ab", " ", 0, 2},
      {"  ab", " ", 3, 3},
      {"xxx", "x", 0, string_npos},
      {"abc", "", 0, 0},
      {"", " ", 0, string_npos},
      {"a b c", "abc ", 1, string_npos},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(string(c.text).find_first_not_of(c.set, c.start), c.expected) << c.text << " from " << c.start;
  }
}

TEST(String, FindLastSeparator) {
  struct case_t {
    const char* text;
    uint64_t expected;
  } cases[] = {
      {"a/b/c", 3},
      {"a\\b/c\\d", 5},
      {"/", 0},
      {"name", string_npos},
      {"", string_npos},
  };
  for (const case_t& c : cases) EXPECT_EQ(string(c.text).find_last_separator(), c.expected) << c.text;
}

// The start is the lower bound of a search from the end. "a   " from 1 finds nothing because its
// only other character, at 0, lies before the bound.
TEST(String, FindLastNotOfWhitespace) {
  struct case_t {
    const char* text;
    uint64_t start;
    uint64_t expected;
  } cases[] = {
      {"ab \t\n\r\f", 0, 1},
      {"a b ", 0, 2},
      {"a   ", 1, string_npos},
      {" \t", 0, string_npos},
      {"", 0, string_npos},
      {"x\vy", 0, 2},  // vertical tab is not whitespace here
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(string(c.text).find_last_not_of_whitespace(c.start), c.expected) << c.text << " from " << c.start;
  }
}

// Reduces a result to -1, 0 or 1, since a comparison with a limit promises only its sign.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(StringCompare, WholeTextsAndPrefixes) {
  struct case_t {
    const char* a;
    const char* b;
    uint64_t n;
    int expected;  // exact for n = -1 and n = 0, the sign otherwise
  } cases[] = {
      {"abc", "abc", string_npos, 0},
      {"abc", "abd", string_npos, -1},
      {"abd", "abc", string_npos, 1},
      {"ab", "abc", string_npos, -1},  // the shorter text ends first
      {"abc", "ab", string_npos, 1},
      {"\xE9", "z", string_npos, 1},  // bytes compare unsigned
      {"", "", string_npos, 0},
      {"abc", "xyz", 0, 0},
      {"", "x", 0, 0},
      {"abcx", "abcy", 3, 0},
      {"abcx", "abcy", 4, -1},
      {"abcy", "abcx", 100, 1},
      {"ab", "ab", 5, 0},
  };
  for (const case_t& c : cases) {
    int r = string_compare(c.a, c.b, c.n);
    if (c.n == string_npos || c.n == 0) {
      EXPECT_EQ(r, c.expected) << c.a << " / " << c.b << " n=" << c.n;
    } else {
      EXPECT_EQ(sign(r), c.expected) << c.a << " / " << c.b << " n=" << c.n;
    }
  }
}

TEST(StringEquals, WholeTexts) {
  EXPECT_TRUE(string_equals("abc", "abc"));
  // Null counts as the empty text.
  EXPECT_TRUE(string_equals(nullptr, ""));
  EXPECT_FALSE(string_equals("abc", "ab"));
  EXPECT_FALSE(string_equals("abc", "abC"));
}

}  // namespace
}  // namespace zarun
