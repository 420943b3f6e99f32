/*
 * Runs parse_float_token over accepted and refused texts and compares the resulting bit patterns,
 * not float values, so the sign of zero and NaN payloads count too.
 */
#include "qvcore/units/parse_float_token.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

// "&" reads its digits as the value itself, "$" as bytes with the lowest first: $0000803f is 00 00
// 80 3f, hence 0x3f800000.
TEST(ParseFloatToken, Forms) {
  const struct {
    const char* text;
    uint32_t bits;
  } cases[] = {
      {"1.5", 0x3fc00000},
      {"1.5f", 0x3fc00000},
      {"-2", 0xc0000000},
      {"+.5", 0x3f000000},
      {"1e5", 0x47c35000},
      {"0.1", 0x3dcccccd},  // rounded once to double, then to single
      {"&3f800000", 0x3f800000},
      {"$0000803f", 0x3f800000},
      {"&7fc00001", 0x7fc00001},  // bits pass through, NaN payloads included
      {"$0100c07f", 0x7fc00001},
      {"1e39", 0x7f800000},       // beyond single precision: infinity
      {"-1e999", 0xff800000},     // beyond double precision: infinity as well
      {"1e-999", 0x00000000},
      {"-0.00000000000000000000000000000000000000000000001e-999", 0x80000000},
  };
  for (const auto& c : cases) {
    uint32_t bits = 0xdeadbeef;
    EXPECT_TRUE(parse_float_token(bits, c.text)) << c.text;
    EXPECT_EQ(bits, c.bits) << c.text;
  }
}

TEST(ParseFloatToken, RefusesAndLeavesTheBitsAlone) {
  for (const char* text : {"1.5F", "1.5ff", "1.5x", "", "&", "$", "&3f80000g", "abc", "+-1", "1,5"}) {
    uint32_t bits = 0xdeadbeef;
    EXPECT_FALSE(parse_float_token(bits, text)) << text;
    EXPECT_EQ(bits, 0xdeadbeefu) << text;
  }
}

// Nine digits make 0x123456789; the result clamps to all ones instead of dropping the top digit,
// which would leave 0x23456789.
TEST(ParseFloatToken, HexadecimalBeyond32BitsSaturates) {
  uint32_t bits = 0;
  EXPECT_TRUE(parse_float_token(bits, "&123456789"));
  EXPECT_EQ(bits, 0xffffffffu);
}

}  // namespace
}  // namespace zarun
