#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "texkit/texkit.h"

namespace zarun {
namespace {

using rgb_t = std::array<uint32_t, 3>;

// Encodes one 4x4 block of a single RGBA colour (8-bit values) and decodes it.
std::vector<uint8_t> encode_solid(texkit_format_t format, const std::array<uint32_t, 4>& rgba,
                                  texkit_effort_t effort) {
  std::vector<float> texels(64);
  for (uint32_t i = 0; i < 16; ++i)
    for (uint32_t c = 0; c < 4; ++c) texels[i * 4 + c] = float(rgba[c]) / 255.0f;
  const texkit_level_t level{4, 4, texels.data()};
  texkit_settings_t settings;
  settings.format = format;
  settings.effort = effort;
  settings.thread_count = 1;
  std::vector<uint8_t> block(texkit_level_bytes(format, 4, 4));
  EXPECT_EQ(texkit_encode_levels(&level, 1, settings, block.data(), block.size()), texkit_ok);
  std::vector<uint8_t> decoded(64);
  EXPECT_TRUE(texkit_decode_block(format, block.data(), decoded.data()));
  return decoded;
}

uint32_t squared_error(const std::vector<uint8_t>& decoded, const rgb_t& colour, uint32_t channels) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < 16; ++i)
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t d = int32_t(decoded[i * 4 + c]) - int32_t(colour[c]);
      total += uint32_t(d * d);
    }
  return total;
}

// The least error any BC1 block of one index for all texels can give for a
// colour, found by decoding every endpoint pair. Each channel is decoded on
// its own (the other channels zero, so the channel's own values decide the
// block's mode), and each decoded value is classed by the palette point it
// is: an endpoint, a one-third point (four colours) or the midpoint (three
// colours). A block uses one class for all channels; within a class every
// channel can take any of its pairs, because the thirds and the midpoint are
// symmetric in the endpoints, so the optimum is the best class of summed
// per-channel optima.
uint32_t brute_force_optimum(const rgb_t& colour, bool three_colour_allowed) {
  struct channel_t {
    uint32_t shift, top;
  };
  const channel_t channels[3] = {{11, 31}, {5, 63}, {0, 31}};
  enum { endpoint, third, half, classes };
  uint32_t class_error[classes] = {0, 0, 0};
  for (uint32_t ch = 0; ch < 3; ++ch) {
    uint32_t best[classes] = {~0u, ~0u, ~0u};
    for (uint32_t a = 0; a <= channels[ch].top; ++a)
      for (uint32_t b = 0; b <= channels[ch].top; ++b) {
        const uint32_t c0 = a << channels[ch].shift, c1 = b << channels[ch].shift;
        for (uint32_t index = 0; index < 4; ++index) {
          const uint8_t block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                                    uint8_t(index * 0x55), uint8_t(index * 0x55), uint8_t(index * 0x55),
                                    uint8_t(index * 0x55)};
          uint8_t rgba[64];
          texkit_decode_block(texkit_format_t::bc1, block, rgba);
          const bool four = c0 > c1;
          const int32_t d = int32_t(rgba[ch]) - int32_t(colour[ch]);
          const uint32_t e = uint32_t(d * d);
          if (a == b) {
            // One value whatever the index and mode: with another channel
            // deciding the mode, it is available in every class.
            for (int k = 0; k < classes; ++k)
              if (e < best[k]) best[k] = e;
            continue;
          }
          int kind;
          if (index < 2)
            kind = endpoint;
          else if (four)
            kind = third;
          else if (index == 2)
            kind = half;
          else
            continue;  // transparent
          if (e < best[kind]) best[kind] = e;
        }
      }
    for (int k = 0; k < classes; ++k) class_error[k] += best[k];
  }
  uint32_t optimum = class_error[endpoint] < class_error[third] ? class_error[endpoint] : class_error[third];
  if (three_colour_allowed && class_error[half] < optimum) optimum = class_error[half];
  return optimum * 16;
}

const rgb_t solid_colours[] = {
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0},    {0, 255, 0},     {0, 0, 255},     {1, 2, 3},
    {127, 128, 129}, {33, 66, 99},  {250, 5, 128},  {14, 200, 77},   {254, 253, 1},   {100, 100, 100},
    {3, 130, 252}, {68, 34, 17},    {191, 64, 222}, {128, 128, 128}, {2, 254, 6},     {55, 155, 255},
};

TEST(TexkitSolidBlocks, Bc1ReachesBruteForceOptimum) {
  for (const rgb_t& colour : solid_colours)
    for (texkit_format_t format : {texkit_format_t::bc1, texkit_format_t::bc3}) {
      const std::vector<uint8_t> decoded =
          encode_solid(format, {colour[0], colour[1], colour[2], 255}, texkit_effort_t::default_effort);
      EXPECT_EQ(squared_error(decoded, colour, 3), brute_force_optimum(colour, format == texkit_format_t::bc1))
          << "format " << uint32_t(format) << " colour " << colour[0] << "," << colour[1] << "," << colour[2];
      for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(decoded[i * 4 + 3], 255);
    }
}

TEST(TexkitSolidBlocks, PrimariesBlackAndWhiteExact) {
  const rgb_t colours[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                           {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
  for (const rgb_t& colour : colours)
    for (texkit_format_t format : {texkit_format_t::bc1, texkit_format_t::bc3})
      EXPECT_EQ(squared_error(encode_solid(format, {colour[0], colour[1], colour[2], 255},
                                           texkit_effort_t::default_effort),
                              colour, 3),
                0u)
          << colour[0] << "," << colour[1] << "," << colour[2];
}

TEST(TexkitSolidBlocks, SingleChannelFormatsExact) {
  for (texkit_effort_t effort : {texkit_effort_t::default_effort, texkit_effort_t::best})
    for (uint32_t v = 0; v < 256; ++v) {
      const std::vector<uint8_t> bc4 = encode_solid(texkit_format_t::bc4, {v, 0, 0, 0}, effort);
      const std::vector<uint8_t> bc5 = encode_solid(texkit_format_t::bc5, {v, 255 - v, 0, 0}, effort);
      for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(bc4[i * 4], v);
        ASSERT_EQ(bc5[i * 4], v);
        ASSERT_EQ(bc5[i * 4 + 1], 255 - v);
      }
    }
}

TEST(TexkitSolidBlocks, Bc3AlphaExact) {
  for (uint32_t alpha : {0u, 128u, 255u}) {
    const std::vector<uint8_t> decoded =
        encode_solid(texkit_format_t::bc3, {40, 80, 120, alpha}, texkit_effort_t::default_effort);
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(decoded[i * 4 + 3], alpha);
  }
}

}  // namespace
}  // namespace zarun
