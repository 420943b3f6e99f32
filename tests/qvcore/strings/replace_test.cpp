#include "qvcore/strings/replace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zarun {
namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(StringReplaceAll, ReplacesEveryHit) {
  struct case_t {
    std::string source;
    const char* needle;
    const char* replacement;
    std::string expected;
  } cases[] = {
      {"x.ab.ab", ".ab", "", "x"},
      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"no hit here", "zz", "!", "no hit here"},
      {"", "a", "b", ""},
      {"aaaa", "aa", "b", "bb"},  // hits never overlap
      {"aaa", "aa", "b", "ba"},
      {"abc", "abc", "", ""},
      {"abc", "b", "BBBB", "aBBBBc"},
      {"abc", "", "x", "abc"},  // an empty needle matches nothing
      {repeat("a-", 200), "a", "bcd", repeat("bcd-", 200)},
      {"x" + repeat(".ab", 200), ".ab", "", "x"},
      {repeat("1:", 130) + "end", ":", "::", repeat("1::", 130) + "end"},  // past the remembered hits
  };
  for (const case_t& c : cases) {
    string_dyn_t source(c.source.c_str());
    string_dyn_t destination("previous contents");
    EXPECT_TRUE(string_replace_all(source, destination, c.needle, c.replacement)) << c.source;
    EXPECT_EQ(std::string(destination.c_str(), destination.length()), c.expected) << c.source;
  }
}

TEST(StringReplaceAll, SizesTheDestinationOnce) {
  // 400 bytes with 200 hits of 1 byte replaced by 3: 801 bytes wanted. Growing
  // step by step would have doubled past it to 1024.
  string_dyn_t source(repeat("a-", 200).c_str());
  string_dyn_t destination;
  ASSERT_TRUE(string_replace_all(source, destination, "a", "bcd"));
  EXPECT_EQ(destination.length(), 800u);
  EXPECT_EQ(destination.capacity(), 816u);
}

TEST(StringReplaceAll, KeepsWhatFitsWhenCut) {
  struct case_t {
    const char* source;
    const char* expected;  // in a string_local_t<6>
  } cases[] = {
      {"a.b.c", "a--b-"},   // cut inside a replacement
      {"a.bcdef", "a--bc"},  // cut inside the rest of the source
      {"abcdefgh", "abcde"},  // no hit: the copy is cut
  };
  for (const case_t& c : cases) {
    string_dyn_t source(c.source);
    string_local_t<6> destination;
    EXPECT_FALSE(string_replace_all(source, destination, ".", "--")) << c.source;
    EXPECT_STREQ(destination.c_str(), c.expected) << c.source;
    EXPECT_EQ(destination.length(), std::strlen(c.expected)) << c.source;
  }
  // Room for nothing more at a hit: the piece is refused whole.
  string_dyn_t source("ab.c");
  string_local_t<3> destination;
  EXPECT_FALSE(string_replace_all(source, destination, ".", "--"));
  EXPECT_STREQ(destination.c_str(), "ab");
}

TEST(StringReplaceAll, EmptyResultLeavesAHeapDestinationUntouched) {
  string_dyn_t source;
  string_dyn_t destination;
  EXPECT_TRUE(string_replace_all(source, destination, "a", "b"));
  EXPECT_STREQ(destination.c_str(), "");
  EXPECT_EQ(destination.length(), 0u);
}

}  // namespace
}  // namespace zarun
