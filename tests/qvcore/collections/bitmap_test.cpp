/*
 * Checks a 128-bit bitmap for where its bits lie, how it treats indices out of range, and how its
 * set operations behave. The helper bits builds a bitmap from a list of indices, and tables of
 * cases compare the results with expected words or with other bitmaps.
 */
#include "qvcore/collections/bitmap.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace zarun {
namespace {

bitmap_t<128> bits(std::initializer_list<uint32_t> indices) {
  bitmap_t<128> b;
  for (uint32_t i : indices) b.set(i);
  return b;
}

TEST(Bitmap, BitsLieInWordsOfSixtyFour) {
  struct case_t {
    uint32_t index;
    uint64_t word0, word1;
  } cases[] = {{0, 1, 0}, {63, uint64_t{1} << 63, 0}, {64, 0, 1}, {127, 0, uint64_t{1} << 63}};
  for (const case_t& c : cases) {
    const bitmap_t<128> b = bits({c.index});
    EXPECT_EQ(b.words[0], c.word0) << c.index;
    EXPECT_EQ(b.words[1], c.word1) << c.index;
    EXPECT_TRUE(b.test(c.index)) << c.index;
    // Flipping the lowest bit names a neighbour in the same word, 63 to 62 or 64 to 65, which must
    // stay unset.
    EXPECT_FALSE(b.test(c.index ^ 1)) << c.index;
  }
}

// A nil handle (a flavour nothing declares) and any index past the end are
// never members: setting them must not touch memory beyond the two words.
TEST(Bitmap, NilAndIndicesPastTheEndAreNeverMembers) {
  // The field after lies behind the bitmap, so a stray write for index 128, which would belong to
  // a third word, shows up there.
  struct holder_t {
    bitmap_t<128> b;
    uint64_t after = 0;
  } h;
  for (uint32_t index : {128u, 200u, 0xFFFFFFFFu, 0x80000000u}) {
    h.b.set(index);
    EXPECT_FALSE(h.b.test(index)) << index;
    EXPECT_TRUE(h.b.empty()) << index;
    EXPECT_EQ(h.after, 0u) << index;
    h.b.clear(index);
  }
  h.b.set(5);
  h.b.clear(0xFFFFFFFFu);
  EXPECT_TRUE(h.b.test(5));
}

TEST(Bitmap, SetOperations) {
  struct case_t {
    bitmap_t<128> a, b;
    bool intersects;
    bitmap_t<128> united;
  } cases[] = {
      {bits({}), bits({}), false, bits({})},
      {bits({1}), bits({2}), false, bits({1, 2})},
      {bits({1, 70}), bits({70}), true, bits({1, 70})},
      {bits({63}), bits({64}), false, bits({63, 64})},
      {bits({127}), bits({0, 127}), true, bits({0, 127})},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    bitmap_t<128> u = c.a;
    u.unite(c.b);
    EXPECT_EQ(u, c.united);
  }
  // Index 3 lies in word 0 and 90 in word 1, so empty has to look at both words to answer
  // correctly after each clear.
  bitmap_t<128> b = bits({3, 90});
  b.clear(3);
  EXPECT_FALSE(b.empty());
  b.clear(90);
  EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace zarun
