/*
 * Checks that unescape_sequence appends the decoded character and returns how many characters of
 * text it used, with 0 for an invalid escape or an output without room.
 */
#include "qvcore/units/unit_text_unquote.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

TEST(UnescapeSequence, KnownSequences) {
  const struct {
    const char* text;
    const char* appended;
    // Two hex digits are taken at most: "\x412" gives "A", uses 4 and leaves the "2".
    uint32_t consumed;
  } cases[] = {
      {"\\\"", "\"", 2}, {"\\\\", "\\", 2}, {"\\n", "\n", 2}, {"\\r", "\r", 2},
      {"\\x41", "A", 4}, {"\\xfF", "\xff", 4}, {"\\x00", "", 4}, {"\\x412", "A", 4},
  };
  for (const auto& c : cases) {
    string_dyn_t out("<");
    EXPECT_EQ(unescape_sequence(out, c.text), c.consumed) << c.text;
    EXPECT_EQ(std::string(out.c_str()), std::string("<") + c.appended) << c.text;
  }
}

TEST(UnescapeSequence, InvalidSequencesConsumeNothing) {
  for (const char* text : {"\\q", "\\t", "\\x", "\\x4", "\\x4g", "\\", "\\N"}) {
    string_dyn_t out;
    EXPECT_EQ(unescape_sequence(out, text), 0u) << text;
    EXPECT_EQ(out.length(), 0u) << text;
  }
}

TEST(UnescapeSequence, FullOutputFails) {
  // The "a" and its terminator fill both places.
  string_local_t<2> out;
  out.assign_cstr("a");
  EXPECT_EQ(unescape_sequence(out, "\\n"), 0u);
  EXPECT_STREQ(out.c_str(), "a");
}

}  // namespace
}  // namespace zarun
