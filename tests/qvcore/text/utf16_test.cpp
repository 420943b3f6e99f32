/*
 * Checks the conversion of UTF-8 text to zero-terminated UTF-16 and the two append helpers, on
 * growable arrays and on arrays of fixed capacity. Failure has two forms: invalid bytes are
 * skipped and reported once while the rest is still converted, and an output that cannot grow
 * gives false without a message. A message capture that lives as long as one case tells the two
 * apart.
 */
#include "qvcore/text/utf16.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

using test::captured_message_t;
using test::message_capture_t;

// Copies into a vector, which the test macros can compare with a row and print.
std::vector<uint16_t> units_of(const array_t<uint16_t>& a) { return std::vector<uint16_t>(a.begin(), a.end()); }

const captured_message_t invalid = {msg_level_error, "Encountered invalid code point."};

TEST(Utf8ToUtf16, ConvertsAndReportsInvalidBytesOnce) {
  struct case_t {
    const char* text;
    std::vector<uint16_t> units;
    bool ok;
  } cases[] = {
      {"", {0}, true},
      {"A\x7F", {0x41, 0x7F, 0}, true},
      {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC, 0}, true},
      {"\xEF\xBF\xBF", {0xFFFF, 0}, true},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}, true},        // U+1F600
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}, true},        // U+10FFFF
      {"a\xED\xA0\x80z", {0x61, 0x7A, 0}, false},  // an encoded surrogate: all three bytes skipped
      {"a\xFF" "b\xFE" "c", {0x61, 0x62, 0x63, 0}, false},    // two invalid bytes, one report
      {"\xC0\x80x", {0x78, 0}, false},                         // overlong NUL
      {"\xE2\x82", {0}, false},                                // cut at the end of the text
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    array_dyn_t<uint16_t> out;
    out.append(0x1234);  // replaced, not appended to
    // A fresh capture for each row keeps an earlier row's report out of this comparison.
    message_capture_t capture;
    EXPECT_EQ(utf8_to_utf16(out, c.text), c.ok);
    EXPECT_EQ(units_of(out), c.units);
    EXPECT_EQ(capture.messages, c.ok ? std::vector<captured_message_t>{} : std::vector<captured_message_t>{invalid});
  }
}

TEST(Utf8ToUtf16, FailsWhenTheOutputCannotGrow) {
  // Three units hold "ab" and its zero exactly.
  array_local_t<uint16_t, 3> out;
  message_capture_t capture;
  EXPECT_TRUE(utf8_to_utf16(out, "ab"));
  EXPECT_FALSE(utf8_to_utf16(out, "abc"));  // no room for the zero unit
  // One unit for the letter, two for the surrogate pair and one for the zero make four.
  EXPECT_FALSE(utf8_to_utf16(out, "a\xF0\x9F\x98\x80"));
  EXPECT_TRUE(capture.messages.empty());
}

TEST(Utf16AppendCodePoint, EncodesOrRefuses) {
  struct case_t {
    uint32_t code_point;
    std::vector<uint16_t> units;  // empty: refused
  } cases[] = {
      {0x0, {0x0}},
      {0xD7FF, {0xD7FF}},
      {0xD800, {}},
      {0xDBFF, {}},
      {0xDC00, {}},
      {0xDFFF, {}},
      {0xE000, {0xE000}},
      {0xFFFF, {0xFFFF}},
      {0x10000, {0xD800, 0xDC00}},
      {0x1F600, {0xD83D, 0xDE00}},
      {0x10FFFF, {0xDBFF, 0xDFFF}},
      {0x110000, {}},
      {0xFFFFFFFF, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.code_point);
    // Two units are just enough for a surrogate pair, so the 0x4242 put in first has to be
    // replaced for the largest cases to fit. For 0x1F600, subtracting 0x10000 leaves 0xF600; its
    // upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    array_local_t<uint16_t, 2> out;
    out.append(0x4242);
    EXPECT_EQ(utf16_append_code_point(out, c.code_point), !c.units.empty());
    // A refused code point leaves the array empty, without the earlier unit.
    EXPECT_EQ(units_of(out), c.units);
  }
}

TEST(Utf16ArrayAppend, ReturnsTheNewUnitOrNull) {
  array_local_t<uint16_t, 1> out;
  uint16_t* unit = utf16_array_append(out, 7);
  ASSERT_EQ(unit, out.data());
  EXPECT_EQ(*unit, 7);
  // A full array gives null and keeps its size.
  EXPECT_EQ(utf16_array_append(out, 8), nullptr);
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace zarun
