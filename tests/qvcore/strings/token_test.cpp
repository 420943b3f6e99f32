/*
 * Checks the packing of names of up to twelve characters into a 64-bit number and the way back.
 * Each character becomes a base 38 digit from 1 to 37, the first in the lowest place, and digit 0
 * marks the end of the name. Parsing ignores case and writing gives lower case, so a round trip
 * preserves the name but not its capitals.
 */
#include "qvcore/strings/token.h"

#include <gtest/gtest.h>

#include <string>

#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

// For "abc" the digits are 11, 12 and 13, so the value is 11 + 12 * 38 + 13 * 1444 = 19239.
TEST(TextToToken, PacksBase38FirstCharacterLowest) {
  const struct {
    const char* text;
    uint64_t value;
  } cases[] = {
      {"", 0},
      {"a", 11},
      {"_", 37},
      {"0", 1},
      {"9", 10},
      {"z", 36},
      {"abc", 19239},
      {"ABC", 19239},
      {"aBc", 19239},
      {"config", 1387529011},
      // The largest name: twelve underscores, 38^12 - 1.
      {"____________", 9065737908494995455ull},
  };
  for (const auto& c : cases) {
    // The nonzero start shows that parsing the empty name really writes 0.
    token_t t(12345);
    ASSERT_TRUE(text_to_token(t, c.text)) << c.text;
    EXPECT_EQ(t.value(), c.value) << c.text;
  }
}

TEST(TextToToken, RefusesAndLeavesTheOutputUntouched) {
  const char* const cases[] = {
      "a.b", "a-b", "a b", " a", "a\t", "caf\xc3\xa9", "\x80", "a/b",
      "abcdefghijklm",  // 13 characters
      "0123456789abc",
      "abcdefghijkl.",  // a bad 13th byte
  };
  for (const char* text : cases) {
    token_t t(12345);
    EXPECT_FALSE(text_to_token(t, text)) << text;
    EXPECT_EQ(t.value(), 12345u) << text;
  }
}

TEST(TextToToken, TwelveCharactersFit) {
  token_t t;
  ASSERT_TRUE(text_to_token(t, "abcdefghijkl"));
  // 38^12 - 1 is below 2^63, so no name of twelve characters reaches the top bit.
  EXPECT_EQ(t.value() >> 63, 0u);
}

TEST(TokenToText, WritesLowerCaseTextAndRoundTrips) {
  // In the row with digits 11, 0 and 12, the zero in second place ends the text after "a", and the
  // 12 above it is dropped.
  const struct {
    uint64_t value;
    const char* text;
  } cases[] = {
      {11, "a"},
      {37, "_"},
      {1, "0"},
      {19239, "abc"},
      {1387529011, "config"},
      {11 + 0 * 38 + 12 * 1444, "a"},  // digit 0 ends the name
      {9065737908494995455ull, "____________"},
      {19239 | (uint64_t(1) << 63), "abc"},  // bit 63 is ignored
  };
  for (const auto& c : cases) {
    string_dyn_t text("previous contents");
    ASSERT_TRUE(token_to_text(text, token_t(c.value))) << c.value;
    EXPECT_STREQ(text.c_str(), c.text);
    EXPECT_EQ(text.length(), std::string(c.text).size());
  }
  for (const char* name : {"config", "unit_01", "abcdefghijkl", "Model"}) {
    token_t t;
    ASSERT_TRUE(text_to_token(t, name));
    // Twelve characters and the terminator fill this exactly.
    string_local_t<13> text;
    ASSERT_TRUE(token_to_text(text, t));
    std::string lower(name);
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(text.c_str(), lower);
  }
}

TEST(TokenToText, ValuesParsingNeverMakesStillConvert) {
  // 38^12 and above: the first digit 0 still ends the name.
  string_dyn_t text("x");
  // This is 38^12, whose twelve lowest digits are all 0, so the text ends at once. Adding 1 makes
  // the first digit 1, which is '0', and the next digit ends the name.
  const uint64_t p12 = 9065737908494995456ull;
  EXPECT_TRUE(token_to_text(text, token_t(p12)));
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_TRUE(token_to_text(text, token_t(p12 + 1)));
  EXPECT_STREQ(text.c_str(), "0");
  // The largest values stop within 13 characters; bit 63 does not count.
  string_dyn_t top;
  // The two values differ only in bit 63, so their texts must be equal.
  EXPECT_TRUE(token_to_text(top, token_t(~uint64_t(0))));
  EXPECT_TRUE(token_to_text(text, token_t(~uint64_t(0) >> 1)));
  EXPECT_STREQ(top.c_str(), text.c_str());
  EXPECT_LE(top.length(), 13u);
}

TEST(TokenToText, EmptyTokenGivesEmptyText) {
  string_dyn_t fresh;
  EXPECT_TRUE(token_to_text(fresh, token_t(0)));
  EXPECT_STREQ(fresh.c_str(), "");
  EXPECT_EQ(fresh.capacity(), 0u) << "an empty heap string must not allocate";
  string_dyn_t used("abc");
  EXPECT_TRUE(token_to_text(used, token_t(0)));
  EXPECT_STREQ(used.c_str(), "");
  EXPECT_EQ(used.length(), 0u);
}

// One place of the fixed capacity goes to the terminator: capacity 5 keeps four characters, and
// capacity 1 keeps none but still ends up as a valid empty text.
TEST(TokenToText, TooSmallStringKeepsThePrefixAndFails) {
  token_t t;
  ASSERT_TRUE(text_to_token(t, "abcdefghijkl"));
  string_local_t<13> fits;
  EXPECT_TRUE(token_to_text(fits, t));
  string_local_t<5> small;
  EXPECT_FALSE(token_to_text(small, t));
  EXPECT_STREQ(small.c_str(), "abcd");
  EXPECT_EQ(small.length(), 4u);
  string_local_t<1> none;
  EXPECT_FALSE(token_to_text(none, t));
  EXPECT_STREQ(none.c_str(), "");
}

}  // namespace
}  // namespace zarun
