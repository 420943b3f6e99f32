#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "texkit/texkit.h"

namespace zarun {
namespace {

using rgba_t = std::array<uint8_t, 4>;

// Blocks whose 16 texels decode to one colour.
TEST(TexkitBlockDecode, KnownAnswers) {
  struct row_t {
    texkit_format_t format;
    std::vector<uint8_t> block;
    rgba_t texel;
  };
  const row_t rows[] = {
      {texkit_format_t::bc1, {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00}, {255, 0, 0, 255}},
      {texkit_format_t::bc1, {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55}, {0, 0, 255, 255}},
      {texkit_format_t::bc1, {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}, {170, 0, 85, 255}},
      {texkit_format_t::bc1, {0x00, 0xF8, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {85, 0, 170, 255}},
      // c0 < c1: three colours; index 2 is the rounded midpoint, index 3 transparent black.
      {texkit_format_t::bc1, {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}},
      {texkit_format_t::bc1, {0x1F, 0x00, 0x00, 0xF8, 0xAA, 0xAA, 0xAA, 0xAA}, {128, 0, 128, 255}},
      // Green widened from 6 bits: 0x07E0 is full green.
      {texkit_format_t::bc1, {0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0, 255, 0, 255}},
      // BC3 colour half always uses four colours: c0 < c1 index 3 is opaque.
      {texkit_format_t::bc3,
       {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
       {170, 0, 85, 255}},
      // BC4 eight values: index 2 = (6·a0 + 1·a1 + 3) / 7.
      {texkit_format_t::bc4, {200, 10, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49}, {173, 0, 0, 255}},
      // BC4 six values: index 2 = (4·a0 + 1·a1 + 2) / 5, index 6 = 0, index 7 = 255.
      {texkit_format_t::bc4, {10, 200, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49}, {48, 0, 0, 255}},
      {texkit_format_t::bc4, {10, 200, 0xB6, 0x6D, 0xDB, 0xB6, 0x6D, 0xDB}, {0, 0, 0, 255}},
      {texkit_format_t::bc4, {10, 200, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {255, 0, 0, 255}},
      {texkit_format_t::bc5, {7, 7, 0, 0, 0, 0, 0, 0, 250, 250, 0, 0, 0, 0, 0, 0}, {7, 250, 0, 255}},
  };
  for (const row_t& row : rows) {
    uint8_t rgba[64];
    ASSERT_TRUE(texkit_decode_block(row.format, row.block.data(), rgba));
    for (uint32_t i = 0; i < 16; ++i)
      ASSERT_EQ((rgba_t{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]}), row.texel)
          << "format " << uint32_t(row.format) << " row with index byte " << int(row.block[row.block.size() - 1]);
  }
}

// Texel positions: index i of the block is texel (i % 4, i / 4), and a
// partial block keeps only the texels inside the level.
TEST(TexkitBlockDecode, TexelOrderAndPartialBlocks) {
  // c0 red, c1 blue; indices 0,1,2,3 in the first row, then all 1.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x55, 0x55, 0x55};
  uint8_t rgba[3 * 2 * 4];
  ASSERT_TRUE(texkit_decode_level_rgba8(texkit_format_t::bc1, 3, 2, block, 8, rgba));
  const rgba_t expected[6] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255},
                              {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ((rgba_t{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]}), expected[i]) << i;
  EXPECT_FALSE(texkit_decode_level_rgba8(texkit_format_t::bc1, 5, 2, block, 8, rgba));  // needs two blocks
}

TEST(TexkitBlockDecode, TexelFormats) {
  struct row_t {
    texkit_format_t format;
    std::vector<uint8_t> bytes;
    std::array<float, 4> texel;
  };
  const row_t rows[] = {
      {texkit_format_t::b8g8r8a8, {0x00, 0x80, 0xFF, 0x40}, {1.0f, 128 / 255.0f, 0.0f, 64 / 255.0f}},
      {texkit_format_t::b8g8r8x8, {0x00, 0x80, 0xFF, 0x40}, {1.0f, 128 / 255.0f, 0.0f, 1.0f}},
      {texkit_format_t::r8, {0x80}, {128 / 255.0f, 0, 0, 1}},
      {texkit_format_t::r9g9b9e5, {0x00, 0x01, 0x01, 0x81}, {1.0f, 0.5f, 0.25f, 1}},
      {texkit_format_t::r16g16, {0xFF, 0xFF, 0x00, 0x00}, {1.0f, 0.0f, 0, 1}},
  };
  for (const row_t& row : rows) {
    float rgba[4];
    ASSERT_TRUE(texkit_decode_level_f32(row.format, 1, 1, row.bytes.data(), row.bytes.size(), rgba));
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(rgba[c], row.texel[c]) << uint32_t(row.format) << " channel " << c;
  }
  // BC6H holds half floats: the 8-bit variant refuses it.
  uint8_t bytes[4];
  const uint8_t block[16] = {};
  EXPECT_FALSE(texkit_decode_level_rgba8(texkit_format_t::bc6h_uf16, 1, 1, block, 16, bytes));
}

}  // namespace
}  // namespace zarun
