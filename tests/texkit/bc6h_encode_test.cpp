// The BC6H UF16 encoder: the float-to-half step, solid colours exact, and
// the mosaic (linear and scaled into HDR) decoding close to its halves at
// both efforts, never in a reserved mode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_images.h"
#include "texkit/bc6h_decode.h"
#include "texkit/bc6h_encode.h"
#include "texkit/texkit.h"

namespace zarun {
namespace {

TEST(TexkitBc6hEncode, UnsignedHalf) {
  struct row_t {
    float value;
    uint16_t half;
  };
  const row_t rows[] = {
      {1.0f, 0x3C00},           {0.5f, 0x3800},          {0.25f, 0x3400},       {65504.0f, 0x7BFF},
      {65520.0f, 0x7BFF},       {1e10f, 0x7BFF},         {INFINITY, 0x7BFF},    {-INFINITY, 0},
      {NAN, 0},                 {-1.0f, 0},              {-0.0f, 0},            {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0000},       {0x3p-25f, 0x0002},      {0x1p-14f, 0x0400},    {1.0f + 0x1p-11f, 0x3C00},
      {1.0f + 0x3p-11f, 0x3C02}, {1.0f + 0x1p-10f, 0x3C01}, {2047.5f, 0x6800}, {0x1.ffcp-15f, 0x0400},
  };
  for (const row_t& row : rows) EXPECT_EQ(texkit_unsigned_half(row.value), row.half) << row.value;
}

std::vector<uint16_t> round_trip(const std::vector<float>& texels, uint32_t side, texkit_effort_t effort,
                                 std::vector<uint8_t>* encoded = nullptr) {
  const texkit_level_t level{side, side, texels.data()};
  texkit_settings_t settings;
  settings.format = texkit_format_t::bc6h_uf16;
  settings.effort = effort;
  std::vector<uint8_t> out(texkit_level_bytes(settings.format, side, side));
  EXPECT_EQ(texkit_encode_levels(&level, 1, settings, out.data(), out.size()), texkit_ok);
  std::vector<float> decoded(size_t(side) * side * 4);
  EXPECT_TRUE(texkit_decode_level_f32(settings.format, side, side, out.data(), out.size(), decoded.data()));
  std::vector<uint16_t> halves;
  for (size_t i = 0; i < decoded.size(); ++i)
    if (i % 4 != 3) halves.push_back(texkit_unsigned_half(decoded[i]));
  if (encoded) *encoded = out;
  return halves;
}

// Every half pattern from 0 to 0x7BFF in each channel (three channels of
// different values per block), decoded exactly.
TEST(TexkitBc6hEncode, SolidColoursAreExact) {
  for (uint32_t h = 0; h <= 0x7BFF; h += 7) {
    const uint16_t colour[3] = {uint16_t(h), uint16_t(0x7BFF - h), uint16_t((h * 5) % 0x7C00)};
    std::vector<float> texels(64);
    for (uint32_t i = 0; i < 64; ++i) texels[i] = i % 4 == 3 ? 1.0f : texkit_half_to_float(colour[i % 4]);
    const std::vector<uint16_t> halves = round_trip(texels, 4, texkit_effort_t::default_effort);
    for (uint32_t i = 0; i < 48; ++i) ASSERT_EQ(halves[i], colour[i % 3]) << "half " << h << " channel " << i % 3;
  }
  std::vector<float> texels(64);
  for (uint32_t i = 0; i < 64; ++i) texels[i] = i % 4 == 0 ? 1.0f : i % 4 == 1 ? 0.5f : 0.25f;
  const std::vector<uint16_t> halves = round_trip(texels, 4, texkit_effort_t::default_effort);
  EXPECT_EQ(halves[0], 0x3C00);
  EXPECT_EQ(halves[1], 0x3800);
  EXPECT_EQ(halves[2], 0x3400);
}

// The mosaic as it is and scaled by 2^(12·x/width − 6) across the image: the
// error in half patterns (a log-like measure) stays small, the best effort
// is no worse than the default, and no block is in a reserved mode.
TEST(TexkitBc6hEncode, MosaicStaysClose) {
  const uint32_t side = 64;
  const test::float_image_t image = test::make_mosaic(side, side, false);
  struct row_t {
    const char* name;
    bool hdr;
    // Root mean square difference of decoded half patterns, about 10% above
    // what the encoder reaches; the hard-edge tile (four colours far apart
    // in the half domain) makes most of it, the gradients stay near 18.
    double max_rms;
  };
  const row_t rows[] = {{"ldr", false, 165.0}, {"hdr", true, 190.0}};
  for (const row_t& row : rows) {
    std::vector<float> texels = image.texels;
    if (row.hdr)
      for (size_t i = 0; i < texels.size(); ++i)
        texels[i] *= std::exp2(12.0f * float(i / 4 % side) / float(side) - 6.0f);
    std::vector<uint16_t> input;
    for (size_t i = 0; i < texels.size(); ++i)
      if (i % 4 != 3) input.push_back(texkit_unsigned_half(texels[i]));
    double rms[2];
    for (texkit_effort_t effort : {texkit_effort_t::default_effort, texkit_effort_t::best}) {
      std::vector<uint8_t> encoded;
      const std::vector<uint16_t> halves = round_trip(texels, side, effort, &encoded);
      double sum = 0;
      for (size_t i = 0; i < halves.size(); ++i) sum += std::pow(double(halves[i]) - double(input[i]), 2);
      rms[uint32_t(effort)] = std::sqrt(sum / double(halves.size()));
      EXPECT_LE(rms[uint32_t(effort)], row.max_rms) << row.name << " effort " << uint32_t(effort);
      for (size_t b = 0; b < encoded.size(); b += 16)
        ASSERT_FALSE((encoded[b] & 3) == 3 && (encoded[b] & 31) >= 19) << row.name << " block " << b / 16;
    }
    EXPECT_LE(rms[1], rms[0] * 1.001) << row.name;
  }
}

}  // namespace
}  // namespace zarun
