#include "qvcore/text/text_copy.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zarun {
namespace {

TEST(CopyTextBounded, StopsAtTheZeroOrAfterNBytes) {
  struct case_t {
    const char* source;
    uint64_t n;
    int64_t result;       // offset of the returned position
    const char* copied;   // the destination's first n bytes afterwards
  } cases[] = {
      {"abc", 4, 3, "abc\0"},    // fits exactly, zero copied
      {"abcd", 4, 4, "abcd"},    // no room for the zero: destination + n
      {"abcdef", 4, 4, "abcd"},  // longer source, cut
      {"ab", 8, 2, "ab\0"},      // stops at the zero, bytes behind untouched
      {"", 3, 0, "\0"},
      {"abc", 0, 0, ""},         // nothing copied
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " n=" << c.n);
    char buffer[9];
    std::memset(buffer, '#', sizeof buffer);
    char* end = copy_text_bounded(buffer, c.source, c.n);
    EXPECT_EQ(end - buffer, c.result);
    const size_t written = c.result + (static_cast<uint64_t>(c.result) < c.n ? 1 : 0);
    EXPECT_EQ(std::memcmp(buffer, c.copied, written), 0);
    for (size_t i = written; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
}

}  // namespace
}  // namespace zarun
