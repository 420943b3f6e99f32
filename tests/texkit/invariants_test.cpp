#include <gtest/gtest.h>

#include <vector>

#include "test_images.h"
#include "texkit/image_metrics.h"
#include "texkit/texkit.h"

namespace zarun {
namespace {

uint32_t endpoint(const uint8_t* block, uint32_t which) { return block[which * 2] | uint32_t(block[which * 2 + 1]) << 8; }

uint32_t index_bits(const uint8_t* block) {
  return block[4] | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
}

// BC1 without transparency: a three-colour block (c0 <= c1) never uses
// index 3, so no texel decodes transparent. BC3's colour half: c0 > c1, or
// c0 == c1 with every index 0, so it decodes the same under either rule.
TEST(TexkitInvariants, ColourBlockModes) {
  const std::vector<test::float_image_t> chain = test::make_chain(test::make_mosaic(96, 64));
  for (texkit_effort_t effort : {texkit_effort_t::default_effort, texkit_effort_t::best}) {
    for (texkit_format_t format : {texkit_format_t::bc1, texkit_format_t::bc3}) {
      texkit_settings_t settings;
      settings.format = format;
      settings.effort = effort;
      const std::vector<uint8_t> out = test::encode_chain(chain, settings);
      ASSERT_FALSE(out.empty());
      const uint32_t block_bytes = format == texkit_format_t::bc1 ? 8 : 16;
      uint32_t three_colour_blocks = 0;
      for (size_t offset = 0; offset < out.size(); offset += block_bytes) {
        const uint8_t* colour = out.data() + offset + (block_bytes - 8);
        const uint32_t c0 = endpoint(colour, 0), c1 = endpoint(colour, 1), bits = index_bits(colour);
        if (format == texkit_format_t::bc1) {
          if (c0 <= c1) {
            ++three_colour_blocks;
            for (uint32_t i = 0; i < 16; ++i) ASSERT_NE((bits >> (2 * i)) & 3, 3u) << "block at " << offset;
          }
        } else {
          ASSERT_TRUE(c0 > c1 || (c0 == c1 && bits == 0)) << "block at " << offset;
        }
      }
      if (format == texkit_format_t::bc1) {
        EXPECT_GT(three_colour_blocks, 0u);  // the mode is exercised
      }
    }
  }
}

// With the alpha threshold, texels below it decode transparent and every
// other texel opaque.
TEST(TexkitInvariants, Bc1AlphaThreshold) {
  const test::float_image_t image = test::make_mosaic(32, 32);
  texkit_settings_t settings;
  settings.format = texkit_format_t::bc1;
  settings.bc1_alpha_allowed = true;
  settings.bc1_alpha_threshold = 0.5f;
  const std::vector<uint8_t> out = test::encode_chain({image}, settings);
  ASSERT_FALSE(out.empty());
  std::vector<uint8_t> decoded(32 * 32 * 4);
  ASSERT_TRUE(texkit_decode_level_rgba8(texkit_format_t::bc1, 32, 32, out.data(), out.size(), decoded.data()));
  uint32_t transparent = 0;
  for (uint32_t i = 0; i < 32 * 32; ++i) {
    const bool below = uint32_t(image.texels[i * 4 + 3] * 255.0f + 0.5f) < 128;
    ASSERT_EQ(decoded[i * 4 + 3], below ? 0 : 255) << "texel " << i;
    transparent += below;
  }
  EXPECT_GT(transparent, 0u);
  EXPECT_LT(transparent, 32u * 32u);
}

// The encoders' error over the mosaic stays where a working encoder lands;
// a wrong index order, a swapped channel or a broken refinement falls far
// below these bounds.
TEST(TexkitInvariants, QualityFloor) {
  const test::float_image_t image = test::make_mosaic(64, 64, false);
  std::vector<uint8_t> input(64 * 64 * 4);
  for (size_t i = 0; i < input.size(); ++i) {
    const float v = image.texels[i];
    input[i] = uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : uint32_t(v * 255.0f + 0.5f));
  }
  struct row_t {
    texkit_format_t format;
    uint32_t channels;
    double min_psnr;
  };
  const row_t rows[] = {
      {texkit_format_t::bc1, 0x7, 22.0},
      {texkit_format_t::bc3, 0xF, 23.0},
      {texkit_format_t::bc4, 0x1, 55.0},
      {texkit_format_t::bc5, 0x3, 58.0},
  };
  for (const row_t& row : rows) {
    texkit_settings_t settings;
    settings.format = row.format;
    const std::vector<uint8_t> out = test::encode_chain({image}, settings);
    std::vector<uint8_t> decoded(64 * 64 * 4);
    ASSERT_TRUE(texkit_decode_level_rgba8(row.format, 64, 64, out.data(), out.size(), decoded.data()));
    const texkit_error_t error = texkit_compare_rgba8(input.data(), decoded.data(), 64 * 64, row.channels);
    EXPECT_GE(error.psnr, row.min_psnr) << "format " << uint32_t(row.format);
  }
}

}  // namespace
}  // namespace zarun
