// The compiled geometry's records and section offsets.

#include "zgo_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

// The tables sit in file order behind a 112-byte header: bones of 200 bytes, parts of 24, locators
// of 44, pieces of 100, then the pool, the vertices and the indices. Each offset is the end of the
// section before it, so a change to one record size moves the offsets that follow.
TEST(ZgoLayout, SectionOffsetsFollowTheCounts) {
  zgo_header_t h;
  h.bone_count = 2;
  h.part_count = 3;
  h.locator_count = 1;
  h.piece_count = 2;
  zgo_sections_t sections;
  sections.pool_bytes = 5;
  sections.vertex_bytes = 72;
  sections.index_bytes = 12;
  ASSERT_TRUE(zgo_header_set_offsets(h, sections, "g.wgm"));
  // 112 + 2 * 200 = 512 for the parts, + 3 * 24 = 584 for the locators, + 44 = 628 for the pieces,
  // + 2 * 100 = 828 for the pool.
  const uint32_t pool = 112 + 400 + 72 + 44 + 200;
  const std::vector<uint32_t> got = {h.bone_offset, h.part_offset, h.locator_offset, h.piece_offset, h.pool_offset,
                                     h.pool_size,   h.vertex_offset, h.vertex_size, h.index_offset, h.index_size};
  // The 5 pool bytes are rounded up to 8, and the rounded size is what the header stores. The
  // vertices therefore start at 836 and the indices at 836 + 72 = 908.
  EXPECT_EQ(got, (std::vector<uint32_t>{112, 512, 584, 628, pool, 8, pool + 8, 72, pool + 80, 12}));
}

// Sections that would pass 4 GiB are refused before any offset wraps.
TEST(ZgoLayout, AFilePast4GiBIsRefused) {
  struct case_t {
    const char* name;
    // The 100000000 locators reach 112 + 24 + 44 * 100000000 = 4400000136. The message names the
    // first section that ends too far, with its end as an unwrapped 64-bit number.
    uint32_t locators;
    uint64_t vertex_bytes;
    // The limit is on a section's end: 0xFFFFFFFF still fits in 32 bits and is accepted, while one
    // more index byte gives 4294967296 and is refused.
    uint64_t index_bytes;
    std::string error;  // empty: accepted
  } cases[] = {
      {"locator table", 100000000u, 0, 0,
       "[wgm2zgo] g.wgm: the compiled geometry is too large: its locator table would end at byte 4400000136 (32-bit "
       "offsets reach 4 GiB)"},
      {"vertex data", 0, 0xFFFFFFFFull, 0,
       "[wgm2zgo] g.wgm: the compiled geometry is too large: its vertex data would end at byte 4294967443 (32-bit "
       "offsets reach 4 GiB)"},
      {"index data ends at the last byte", 0, 0xFFFFFFFFull - 148 - 4, 4, ""},
      {"index data one byte further", 0, 0xFFFFFFFFull - 148 - 4, 5,
       "[wgm2zgo] g.wgm: the compiled geometry is too large: its index data would end at byte 4294967296 (32-bit "
       "offsets reach 4 GiB)"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    test::message_capture_t capture;
    zgo_header_t h;
    h.part_count = 1;
    h.locator_count = c.locators;
    h.piece_count = 0;
    zgo_sections_t sections;
    sections.vertex_bytes = c.vertex_bytes;
    sections.index_bytes = c.index_bytes;
    // 112 + 24 + 12 bytes of pool (rounded from 10) = 148 before the vertices.
    sections.pool_bytes = 10;
    const bool ok = zgo_header_set_offsets(h, sections, "g.wgm");
    EXPECT_EQ(ok, c.error.empty());
    std::vector<std::string> texts;
    for (const auto& m : capture.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
}

TEST(ZgoLayout, RecordWritersFillTheirSizes) {
  zgo_piece_t piece;
  piece.index_count = 1;
  piece.bone_weights = 0xAABBCCDDu;
  piece.index_offset = 0x11223344u;
  // One spare byte filled with 0xEE follows each record, so a writer that runs past its size shows
  // up. The multi-byte fields are little-endian: the low byte 0xDD of the weights comes first, at
  // 92.
  std::vector<uint8_t> bytes(zgo_piece_size + 1, 0xEE);
  zgo_write_piece(bytes.data(), piece);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[92], 0xDD);
  EXPECT_EQ(bytes[96], 0x44);
  EXPECT_EQ(bytes[99], 0x11);
  EXPECT_EQ(bytes[zgo_piece_size], 0xEE);

  zgo_bone_data_t bone;
  bone.parent = 7;
  bone.determinant_sign = -1.0f;
  std::vector<uint8_t> bone_bytes(zgo_bone_size + 1, 0xEE);
  zgo_write_bone(bone_bytes.data(), bone);
  EXPECT_EQ(bone_bytes[195], 0xBF);  // -1.0f's top byte
  EXPECT_EQ(bone_bytes[196], 7);
  EXPECT_EQ(bone_bytes[197] | bone_bytes[198] | bone_bytes[199], 0);
  EXPECT_EQ(bone_bytes[zgo_bone_size], 0xEE);

  zgo_locator_t locator;
  locator.hookup = -1;
  std::vector<uint8_t> locator_bytes(zgo_locator_size + 1, 0xEE);
  zgo_write_locator(locator_bytes.data(), locator);
  // The hookup of -1 fills bytes 40 to 43 with ones. ANDing the first and last gives 0xFF only if
  // both are 0xFF.
  EXPECT_EQ(locator_bytes[40] & locator_bytes[43], 0xFF);
  EXPECT_EQ(locator_bytes[zgo_locator_size], 0xEE);
}

}  // namespace
}  // namespace zarun
