#include "qvcore/strings/token.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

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
  EXPECT_EQ(t.value() >> 63, 0u);
}

}  // namespace
}  // namespace zarun
