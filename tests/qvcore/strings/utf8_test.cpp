#include "qvcore/strings/utf8.h"

#include <gtest/gtest.h>

#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

TEST(Utf8Decode, AcceptsEachSequenceLength) {
  struct case_t {
    const char* bytes;
    int32_t code_point;
    int32_t length;
  } cases[] = {
      {"A", 0x41, 1},
      {"", 0, 1},  // the terminator decodes as itself
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3\xA9xyz", 0xE9, 2},  // only the first sequence is read
  };
  for (const case_t& c : cases) {
    int32_t length = 0;
    EXPECT_EQ(utf8_decode_code_point(length, c.bytes), c.code_point) << c.code_point;
    EXPECT_EQ(length, c.length) << c.code_point;
  }
}

TEST(Utf8Decode, RejectsMalformedSequences) {
  const char* cases[] = {
      "\xC0\x80",          // overlong 2-byte
      "\xC1\xBF",          // overlong 2-byte
      "\x80",              // continuation byte as lead
      "\xBF\x80",          // continuation byte as lead
      "\xE0\x9F\xBF",      // overlong 3-byte
      "\xED\xA0\x80",      // surrogate
      "\xF0\x8F\xBF\xBF",  // overlong 4-byte
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte beyond the range
      "\xC3",              // truncated by the terminator
      "\xE2\x82",          // truncated by the terminator
      "\xF0\x9F\x98",      // truncated by the terminator
      "\xC3\x41",          // follower is not a continuation byte
      "\xE2\x41\xAC",
      "\xE2\x82\x41",
      "\xF0\x9F\x98\x41",
  };
  for (const char* bytes : cases) {
    int32_t length = 0;
    EXPECT_EQ(utf8_decode_code_point(length, bytes), -1) << testing::PrintToString(bytes);
    EXPECT_EQ(length, -1) << testing::PrintToString(bytes);
  }
}

TEST(Utf8Decode, StopsAtTheTerminator) {
  // Each prefix of a 4-byte sequence sits at the very end of its own heap
  // block, so a read past the terminator is caught by the address sanitizer.
  const char full[] = "\xF0\x9F\x98\x80";
  for (size_t n = 1; n < 4; ++n) {
    char* bytes = new char[n + 1];
    for (size_t i = 0; i < n; ++i) bytes[i] = full[i];
    bytes[n] = '\0';
    int32_t length = 0;
    EXPECT_EQ(utf8_decode_code_point(length, bytes), -1) << n;
    delete[] bytes;
  }
}

TEST(Utf8Display, EscapesBadBytesAndControlCharactersOnly) {
  struct case_t {
    const char* text;
    bool valid;
    const char* shown;
  } cases[] = {
      {"plain name.txt", true, "plain name.txt"},
      {"\xC5\xBC\xC3\xB3\xC5\x82w", true, "\xC5\xBC\xC3\xB3\xC5\x82w"},
      {"a\xFF.txt", false, "a\\xff.txt"},
      {"line\nfeed\r", true, "line\\x0afeed\\x0d"},
      {"\xE2\x82", false, "\\xe2\\x82"},             // a cut sequence: each byte on its own
      {"\xC0\x80x", false, "\\xc0\\x80x"},           // overlong
      {"\xED\xA0\x80", false, "\\xed\\xa0\\x80"},  // a surrogate
      {"back\\slash", true, "back\\slash"},
      {"", true, ""},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(utf8_is_valid(c.text), c.valid) << c.shown;
    string_dyn_t shown("stale");
    ASSERT_TRUE(utf8_escape_for_display(shown, c.text));
    EXPECT_STREQ(shown.c_str(), c.shown);
  }
}

}  // namespace
}  // namespace zarun
