/*
 * Checks the size and code arithmetic that callers rely on before encoding: DXGI codes in both
 * directions, bytes per level, and bytes per chain with its refusals. The last test carries the
 * same sizes into the encoder, where an output buffer one byte too small must give an error code.
 * Expected values are literals worked out by hand, not derived from the table under test.
 */
#include "texkit/format_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "texkit/texkit.h"

namespace zarun {
namespace {

TEST(TexkitFormatTable, DxgiCodes) {
  struct row_t {
    texkit_format_t format;
    uint32_t unorm, srgb;
  };
  // Formats without an sRGB variant repeat their code in both columns, so looking up the sRGB code
  // must lead back to the format in either case.
  const row_t rows[] = {
      {texkit_format_t::bc1, 71, 72},      {texkit_format_t::bc3, 77, 78},
      {texkit_format_t::bc4, 80, 80},      {texkit_format_t::bc5, 83, 83},
      {texkit_format_t::b8g8r8a8, 87, 91}, {texkit_format_t::b8g8r8x8, 88, 93},
      {texkit_format_t::r8, 61, 61},       {texkit_format_t::r9g9b9e5, 67, 67},
  };
  for (const row_t& row : rows) {
    const texkit_format_info_t& info = texkit_format_info(row.format);
    EXPECT_EQ(info.dxgi_unorm, row.unorm) << uint32_t(row.format);
    EXPECT_EQ(info.dxgi_srgb, row.srgb) << uint32_t(row.format);
    texkit_format_t back;
    ASSERT_TRUE(texkit_format_from_dxgi(row.srgb, back));
    EXPECT_EQ(back, row.format);
  }
}

// Bytes of a whole chain from side down to 1x1.
uint64_t square_chain_bytes(texkit_format_t format, uint32_t side, uint32_t& levels) {
  uint64_t total = 0;
  levels = 0;
  // The side must be at least 1: from 0 the halving never reaches 1 and the loop would not end.
  // Odd sides round down, so 5 gives 5, 2, 1.
  for (uint32_t s = side;; s /= 2) {
    total += texkit_level_bytes(format, s, s);
    ++levels;
    if (s == 1) break;
  }
  return total;
}

TEST(TexkitFormatTable, LevelBytes) {
  // Partial blocks count as whole ones: 2x8 is 1 by 2 blocks of 8 bytes, and 5x1 is 2 by 1 blocks
  // of 16. An empty side gives 0 instead of being rounded up to a block.
  EXPECT_EQ(texkit_level_bytes(texkit_format_t::bc1, 2, 8), 16u);
  EXPECT_EQ(texkit_level_bytes(texkit_format_t::bc3, 5, 1), 32u);
  EXPECT_EQ(texkit_level_bytes(texkit_format_t::bc1, 0, 8), 0u);
  struct row_t {
    texkit_format_t format;
    uint64_t chain_bytes;
  };
  // 256² chain: 9 levels, 5463 blocks, 87381 texels.
  const row_t rows[] = {
      {texkit_format_t::bc1, 43704},       {texkit_format_t::bc4, 43704},      {texkit_format_t::bc3, 87408},
      {texkit_format_t::bc5, 87408},       {texkit_format_t::b8g8r8a8, 349524}, {texkit_format_t::b8g8r8x8, 349524},
      {texkit_format_t::r9g9b9e5, 349524}, {texkit_format_t::r8, 87381},
  };
  for (const row_t& row : rows) {
    uint32_t levels = 0;
    EXPECT_EQ(square_chain_bytes(row.format, 256, levels), row.chain_bytes) << uint32_t(row.format);
    EXPECT_EQ(levels, 9u);
  }
}

TEST(TexkitFormatTable, ChainValidation) {
  std::vector<float> texels(16 * 16 * 4, 0.5f);
  const float* t = texels.data();
  struct row_t {
    std::vector<texkit_level_t> levels;
    uint64_t bytes;  // 0: refused
  };
  // Each side halves rounding down but stays at least 1, so 8x2 runs 4x1, 2x1, 1x1 and 3x3 goes
  // straight to 1x1. One bad level makes the whole result 0, not the sum of the good levels before
  // it.
  const row_t rows[] = {
      {{{8, 2, t}, {4, 1, t}, {2, 1, t}, {1, 1, t}}, 16 + 8 + 8 + 8},
      {{{3, 3, t}, {1, 1, t}}, 16},
      {{{8, 2, t}, {4, 2, t}}, 0},   // the height did not halve
      {{{1, 1, t}, {1, 1, t}}, 0},   // past 1x1
      {{{0, 4, t}}, 0},
      {{{4, 4, nullptr}}, 0},
  };
  for (const row_t& row : rows)
    EXPECT_EQ(texkit_chain_bytes(texkit_format_t::bc1, row.levels.data(), uint32_t(row.levels.size())), row.bytes)
        << row.levels[0].width << "x" << row.levels[0].height;
}

TEST(TexkitFormatTable, EncodeResultCodes) {
  std::vector<float> texels(4 * 4 * 4, 0.5f);
  const texkit_level_t level{4, 4, texels.data()};
  std::vector<uint8_t> out(64);
  struct row_t {
    texkit_format_t format;
    uint64_t out_size;
    int result;
  };
  // These sizes are what the encoder is told; the real buffer always has 64 bytes. The r16g16 row
  // offers the full 4 * 4 * 4 = 64 bytes, so its error can only be about the format.
  const row_t rows[] = {
      {texkit_format_t::bc1, 8, texkit_ok},
      {texkit_format_t::bc1, 7, texkit_error_bad_chain},
      {texkit_format_t::bc7, 16, texkit_ok},
      {texkit_format_t::bc7, 15, texkit_error_bad_chain},
      {texkit_format_t::bc6h_uf16, 16, texkit_ok},
      {texkit_format_t::r16g16, 64, texkit_error_format_not_built},
  };
  for (const row_t& row : rows) {
    texkit_settings_t settings;
    settings.format = row.format;
    settings.thread_count = 1;
    EXPECT_EQ(texkit_encode_levels(&level, 1, settings, out.data(), row.out_size), row.result)
        << uint32_t(row.format);
  }
}

}  // namespace
}  // namespace zarun
