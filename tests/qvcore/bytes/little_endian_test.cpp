/*
 * Checks that the little-endian helpers put the lowest byte first, whatever the width or position
 * of the value. The fixed-width loads and stores are run against the same byte pattern in both
 * directions, so a store must reproduce exactly what the load read. The load of variable width is
 * then taken through 0 to 8 bytes, and the last test reads from the middle of a buffer.
 */
#include "qvcore/bytes/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zarun {
namespace {

TEST(LittleEndian, LoadsAndStoresEachWidth) {
  // The lowest byte first; high bits set catch sign extension and a byte in
  // the wrong place.
  const uint8_t bytes[8] = {0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07, 0xF8};
  struct case_t {
    uint32_t width;
    uint64_t value;
  } cases[] = {
      {2, 0x8201u},
      {4, 0x84038201u},
      {8, 0xF807860584038201ull},
  };
  for (const case_t& c : cases) {
    // One byte longer than the widest store, so that even the 8-byte case has a 0xEE behind it to
    // show an overrun.
    uint8_t stored[9];
    std::memset(stored, 0xEE, sizeof stored);
    switch (c.width) {
      case 2:
        EXPECT_EQ(load_le16(bytes), c.value);
        store_le16(stored, static_cast<uint16_t>(c.value));
        break;
      case 4:
        EXPECT_EQ(load_le32(bytes), c.value);
        store_le32(stored, static_cast<uint32_t>(c.value));
        break;
      default:
        EXPECT_EQ(load_le64(bytes), c.value);
        store_le64(stored, c.value);
        break;
    }
    EXPECT_EQ(std::memcmp(stored, bytes, c.width), 0) << c.width;
    EXPECT_EQ(stored[c.width], 0xEE) << "a store of " << c.width << " bytes writes no more";
  }
}

TEST(LittleEndian, LoadsAnyWidthUpToEight) {
  // The ninth byte lies beyond the widest load and would appear in the result if it were read. The
  // expected values are indexed by width, and width 0 reads nothing and gives 0.
  const uint8_t bytes[9] = {0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07, 0xF8, 0xEE};
  const uint64_t expected[] = {0x0u,
                               0x01u,
                               0x8201u,
                               0x038201u,
                               0x84038201u,
                               0x0584038201ull,
                               0x860584038201ull,
                               0x07860584038201ull,
                               0xF807860584038201ull};
  for (uint32_t width = 0; width <= 8; ++width) EXPECT_EQ(load_le(bytes, width), expected[width]) << width;
}

TEST(LittleEndian, LoadsAtAnyOffset) {
  // A byte array promises no alignment for wider types. From offset 2 the bytes 78 56 34 12 give
  // 0x12345678, and from offset 1 the bytes BB 78 give 0x78BB.
  const uint8_t bytes[7] = {0xAA, 0xBB, 0x78, 0x56, 0x34, 0x12, 0xCC};
  EXPECT_EQ(load_le32(bytes + 2), 0x12345678u);
  EXPECT_EQ(load_le16(bytes + 1), 0x78BBu);
}

}  // namespace
}  // namespace zarun
