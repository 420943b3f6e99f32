/*
 * Feeds short texts to the scanner and checks the value delivered or the messages reported. The
 * caller names what it expects before each token, and that decides how the characters are read:
 * 0x10000000000000000 is one name as an enum value but two tokens as unsigned numbers. A scan
 * leaves its result in fields of the reader, which the tests read before they scan again. Captured
 * messages pile up, so tests that compare the whole list clear it between texts.
 */
#include "qvcore/units/unit_text_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/unit_text_fixture.h"

namespace zarun {
namespace {

using scanner_test = test::unit_text_fixture_t;

// The delivered value in a compact form, by expectation.
std::string rendered(const unit_text_reader_t& r, unit_text_expect_t expect) {
  char text[256];
  switch (expect) {
    case expect_unit_type:
    case expect_attribute_name:
    case expect_unit_name:
    case expect_string:
    case expect_unknown_value:
      // Escapes are already replaced here, and a zero byte is dropped: \x41\x00b arrives as Ab. An
      // unknown value may span several bracketed groups and keeps its blanks up to the line feed.
      return "'" + std::string(r.string_value.c_str()) + "'";
    case expect_integer:
      return std::to_string(r.int_value);
    case expect_unsigned:
      // The word nil, in any case, and NILU both give the largest value, the same result as a
      // number too big for 64 bits.
      return std::to_string(r.uint_value);
    case expect_boolean:
      // Quotes around a Boolean must come in pairs: "no" in quotes gives 0, but a 1 with only an
      // opening quote is refused.
      return std::to_string(r.bool_value);
    case expect_real:
      // Prints the bits rather than the number, so the comparison is exact: 1.5 must be &3fc00000
      // and nothing close to it.
      std::snprintf(text, sizeof text, "&%08x", r.float_bits);
      return text;
    case expect_vector2:
      std::snprintf(text, sizeof text, "(%g,%g)", r.vector2[0], r.vector2[1]);
      return text;
    case expect_vector3:
      std::snprintf(text, sizeof text, "(%g,%g,%g)", r.vector3[0], r.vector3[1], r.vector3[2]);
      return text;
    case expect_vector4:
      // Each component may use the notations of a single real number, so &3f800000, $0000803f, 0
      // and 1e1 come out as 1, 1, 0 and 10.
      std::snprintf(text, sizeof text, "(%g,%g,%g,%g)", r.vector4[0], r.vector4[1], r.vector4[2], r.vector4[3]);
      return text;
    case expect_quaternion:
      // The first component is set apart by a semicolon, as in the input. A comma in that place,
      // or a second semicolon, is an error.
      std::snprintf(text, sizeof text, "(%g;%g,%g,%g)", r.quaternion[0], r.quaternion[1], r.quaternion[2],
                    r.quaternion[3]);
      return text;
    case expect_fixed:
      // The token stops at the first character that is not a decimal digit, so 0x1 gives 0 and
      // leaves x1 for the next scan.
      return std::to_string(r.fixed);
    case expect_fixed2:
      std::snprintf(text, sizeof text, "(%d,%d)", r.fixed2[0], r.fixed2[1]);
      return text;
    case expect_fixed3:
      std::snprintf(text, sizeof text, "(%d,%d,%d)", r.fixed3[0], r.fixed3[1], r.fixed3[2]);
      return text;
    case expect_int2:
      std::snprintf(text, sizeof text, "(%d,%d)", r.int2[0], r.int2[1]);
      return text;
    case expect_uint2:
      std::snprintf(text, sizeof text, "(%u,%u)", r.uint2[0], r.uint2[1]);
      return text;
    case expect_index:
      // No bracket was found, only the colon that follows a plain attribute name. The index field
      // is not looked at in this case.
      if (!r.element_mode) return ":";
      // All bits set stands for empty brackets. Blanks and tabs may stand between them, but a line
      // feed there is an error, although line feeds around a number are accepted.
      return r.index == ~uint64_t{0} ? "[]" : "[" + std::to_string(r.index) + "]";
    case expect_enum_value:
      // The flag tells which field holds the result. A text that is not wholly a number falls back
      // to a name: 1e5 does, and so does a hexadecimal number of seventeen digits.
      return r.enum_is_text ? "name " + std::string(r.string_value.c_str()) : "number " + std::to_string(r.int_value);
    // Brackets, colons, the file magic and the end of the file deliver no value, so success is all
    // there is to show.
    default:
      return "ok";
  }
}

struct token_case_t {
  unit_text_expect_t expect;
  // A plain pointer ends at the first zero byte, so texts that contain one have a test of their
  // own below.
  const char* input;
  // The rendered value, or "!" and the error message that follows the
  // location report.
  const char* expected;
};

// After '&' the digits give the bit pattern from the highest digit down, after '$' they give its
// bytes from the lowest up: &3f800000 and $0000803f are both 1.0. Seven digits after '&' are too
// few, and the error then quotes only the sign. Single numbers clamp when out of range, but
// integer pairs refuse: 2147483648 is an error in a signed pair. A closing bracket where a type or
// attribute name may stand succeeds with an empty name.
const token_case_t token_cases[] = {
    {expect_real, "1.5", "&3fc00000"},
    {expect_real, "1.5f", "&3fc00000"},
    {expect_real, "&3f800000", "&3f800000"},
    {expect_real, "$0000803f", "&3f800000"},
    {expect_real, "1.", "&3f800000"},
    {expect_real, ".5", "&3f000000"},
    {expect_real, "1e5", "&47c35000"},
    {expect_real, "-1.5e-3f", "&bac49ba6"},
    {expect_real, "1.5F", "!Expecting real number, found '1.5F'"},
    {expect_real, "$", "!Expecting real number, found '$'"},
    {expect_real, "&3f80000", "!Expecting real number, found '&'"},
    {expect_real, "inf", "!Expecting real number, found 'i'"},
    {expect_real, ".", "!Expecting real number, found '.'"},

    {expect_unsigned, "NILU", "18446744073709551615"},
    {expect_unsigned, "nil", "18446744073709551615"},
    {expect_unsigned, "0x10", "16"},
    {expect_unsigned, "+7", "7"},
    {expect_unsigned, "18446744073709551616", "18446744073709551615"},
    {expect_unsigned, "-1", "!Expecting unsigned value, found '-'"},

    {expect_integer, "0xFFFFFFFFFFFFFFFF", "9223372036854775807"},
    {expect_integer, "-0x10", "-16"},
    {expect_integer, "-9223372036854775809", "-9223372036854775808"},
    {expect_integer, "abc", "!Expecting integral value, found 'a'"},

    {expect_fixed, "010", "8"},
    {expect_fixed, "09", "0"},
    {expect_fixed, "-5", "-5"},
    {expect_fixed, "-010", "-8"},
    {expect_fixed, "99999999999", "2147483647"},
    {expect_fixed, "-2147483649", "-2147483648"},
    {expect_fixed, "0x1", "0"},  // the "x" is not part of the token
    {expect_fixed, "x", "!Expecting fixed number, found 'x'"},

    {expect_index, "[ 3 ]", "[3]"},
    {expect_index, "[\n3 // three\n]", "[3]"},
    {expect_index, "[]", "[]"},
    {expect_index, "[ \t]", "[]"},
    {expect_index, ":", ":"},
    {expect_index, "[3:", "!Expecting index, found ':'"},
    {expect_index, "[\n]", "!Expecting index, found ']'"},
    {expect_index, "3]", "!Expecting index, found '3'"},
    {expect_index, "x", "!Expecting index, found 'x'"},

    {expect_string, "\"\\x41\\x00b\"", "'Ab'"},
    {expect_string, "\"a\\\"b\\\\c\\r\\n\"", "'a\"b\\c\r\n'"},
    {expect_string, "\"two\nlines\"", "'two\nlines'"},
    {expect_string, "abc.d_1", "'abc.d_1'"},
    {expect_string, "\"\\q\"", "!Expecting string literal, found '\"\\q\"'"},
    {expect_string, "\"\\x4\"", "!Expecting string literal, found '\"\\x4\"'"},
    {expect_string, "\"open", "!Expecting string value, found '\"'"},
    {expect_string, "-a", "!Expecting string value, found '-'"},

    {expect_boolean, "TRUE", "1"},
    {expect_boolean, "\"no\"", "0"},
    {expect_boolean, "Yes", "1"},
    {expect_boolean, "0", "0"},
    {expect_boolean, "\"1", "!Expecting Boolean value, found '\"'"},
    {expect_boolean, "maybe", "!Expecting Boolean value, found 'm'"},

    {expect_vector2, "(1,2)", "(1,2)"},
    {expect_vector3, "( 1 , 2.5 ,\n-3 )", "(1,2.5,-3)"},
    {expect_vector4, "(&3f800000, $0000803f, 0, 1e1)", "(1,1,0,10)"},
    {expect_vector3, "(1, 2)", "!Expecting 3D vector, found ')'"},
    {expect_vector3, "(1,,2)", "!Expecting 3D vector, found ','"},
    {expect_vector2, "(1.5F, 2)", "!Expecting 2D vector, found '1.5F'"},
    {expect_vector2, "1, 2)", "!Expecting 2D vector, found '1'"},
    {expect_quaternion, "(1; 0, 0, 0)", "(1;0,0,0)"},
    {expect_quaternion, "(0.5;0.5,-0.5,0.5)", "(0.5;0.5,-0.5,0.5)"},
    {expect_quaternion, "(1, 0, 0, 0)", "!Expecting quaternion, found ','"},
    {expect_quaternion, "(1; 0; 0, 0)", "!Expecting quaternion, found ';'"},

    {expect_fixed2, "(010, -5)", "(8,-5)"},
    {expect_fixed3, "(1, 2, 3)", "(1,2,3)"},
    {expect_fixed2, "(1.5, 2)", "!Expecting 2D vector, found '.'"},
    {expect_int2, "(-2147483648, 2147483647)", "(-2147483648,2147483647)"},
    {expect_int2, "(2147483648, 0)", "!Expecting 2D integer vector value out of range, found '2147483648'"},
    {expect_uint2, "(4294967295, +0)", "(4294967295,0)"},
    {expect_uint2, "(4294967296, 1)", "!Expecting 2D unsigned vector value out of range, found '4294967296'"},
    {expect_uint2, "(-1, 0)", "!Expecting 2D unsigned vector, found '-'"},

    {expect_enum_value, "0x10", "number 16"},
    {expect_enum_value, "-12", "number -12"},
    {expect_enum_value, "1e5", "name 1e5"},
    {expect_enum_value, "_x", "name _x"},
    {expect_enum_value, "0x10000000000000000", "name 0x10000000000000000"},
    {expect_enum_value, "\"red\"", "name red"},
    {expect_enum_value, "-", "!Expecting enum value, found '-'"},

    {expect_unit_type, "a::bc::d", "'a::bc::d'"},
    {expect_unit_type, "a::b::c", "'a::b'"},
    {expect_unit_type, "conv::rule_set", "'conv::rule_set'"},
    {expect_unit_type, "}", "''"},
    {expect_unit_type, "1a", "!Expecting unit type name or closing bracket, found '1'"},
    {expect_attribute_name, "name_1", "'name_1'"},
    {expect_attribute_name, "_a", "!Expecting attribute name or closing bracket, found '_'"},
    {expect_unit_name, ".x.y_1", "'.x.y_1'"},
    {expect_unit_name, "\"a.b\"", "'a.b'"},
    {expect_unit_name, "\"\"", "''"},
    {expect_unit_name, "\"a b\"", "!Expecting unit name, found '\"'"},

    {expect_unknown_value, "(1, 2, 3) (1; 0, 0, 0) \t\n", "'(1, 2, 3) (1; 0, 0, 0) \t'"},
    {expect_unknown_value, "(a\nb)", "'(a\nb)'"},
    {expect_unknown_value, "-abc.d", "'-abc.d'"},
    {expect_unknown_value, "\"q\\n\"", "'q\n'"},
    {expect_unknown_value, "()", "!Expecting unknown type value, found '('"},
    {expect_unknown_value, "(1,,2)", "!Expecting unknown type value, found '('"},

    {expect_colon, " :", "ok"},
    {expect_colon, "{", "!Expecting ':', found '{'"},
    {expect_open_brace, "{", "ok"},
    {expect_open_brace, "}", "!Expecting '{', found '}'"},
    {expect_file_magic, "UkvNunit", "ok"},
    {expect_file_magic, "\xEF\xBB\xBFukvNUNIT", "ok"},
    {expect_file_magic, "Ukv", "!Expecting file magic value, found 'U'"},
    {expect_file_magic, "\nUkvNunit", "!Expecting file magic value, found '\n'"},
    {expect_end_of_file, "x", "!Expecting end of file, found 'x'"},
    {expect_initial, "x", "!Expecting valid input, found 'x'"},
};

TEST_F(scanner_test, TokensPerExpectation) {
  for (const token_case_t& c : token_cases) {
    SCOPED_TRACE(std::string(unit_text_expect_text(c.expect)) + " <- " + c.input);
    capture.messages.clear();
    open(c.input);
    const bool ok = scan(c.expect);
    if (c.expected[0] == '!') {
      EXPECT_FALSE(ok);
      // Skips the exclamation mark, which only marks the row as an error case.
      EXPECT_EQ(last_message(), c.expected + 1);
      // Must stop the test on failure, because entry 0 is read next. It also makes sure that the
      // location and the error are separate messages.
      ASSERT_GE(capture.messages.size(), 2u);
      // Searching backwards from position 0 can match only at the start, so this tests the prefix.
      // The line number is left out because some inputs fail after a line feed.
      EXPECT_EQ(capture.messages[0].text.rfind("[unit] File '<SYSFS>/def/a.ukv', line ", 0), 0u);
    } else {
      EXPECT_TRUE(ok) << last_message();
      EXPECT_EQ(rendered(*reader, c.expect), c.expected);
      // Clamped numbers must be silent too: an unsigned 18446744073709551616 gives the maximum
      // without a warning.
      EXPECT_TRUE(capture.messages.empty());
    }
  }
}

// A zero byte inside a quoted text is an ordinary byte of it: dropped, as
// "\x00" is, without cutting the rest of the text off or letting a bad
// sequence after it through.
TEST_F(scanner_test, ZeroByteInsideAQuotedTextIsDropped) {
  const struct {
    unit_text_expect_t expect;
    // Built with an explicit length, since the constructor that takes only a pointer would stop at
    // the first zero byte.
    std::string input;
    const char* expected;  // the value, or null for the "string literal" error
  } cases[] = {
      {expect_string, std::string("\"ab\0cd\"", 7), "abcd"},
      {expect_string, std::string("\"\0a\\x41\0\"", 9), "aA"},
      {expect_unknown_value, std::string("\"ab\0c\\nd\"", 10), "abc\nd"},
      {expect_string, std::string("\"ab\0c\\qd\"", 10), nullptr},
      {expect_string, std::string("\"a\\\0b\"", 7), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    capture.messages.clear();
    open(c.input);
    const bool ok = scan(c.expect);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok);
      // Only the start of the message is compared, and the quoted input after it is left open.
      EXPECT_EQ(last_message().rfind("Expecting string literal, found ", 0), 0u) << last_message();
    } else {
      ASSERT_TRUE(ok) << last_message();
      EXPECT_EQ(std::string(reader->string_value.c_str()), c.expected);
    }
  }
}

TEST_F(scanner_test, ErrorIsPrecededByTheLocationReport) {
  open("\n\n  ?");
  EXPECT_FALSE(scan(expect_colon));
  EXPECT_EQ(texts(), (std::vector<std::string>{"[unit] File '<SYSFS>/def/a.ukv', line 3:", "Expecting ':', found '?'"}));
  // The location line carries the same level as the message it introduces.
  EXPECT_EQ(capture.messages[0].level, msg_level_error);
  EXPECT_EQ(capture.messages[1].level, msg_level_error);
}

// What a token leaves in the input is the next token.
TEST_F(scanner_test, TokenEndsWhereItsRuleEnds) {
  open("1f a::b::c 0x10000000000000000 falsey nilx");
  ASSERT_TRUE(scan(expect_real));
  // The f is taken as a suffix in 1.5f but not after a bare 1, so it stays in the input and is
  // read as a name next.
  EXPECT_EQ(reader->float_bits, 0x3f800000u);
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "f");
  ASSERT_TRUE(scan(expect_unit_type));
  EXPECT_STREQ(reader->string_value.c_str(), "a::b");
  // The type name stopped after a::b, so the second pair of colons comes back as two single colon
  // tokens.
  ASSERT_TRUE(scan(expect_colon));
  ASSERT_TRUE(scan(expect_colon));
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "c");
  // Sixteen hexadecimal digits at most; the seventeenth starts a new token.
  ASSERT_TRUE(scan(expect_unsigned));
  // The first sixteen digits are a 1 and fifteen zeros, which is 16 to the power 15, or 2 to the
  // power 60. The last zero is then read as a number of its own.
  EXPECT_EQ(reader->uint_value, uint64_t{1} << 60);
  ASSERT_TRUE(scan(expect_unsigned));
  EXPECT_EQ(reader->uint_value, 0u);
  ASSERT_TRUE(scan(expect_boolean));
  // Keywords need no word boundary: falsey gives false and leaves y, and nilx below gives nil and
  // leaves x.
  EXPECT_EQ(reader->bool_value, 0);
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "y");
  ASSERT_TRUE(scan(expect_unsigned));
  EXPECT_EQ(reader->uint_value, ~uint64_t{0});
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
}

