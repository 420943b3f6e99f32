// The BC7 encoder: modes only from the mask, solid colours exact where the
// allowed modes reach them, and every mode on its own decoding the mosaic
// close to its input (a fault in one mode's fields, anchors, p-bits or
// rotations shows as a collapse of that mode's row).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "test_images.h"
#include "texkit/image_metrics.h"
#include "texkit/texkit.h"

namespace zarun {
namespace {

using rgba_t = std::array<uint32_t, 4>;

uint32_t block_mode(const uint8_t* block) {
  uint32_t mode = 0;
  while (mode < 8 && !((block[0] >> mode) & 1)) ++mode;
  return mode;
}

std::vector<uint8_t> encode_image(const test::float_image_t& image, uint32_t mask, texkit_effort_t effort) {
  texkit_settings_t settings;
  settings.format = texkit_format_t::bc7;
  settings.bc7_mode_mask = mask;
  settings.effort = effort;
  return test::encode_chain({image}, settings);
}

std::vector<uint8_t> to_bytes(const test::float_image_t& image) {
  std::vector<uint8_t> bytes(image.texels.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const float v = image.texels[i];
    bytes[i] = uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : uint32_t(v * 255.0f + 0.5f));
  }
  return bytes;
}

// Decoded single colour of a 4x4 image of `colour`.
std::vector<uint8_t> round_trip_solid(const rgba_t& colour, uint32_t mask, texkit_effort_t effort) {
  test::float_image_t image{4, 4, std::vector<float>(64)};
  for (uint32_t i = 0; i < 64; ++i) image.texels[i] = float(colour[i % 4]) / 255.0f;
  const std::vector<uint8_t> block = encode_image(image, mask, effort);
  EXPECT_EQ(block.size(), 16u);
  EXPECT_NE((mask >> block_mode(block.data())) & 1, 0u) << "mode " << block_mode(block.data());
  std::vector<uint8_t> decoded(64);
  EXPECT_TRUE(texkit_decode_block(texkit_format_t::bc7, block.data(), decoded.data()));
  return decoded;
}

TEST(TexkitBc7Encode, SolidColoursUnderModes0To5AreExact) {
  for (texkit_effort_t effort : {texkit_effort_t::default_effort, texkit_effort_t::best})
    for (uint32_t v = 0; v < 256; ++v)
      for (uint32_t alpha : {255u, v, 255u - v}) {
        const rgba_t colour{v, 255 - v, (v * 7) % 256, alpha};
        const std::vector<uint8_t> decoded = round_trip_solid(colour, 0x3F, effort);
        for (uint32_t i = 0; i < 64; ++i)
          ASSERT_EQ(decoded[i], colour[i % 4]) << "value " << v << " alpha " << alpha << " channel " << i % 4;
      }
}

TEST(TexkitBc7Encode, SolidPrimariesUnderModes0To3AreExact) {
  const rgba_t colours[] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255},   {0, 255, 0, 255},
                            {0, 0, 255, 255},   {255, 255, 0, 255},   {0, 255, 255, 255}, {255, 0, 255, 255}};
  for (const rgba_t& colour : colours) {
    const std::vector<uint8_t> decoded = round_trip_solid(colour, 0x0F, texkit_effort_t::default_effort);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(decoded[i], colour[i % 4]) << colour[0] << "," << colour[1] << "," << colour[2];
  }
}

