/*
 * Checks how the unit text writers turn strings, floats and an absent resource into text. Strings
 * report through a flag whether they need quotes, and non-finite floats go through
 * parse_float_token again to show that no bit is lost.
 */
#include "qvcore/units/unit_text_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "qvcore/units/parse_float_token.h"

namespace zarun {
namespace {

struct string_case_t {
  std::string text;
  bool quoted;
  std::string written;  // for a quoted text
};

TEST(unit_text_write_test, strings_stand_bare_only_as_words_and_are_escaped_otherwise) {
  const string_case_t cases[] = {
      {"abc_1", false, ""},
      {"ABC", false, ""},
      {"", true, "\"\""},
      {"a.b", true, "\"a.b\""},
      {"a b", true, "\"a b\""},
      {"say \"hi\"", true, "\"say \\\"hi\\\"\""},
      {"back\\slash", true, "\"back\\\\slash\""},
      {"line\r\nend", true, "\"line\\r\\nend\""},
      {"\t", true, "\"\\x09\""},
      {"\x7f", true, "\"\\x7f\""},
      {"\xc3\xa9", true, "\"\\xc3\\xa9\""},
      {"-1", true, "\"-1\""},
  };
  for (const string_case_t& c : cases) {
    SCOPED_TRACE(c.text);
    string_dyn_t out("untouched");
    // Starts as the opposite of the expected value, so the check below passes only if the call
    // sets the flag.
    bool quoted = !c.quoted;
    ASSERT_TRUE(unit_text_write_string(quoted, out, c.text.c_str()));
    EXPECT_EQ(quoted, c.quoted);
    // A bare word leaves the output alone, so "untouched" must still be there and the caller has
    // to write the text itself.
    EXPECT_EQ(std::string(out.c_str()), c.quoted ? c.written : "untouched");
  }
}

TEST(unit_text_write_test, a_string_that_cannot_grow_fails_with_a_cut_text) {
  string_local_t<4> out;
  bool quoted = false;
  EXPECT_FALSE(unit_text_write_string(quoted, out, "a.b.c.d"));
  // The flag is set even though the call fails, so it alone does not tell that the output is
  // complete.
  EXPECT_TRUE(quoted);
}

float float_of_bits(uint32_t bits) {
  float f;
  // Copying the bytes keeps the sign and payload of a NaN, which a conversion by value could not
  // express.
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST(unit_text_write_test, floats_print_six_decimals_and_non_finite_values_their_bits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.100000"},
      {1e-7f, "0.000000"},
      {-2.5f, "-2.500000"},
      {1234567.0f, "1234567.000000"},
      {std::numeric_limits<float>::infinity(), "&7f800000"},
      {-std::numeric_limits<float>::infinity(), "&ff800000"},
      {float_of_bits(0x7fc00001u), "&7fc00001"},
      {float_of_bits(0xffc00000u), "&ffc00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    string_dyn_t out;
    ASSERT_TRUE(unit_text_write_float(out, c.value));
    EXPECT_STREQ(out.c_str(), c.text);
    // Finite values are cut to six decimals, as 1e-7 becomes "0.000000", so they need not read
    // back the same.
    if (std::isfinite(c.value)) continue;
    // The text reads back to the very same bits.
    uint32_t bits = 0;
    uint32_t expected = 0;
    // Bits are compared because a NaN is unequal even to itself.
    std::memcpy(&expected, &c.value, 4);
    ASSERT_TRUE(parse_float_token(bits, out.c_str()));
    EXPECT_EQ(bits, expected);
  }
}

TEST(unit_text_write_test, a_tie_without_resource_is_null) {
  string_dyn_t out;
  ASSERT_TRUE(unit_text_write_reference(out, nullptr));
  EXPECT_STREQ(out.c_str(), "null");
}

}  // namespace
}  // namespace zarun