// The index part gives the colon back for the next call.
TEST_F(scanner_test, AttributeLineForms) {
  open("a : 2 b[] : 1 c[ 1 ]: 2 d[ ] :3");
  ASSERT_TRUE(scan(expect_attribute_name));
  // The test resets this by hand between the name and the index part and does not rely on the
  // scanner to do it.
  reader->progress = 0;
  ASSERT_TRUE(scan(expect_index));
  EXPECT_EQ(reader->element_mode, 0);
  ASSERT_TRUE(scan(expect_colon));
  ASSERT_TRUE(scan(expect_unsigned));
  EXPECT_EQ(reader->uint_value, 2u);
  // The indexes of b[], c[ 1 ] and d[ ] in turn. Empty brackets give all bits set, with or without
  // a blank inside.
  for (uint64_t expected_index : {~uint64_t{0}, uint64_t{1}, ~uint64_t{0}}) {
    ASSERT_TRUE(scan(expect_attribute_name));
    reader->progress = 0;
    ASSERT_TRUE(scan(expect_index));
    EXPECT_EQ(reader->element_mode, 1);
    EXPECT_EQ(reader->index, expected_index);
    ASSERT_TRUE(scan(expect_colon));
    ASSERT_TRUE(scan(expect_integer));
  }
}

TEST_F(scanner_test, WholeFileWithCommentsAndCarriageReturns) {
  open("\xEF\xBB\xBFUkvNunit\r\n"
       "// a comment\r\n"
       "{\r\n"
       "  # another\r\n"
       "  a::bc : x.y { /* block\r\n"
       "  still the comment /* not nested ** */ v : 1.5 \xEF\xBB\xBF }\r\n"
       "}\r\n"
       "/* trailing */ // end\r\n");
  ASSERT_TRUE(scan(expect_file_magic));
  ASSERT_TRUE(scan(expect_open_brace));
  ASSERT_TRUE(scan(expect_unit_type));
  EXPECT_STREQ(reader->string_value.c_str(), "a::bc");
  EXPECT_EQ(reader->top->line, 5u);
  ASSERT_TRUE(scan(expect_colon));
  ASSERT_TRUE(scan(expect_unit_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x.y");
  ASSERT_TRUE(scan(expect_open_brace));
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "v");
  // The line feed inside the block comment counts as well. The second opening mark in it does not
  // nest, so the first closing mark ends the comment.
  EXPECT_EQ(reader->top->line, 6u);
  ASSERT_TRUE(scan(expect_colon));
  ASSERT_TRUE(scan(expect_real));
  EXPECT_EQ(reader->float_bits, 0x3fc00000u);
  // The inner closing bracket, delivered as an empty attribute name. The outer one follows as an
  // empty type name, since a type is what may stand at that level.
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "");
  ASSERT_TRUE(scan(expect_unit_type));
  EXPECT_STREQ(reader->string_value.c_str(), "");
  EXPECT_TRUE(scan(expect_end_of_file));
  EXPECT_EQ(reader->top, nullptr);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(scanner_test, CommentEdges) {
  // "//" at the start of a line inside a block comment hides a "*/" later
  // on that line.
  open("/* a\n// */\n*/ x");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
  EXPECT_EQ(reader->top->line, 3u);

  // An unterminated block comment runs into the end of the file.
  capture.messages.clear();
  open("/* open\n");
  EXPECT_FALSE(scan(expect_attribute_name));
  // At the end of the text the location names the file without a line number.
  EXPECT_EQ(texts(), (std::vector<std::string>{"[unit] File '<SYSFS>/def/a.ukv':", "Unexpected end of file."}));

  // A "#" comment needs its line feed.
  capture.messages.clear();
  open("x # no line feed");
  ASSERT_TRUE(scan(expect_attribute_name));
  // Without a line feed the '#' does not start a comment and is reported as an ordinary unexpected
  // character.
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(last_message(), "Expecting attribute name or closing bracket, found '#'");

  // The comment survives the caller's change of expectation and ends where
  // it began.
  capture.messages.clear();
  open("/* x */ 5");
  // The integer is asked for before the comment is met, so that expectation has to be back in
  // force once the comment ends, or the 5 would not be read as a number.
  ASSERT_TRUE(scan(expect_integer));
  EXPECT_EQ(reader->int_value, 5);
}

TEST_F(scanner_test, EndOfText) {
  open("  // only a comment\n");
  EXPECT_TRUE(scan(expect_end_of_file));
  // Nothing is left: asking again is still the end.
  EXPECT_TRUE(scan(expect_end_of_file));

  capture.messages.clear();
  open("x");
  ASSERT_TRUE(scan(expect_attribute_name));
  // The end of the text is a normal result only when it is asked for. With a colon expected it is
  // an error.
  EXPECT_FALSE(scan(expect_colon));
  EXPECT_EQ(texts(), (std::vector<std::string>{"[unit] File '<SYSFS>/def/a.ukv':", "Unexpected end of file."}));

  // A zero byte inside the text is an unexpected character, not the end.
  capture.messages.clear();
  open(std::string("x\0y", 3));
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_FALSE(scan(expect_attribute_name));
  // The quoted part is empty because the message text ends at the zero byte.
  EXPECT_EQ(last_message(), "Expecting attribute name or closing bracket, found ''");
}

TEST_F(scanner_test, QuotedTextKeepsItsLineFeedsUncounted) {
  open("\"a\nb\"\nx");
  ASSERT_TRUE(scan(expect_string));
  EXPECT_STREQ(reader->string_value.c_str(), "a\nb");
  ASSERT_TRUE(scan(expect_attribute_name));
  // The x stands after two line feeds, but only the one behind the closing quote is counted, so
  // the line is 2.
  EXPECT_EQ(reader->top->line, 2u);
}

TEST_F(scanner_test, ByteOrderMarkInsideALineIsABlank) {
  open("a\xEF\xBB\xBF:");
  // The three bytes EF BB BF are skipped like a space, so the name ends before them and the colon
  // is found behind them.
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_TRUE(scan(expect_colon));
  // A broken mark is not.
  open("a\xEF\xBB:");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_FALSE(scan(expect_colon));
  // With its third byte missing the mark is no blank, and the error quotes only the first byte.
  EXPECT_EQ(last_message(), "Expecting ':', found '\xEF'");
}

TEST_F(scanner_test, DestroyingTheReaderResetsTheScanner) {
  open("x");
  // The expectation is set without naming a reader: it is state of the scanner as a whole and
  // would outlast this reader if destroying it did not put the initial value back.
  unit_text_set_expect(expect_integer);
  reader.reset();
  EXPECT_EQ(unit_text_get_expect(), expect_initial);
}

}  // namespace
}  // namespace zarun