// One colour under varying alpha (a cut-out edge, a fade): the colour group
// is fitted like a solid colour, so mode 5 keeps it exactly (its 7-bit
// endpoints reach every 8-bit value at weight 21) whatever the alpha does.
// (With mode 4 allowed too, a colour one step off can win for the finer
// alpha of its 3-bit indices: a lower error over the four channels.)
TEST(TexkitBc7Encode, OneColourUnderVaryingAlphaStaysExact) {
  struct row_t {
    const char* alpha_name;
    uint32_t (*alpha)(uint32_t texel);
  };
  const row_t rows[] = {
      {"ramp", [](uint32_t t) { return t * 17; }},
      {"cut-out", [](uint32_t t) { return (t + t / 4) % 2 ? 255u : 0u; }},
      {"two steps", [](uint32_t t) { return t < 8 ? 200u : 90u; }},
  };
  for (const row_t& row : rows)
    for (texkit_effort_t effort : {texkit_effort_t::default_effort, texkit_effort_t::best})
      for (uint32_t v = 0; v < 256; ++v) {
        const rgba_t colour{v, 255 - v, (v * 7) % 256, 0};
        test::float_image_t image{4, 4, std::vector<float>(64)};
        for (uint32_t i = 0; i < 64; ++i)
          image.texels[i] = float(i % 4 == 3 ? row.alpha(i / 4) : colour[i % 4]) / 255.0f;
        const std::vector<uint8_t> block = encode_image(image, 0x20, effort);
        ASSERT_EQ(block.size(), 16u);
        ASSERT_EQ(block_mode(block.data()), 5u) << row.alpha_name << " value " << v;
        uint8_t decoded[64];
        ASSERT_TRUE(texkit_decode_block(texkit_format_t::bc7, block.data(), decoded));
        for (uint32_t i = 0; i < 64; ++i) {
          if (i % 4 == 3) continue;
          ASSERT_EQ(decoded[i], colour[i % 4])
              << row.alpha_name << " value " << v << " texel " << i / 4 << " channel " << i % 4;
        }
      }
}

// Each mode alone, and the two masks the converters use, over the mosaic
// with its varying alpha: every block's mode lies in the mask, blocks with
// alpha below 255 use modes 4 or 5 whenever the mask has one, and the
// decoded image stays near the input (the PSNR floors sit 2 dB under what
// the encoder reaches, over the channels the mask's modes store; the mosaic's
// hard-edge tile, four colours off any line, keeps them low).
TEST(TexkitBc7Encode, ModeMasks) {
  const test::float_image_t image = test::make_mosaic(64, 64, false);
  const std::vector<uint8_t> input = to_bytes(image);
  struct row_t {
    uint32_t mask;
    uint32_t channels;  // compared channels: modes 0-3 store no alpha
    double min_psnr;
  };
  const row_t rows[] = {
      {0x01, 0x7, 27.0}, {0x02, 0x7, 29.0}, {0x04, 0x7, 31.0}, {0x08, 0x7, 29.0}, {0x10, 0xF, 32.0},
      {0x20, 0xF, 33.0}, {0x0F, 0x7, 34.0}, {0x3F, 0xF, 33.0}, {0x30, 0xF, 33.0},
  };
  for (const row_t& row : rows)
    for (texkit_effort_t effort : {texkit_effort_t::default_effort, texkit_effort_t::best}) {
      const std::vector<uint8_t> out = encode_image(image, row.mask, effort);
      ASSERT_EQ(out.size(), 16u * 16 * 16);
      for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t mode = block_mode(&out[b * 16]);
        ASSERT_NE((row.mask >> mode) & 1, 0u) << "mask " << row.mask << " block " << b << " mode " << mode;
        bool opaque = true;
        for (uint32_t t = 0; t < 16; ++t)
          opaque &= input[((b / 16 * 4 + t / 4) * 64 + b % 16 * 4 + t % 4) * 4 + 3] == 255;
        if (!opaque && (row.mask & 0x30)) {
          ASSERT_GE(mode, 4u) << "mask " << row.mask << " block " << b;
        }
      }
      std::vector<uint8_t> decoded(64 * 64 * 4);
      ASSERT_TRUE(texkit_decode_level_rgba8(texkit_format_t::bc7, 64, 64, out.data(), out.size(), decoded.data()));
      const texkit_error_t error = texkit_compare_rgba8(input.data(), decoded.data(), 64 * 64, row.channels);
      EXPECT_GE(error.psnr, row.min_psnr) << "mask " << row.mask << " effort " << uint32_t(effort);
    }
}

}  // namespace
}  // namespace zarun
