/*
 * Checks how texts become 64-bit and fixed numbers. Values out of range clamp to the nearest limit
 * and still count as read, while the signed and unsigned readers refuse malformed text.
 */
#include "qvcore/units/unit_text_numbers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zarun {
namespace {

TEST(UnitTextNumbers, SignedSaturatesAt64Bits) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"-0x10", -16},
      {"+12", 12},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999", INT64_MIN},
      {"0xFFFFFFFFFFFFFFFF", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
  };
  for (const auto& c : cases) {
    // Starts at 1, which no row expects, so a reader that returns true without storing a value is
    // caught.
    int64_t value = 1;
    EXPECT_TRUE(unit_text_read_signed(c.text, std::strlen(c.text), value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  int64_t value;
  for (const char* text : {"", "-", "0x", "1a", "--1", "0x1g"}) {
    EXPECT_FALSE(unit_text_read_signed(text, std::strlen(text), value)) << text;
  }
}

TEST(UnitTextNumbers, UnsignedSaturatesAt64Bits) {
  uint64_t value = 0;
  EXPECT_TRUE(unit_text_read_unsigned("18446744073709551615", 20, value));
  EXPECT_EQ(value, ~uint64_t{0});
  // One above the maximum clamps, but a minus sign is refused rather than clamped to zero.
  EXPECT_TRUE(unit_text_read_unsigned("18446744073709551616", 20, value));
  EXPECT_EQ(value, ~uint64_t{0});
  EXPECT_TRUE(unit_text_read_unsigned("+0x10", 5, value));
  EXPECT_EQ(value, 16u);
  EXPECT_FALSE(unit_text_read_unsigned("-1", 2, value));
}

// A leading 0 selects octal: 0777 is 7*64 + 7*8 + 7 = 511. In 09 the 9 is no octal digit, so the
// value stays 0 and the call still succeeds.
TEST(UnitTextNumbers, FixedTakesItsBaseFromTheFirstDigit) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"010", 8},          {"09", 0},           {"0", 0},
      {"-5", -5},          {"+17", 17},         {"0777", 511},
      {"2147483647", INT32_MAX},  {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX}, {"-", 0},
  };
  for (const auto& c : cases) {
    int32_t value = 1;
    EXPECT_TRUE(unit_text_read_fixed(c.text, std::strlen(c.text), value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace
}  // namespace zarun
