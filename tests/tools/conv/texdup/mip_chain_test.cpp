/*
 * Feeds small images and hand-written texels through the steps that turn RGBA bytes into a chain
 * of float levels and back to storable values, and compares the results with table rows. Bytes are
 * first decoded to linear colour or unit normals, smaller levels are then averaged from larger
 * ones, and the storage encoding comes last, rewriting the levels in place. The options passed to
 * decoding and encoding must agree, since they choose the colour space both ways. The tests share
 * no state.
 */
#include "mip_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "texkit/block_input.h"

namespace zarun::test {
namespace {

// With normal_map and linear both false, the colour bytes are taken as sRGB.
texture_convert_options_t options_of(bool normal_map, bool linear, bool nomips = false) {
  texture_convert_options_t options;
  options.normal_map = normal_map;
  options.linear = linear;
  options.nomips = nomips;
  return options;
}

// Each side halves on its own and stays at 1 once there, so the longer side sets the count: 256x64
// reaches 4x1 after six halvings, then needs 2x1 and 1x1, nine levels in all.
TEST(MipChain, LevelSizesAndCounts) {
  struct row_t {
    uint32_t width, height;
    bool nomips;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
  };
  const row_t rows[] = {
      {256, 64, false, {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
      {64, 256, false, {{64, 256}, {32, 128}, {16, 64}, {8, 32}, {4, 16}, {2, 8}, {1, 4}, {1, 2}, {1, 1}}},
      {256, 256, false, {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
      {256, 256, true, {{256, 256}}},
      {1, 1, false, {{1, 1}}},
      {2, 1, false, {{2, 1}, {1, 1}}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << (r.nomips ? " nomips" : ""));
    std::vector<uint8_t> bytes(size_t(r.width) * r.height * 4, 200);
    prepared_image_t image;
    ASSERT_TRUE(mip_chain_from_bytes(bytes.data(), r.width, r.height, options_of(false, false, r.nomips), image));
    EXPECT_EQ(mip_level_count(r.width, r.height, r.nomips), r.sizes.size());
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(image.levels.size(), r.sizes.size());
    uint32_t w = r.width, h = r.height;
    for (size_t i = 0; i < r.sizes.size(); ++i) {
      if (i > 0) w = mip_next_side(w), h = mip_next_side(h);
      EXPECT_EQ(std::make_pair(w, h), r.sizes[i]) << "level " << i;
      EXPECT_EQ(image.levels[i].size(), uint64_t(r.sizes[i].first) * r.sizes[i].second * 4) << "level " << i;
    }
  }
}

// The 256-x-4 table and the formula must give the same float for each byte;
// each byte then survives the round trip through the sRGB encoding and the
// 8-bit rounding of the output.
TEST(MipChain, SrgbBytesRoundTrip) {
  float worst = 0.0f;
  for (uint32_t b = 0; b < 256; ++b) {
    const float linear = srgb_byte_to_linear(uint8_t(b));
    EXPECT_EQ(linear, srgb_to_linear(float(b) / 255.0f)) << b;
    const float encoded = linear_to_srgb(linear);
    EXPECT_EQ(texkit_unorm8(encoded), b);
    worst = std::max(worst, std::fabs(encoded * 255.0f - float(b)));
  }
  // The error is measured in byte steps, so this bound is far below the half step that could round
  // to a neighbouring byte.
  EXPECT_LT(worst, 2.5e-5f);
}

TEST(MipChain, LevelZeroConversionByColourSpace) {
  struct row_t {
    const char* name;
    bool normal_map, linear;
    uint8_t texel[4];
    float expected[4];
    float tolerance;
  };
  // Normal bytes decode as (b - 128) / 127, so 255 gives 1, 128 gives 0 and 1 gives -1. A vector
  // that decodes to zero has no direction and becomes (0, 0, 1). Alpha is b / 255 in every row,
  // whatever the colour space. A tolerance of 0 demands the exact float.
  const row_t rows[] = {
      {"normal zero vector", true, false, {128, 128, 128, 77}, {0.0f, 0.0f, 1.0f, 77.0f / 255.0f}, 0.0f},
      {"normal +x", true, false, {255, 128, 128, 255}, {1.0f, 0.0f, 0.0f, 1.0f}, 2.5e-7f},
      {"normal -y", true, false, {128, 1, 128, 0}, {0.0f, -1.0f, 0.0f, 0.0f}, 2.5e-7f},
      {"linear", false, true, {0, 51, 255, 128}, {0.0f, 0.2f, 1.0f, 128.0f / 255.0f}, 0.0f},
      {"srgb", false, false, {0, 188, 255, 10}, {0.0f, 0.50288f, 1.0f, 10.0f / 255.0f}, 2e-5f},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    prepared_image_t image;
    ASSERT_TRUE(mip_chain_from_bytes(r.texel, 1, 1, options_of(r.normal_map, r.linear), image));
    ASSERT_EQ(image.levels.size(), 1u);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(image.levels[0][c], r.expected[c], r.tolerance) << c;
  }
}

TEST(MipChain, NormalByte128DecodesToZeroAndEncodesBack) {
  const uint8_t texel[4] = {128, 255, 128, 255};
  prepared_image_t image;
  const texture_convert_options_t options = options_of(true, false);
  ASSERT_TRUE(mip_chain_from_bytes(texel, 1, 1, options, image));
  EXPECT_LT(std::fabs(image.levels[0][0]), 2.5e-7f);
  EXPECT_LT(std::fabs(image.levels[0][2]), 2.5e-7f);
  mip_chain_storage_encode(image, options);
  EXPECT_EQ(texkit_unorm8(image.levels[0][0]), 128);
  EXPECT_EQ(texkit_unorm8(image.levels[0][1]), 255);
  EXPECT_EQ(texkit_unorm8(image.levels[0][2]), 128);
}

// The box filter's sum order and the edge rule: a 2x1 level makes its 1x1
// from the two texels of its one row counted twice.
TEST(MipChain, DownsampleMeansAndEdges) {
  struct row_t {
    uint32_t width, height;
    std::vector<float> previous;  // alpha of each texel; colour is alpha too
    std::vector<float> expected;
  };
  // In the 4x2 row the right block holds 0, 0, 0 and 1, hence 0.25. In the 3x3 row the odd last
  // column and row are dropped: only 1, 0, 0 and 1 count, and a 9 leaking in would spoil the 0.5.
  const row_t rows[] = {
      {2, 2, {0.0f, 1.0f, 0.25f, 0.75f}, {0.5f}},
      {2, 1, {0.0f, 1.0f}, {0.5f}},
      {1, 2, {0.2f, 0.6f}, {0.4f}},
      {4, 2, {1, 1, 0, 0, 1, 1, 0, 1}, {1.0f, 0.25f}},
      {3, 3, {1, 0, 9, 0, 1, 9, 9, 9, 9}, {0.5f}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height);
    std::vector<float> previous;
    for (float v : r.previous) previous.insert(previous.end(), {v, v, v, v});
    std::vector<float> level(r.expected.size() * 4);
    mipgen_downsample(level.data(), previous.data(), r.width, r.height, false);
    for (size_t i = 0; i < r.expected.size(); ++i) {
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(level[i * 4 + c], r.expected[i]) << i;
    }
  }
}

TEST(MipChain, NormalLevelsStayUnitLength) {
  // Opposite normals cancel: the level becomes (0, 0, 1); others renormalise.
  const float row[] = {1, 0, 0, 0.5f, -1, 0, 0, 0.5f, 0.6f, 0.8f, 0, 1, 0, 0, 1, 1};
  float previous[32];
  for (int i = 0; i < 32; ++i) previous[i] = row[i % 16];
  float level[8];
  mipgen_downsample(level, previous, 4, 2, true);
  EXPECT_EQ(level[0], 0.0f);
  EXPECT_EQ(level[1], 0.0f);
  EXPECT_EQ(level[2], 1.0f);
  EXPECT_EQ(level[3], 0.5f);
  const float length = std::sqrt(level[4] * level[4] + level[5] * level[5] + level[6] * level[6]);
  EXPECT_NEAR(length, 1.0f, 1e-6f);
  // The right block averages (0.6, 0.8, 0) and (0, 0, 1) to (0.3, 0.4, 0.5). Renormalising scales
  // x and z alike, so their ratio stays 0.6.
  EXPECT_NEAR(level[4] / level[6], 0.6f, 1e-6f);
  EXPECT_EQ(level[7], 1.0f);
}

TEST(MipChain, StorageEncodingLeavesLinearAndAlpha) {
  struct row_t {
    const char* name;
    bool normal_map, linear;
    float in[4];
    float expected[4];
  };
  // Only the sRGB and normal rows clamp. A normal component n is stored as (127n + 128) / 255, so
  // -2 is clamped to -1 and becomes 1 / 255, while 0 becomes 128 / 255. The small sRGB value lies
  // on the linear part of the curve: 0.001 * 12.92.
  const row_t rows[] = {
      {"linear keeps HDR values", false, true, {7.5f, -1.0f, 0.25f, 0.3f}, {7.5f, -1.0f, 0.25f, 0.3f}},
      {"srgb clamps", false, false, {2.0f, -1.0f, 0.001f, 0.3f}, {1.0f, 0.0f, 0.01292f, 0.3f}},
      {"normal clamps", true, false, {-2.0f, 1.0f, 0.0f, 0.3f}, {0.5019608f - 0.49803922f, 1.0f, 0.5019608f, 0.3f}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    prepared_image_t image;
    // The level is built by hand because decoded bytes could not supply values such as 7.5 or -2.
    image.width = image.height = 1;
    array_dyn_t<float> level;
    for (float v : r.in) level.append(v);
    image.levels.append_move(std::move(level));
    mip_chain_storage_encode(image, options_of(r.normal_map, r.linear));
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(image.levels[0][c], r.expected[c]) << c;
  }
}

}  // namespace
}  // namespace zarun::test
