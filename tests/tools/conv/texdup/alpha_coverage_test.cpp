/*
 * Checks how the mip alpha passes turn level-0 alpha into cut-out levels. Most tests build a chain
 * from raw alpha bytes, let a distribute or pyramid pass rewrite image.levels in place, and read
 * the alphas back level by level. The pyramid pass also takes a seed made from the texture path,
 * so the generator and the seed are pinned to exact values here as well. The rounding step behind
 * block totals is called directly on plain coverage arrays.
 */
#include "alpha_coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "level_alphas.h"
#include "mip_chain.h"

namespace zarun::test {
namespace {

mipgen_command_t alpha_command(uint32_t kind, uint32_t method) {
  mipgen_command_t command;
  command.kind = kind;
  command.parameter = method;
  return command;
}

// A linear chain built from level-0 alphas (colour grey), side x side.
prepared_image_t alpha_chain(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& alpha) {
  std::vector<uint8_t> bytes;
  // Texels go in row by row as R, G, B, A, so alpha(x, y) lands at byte (y * width + x) * 4 + 3.
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) bytes.insert(bytes.end(), {100, 100, 100, alpha(x, y)});
  }
  texture_convert_options_t options;
  options.linear = 1;
  prepared_image_t image;
  EXPECT_TRUE(mip_chain_from_bytes(bytes.data(), width, height, options, image));
  return image;
}

TEST(AlphaCoverage, Thresholds) {
  EXPECT_EQ(alpha_coverage_threshold(texobj_mipgen_alpha), 1.0f);
  // 0.1254902 is 32/255, whereas plain alpha counts a texel only at full opacity.
  EXPECT_EQ(alpha_coverage_threshold(texobj_mipgen_alphaspec), 0.1254902f);
}

TEST(AlphaCoverage, GeneratorDraws) {
  struct row_t {
    uint32_t seed;
    uint32_t draws[3];
  };
  const row_t rows[] = {
      {0, {0xC93A6B89u, 0x1E946B70u, 0x0D051EF8u}},
      {pyramid_seed("/tex/leaves.tga"), {0xF88856EFu, 0xEEF9ACC8u, 0xD61778D8u}},
  };
  // The seed takes the path's first bytes with the lowest first: "/tex" is 2F 74 65 78, giving
  // 0x7865742F. A path of two characters leaves the upper half zero.
  EXPECT_EQ(pyramid_seed("/tex"), 0x7865742Fu);
  EXPECT_EQ(pyramid_seed("ab"), 0x6261u);
  EXPECT_EQ(coverage_generator_t(0).x, 0x2E35D5FFu);
  for (const row_t& r : rows) {
    // One generator serves the whole row, because each draw depends on the state left by the one
    // before.
    coverage_generator_t generator(r.seed);
    for (uint32_t expected : r.draws) EXPECT_EQ(generator.draw(), expected) << std::hex << r.seed;
  }
}

// Uniform cut-outs keep their alpha on every level, whatever the method.
TEST(AlphaCoverage, UniformImagesStayUniform) {
  struct row_t {
    const char* name;
    uint32_t kind, method;
    uint8_t alpha;
    float expected;
  };
  const row_t rows[] = {
      {"distribute opaque", 0, 0, 255, 1.0f},     {"distribute transparent", 0, 0, 0, 0.0f},
      {"pyramid opaque", 0, 1, 255, 1.0f},        {"pyramid transparent", 0, 1, 0, 0.0f},
      {"alphaspec distribute opaque", 1, 0, 255, 1.0f}, {"alphaspec pyramid transparent", 1, 1, 0, 0.0f},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // The uneven sizes reach a side of 1 early: 16x4 goes through 8x2 and 4x1 before 1x1, so
    // blocks with only one row or column are covered too.
    for (auto [w, h] : {std::pair{16u, 16u}, std::pair{16u, 4u}, std::pair{2u, 8u}}) {
      prepared_image_t image = alpha_chain(w, h, [&](uint32_t, uint32_t) { return r.alpha; });
      if (r.method == texobj_alpha_distribute) {
        mipgen_alpha_distribute(image.levels, alpha_command(r.kind, r.method), w, h);
      } else {
        mipgen_alpha_pyramid(image.levels, alpha_command(r.kind, r.method), w, h, 0);
      }
      for (uint64_t i = 0; i < image.levels.size(); ++i) {
        for (float a : level_alphas(image, i)) ASSERT_EQ(a, r.expected) << w << "x" << h << " level " << i;
      }
    }
  }
}

TEST(AlphaCoverage, PyramidCheckerboard) {
  // Texels with an even x + y are opaque, so each 2x2 block is exactly half covered.
  prepared_image_t image = alpha_chain(8, 8, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2 ? 0 : 255); });
  mipgen_alpha_pyramid(image.levels, alpha_command(0, 1), 8, 8, pyramid_seed("/tex/a.tga"));
  ASSERT_EQ(image.levels.size(), 4u);
  std::vector<float> expected1;
  for (int y = 0; y < 4; ++y) {
    // Half coverage must survive downwards: 8 of 16 texels stay opaque on level 1 and 2 of 4 on
    // level 2. The single texel of level 3 cannot be half opaque and ends at 1.
    for (int x = 0; x < 4; ++x) expected1.push_back(y % 2 == 0 ? 1.0f : 0.0f);
  }
  EXPECT_EQ(level_alphas(image, 1), expected1);
  EXPECT_EQ(level_alphas(image, 2), (std::vector<float>{1, 1, 0, 0}));
  EXPECT_EQ(level_alphas(image, 3), (std::vector<float>{1}));
}

// The error carried from an opaque texel makes its neighbour transparent;
// the alpha of an opaque texel is the mean of its counted sources, raised to
// the threshold.
TEST(AlphaCoverage, DistributeCarriesTheError) {
  struct row_t {
    const char* name;
    uint32_t kind;
    std::vector<uint8_t> level0;  // 4x2 alphas
    std::vector<float> expected;  // 2x1
  };
  const float spec = alpha_coverage_threshold(texobj_mipgen_alphaspec);
  // In the first row both blocks cover 0.5: the first becomes opaque and hands on -0.5, which
  // leaves 0 for the second. In the third, 153 and 51 are 0.6 and 0.2, so the mean of the counted
  // pair is 0.4. In the last, 15/255 is about 0.06 and is lifted to the threshold.
  const row_t rows[] = {
      {"half covered blocks", 0, {255, 0, 255, 0, 0, 255, 0, 255}, {1.0f, 0.0f}},
      {"faint alpha does not count", 0, {255, 12, 255, 12, 12, 255, 12, 255}, {1.0f, 0.0f}},
      {"alphaspec keeps alphas above its threshold", 1, {153, 0, 255, 255, 51, 0, 255, 255}, {0.4f, 1.0f}},
      {"alphaspec raises alphas to its threshold", 1, {15, 15, 0, 0, 15, 15, 0, 0}, {spec, 0.0f}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    prepared_image_t image = alpha_chain(4, 2, [&](uint32_t x, uint32_t y) { return r.level0[y * 4 + x]; });
    mipgen_alpha_distribute(image.levels, alpha_command(r.kind, 0), 4, 2);
    const std::vector<float> got = level_alphas(image, 1);
    ASSERT_EQ(got.size(), r.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], r.expected[i]) << i;
  }
}

// Rounding keeps the totals of aligned blocks; odd sizes round each value.
TEST(AlphaCoverage, QuantizeKeepsBlockTotals) {
  struct row_t {
    const char* name;
    uint32_t width, height;
    std::vector<float> coverage;
    std::vector<float> expected;  // empty: only the totals are checked
  };
  // The 2x2 rows sum to 2.0 and 1.75, and both must end with two ones. The 4x4 row sums to 5.0, so
  // five ones must remain, wherever they fall.
  const row_t rows[] = {
      {"odd side rounds", 3, 1, {0.25f, 0.5f, 0.75f}, {0.0f, 1.0f, 1.0f}},
      {"one block", 2, 2, {0.75f, 0.5f, 0.25f, 0.5f}, {1.0f, 1.0f, 0.0f, 0.0f}},
      {"one block, largest first", 2, 2, {0.25f, 0.5f, 0.75f, 0.25f}, {0.0f, 1.0f, 1.0f, 0.0f}},
      {"two levels", 4, 4, {0.25f, 0.25f, 0.5f, 0.75f, 0.25f, 0.0f, 0.5f, 0.0f,
                            0.75f, 0.75f, 0.25f, 0.0f, 0.0f, 0.0f, 0.5f, 0.25f}, {}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // Quantizing overwrites its input, so it works on a copy and r.coverage stays available for
    // the totals.
    std::vector<float> c = r.coverage;
    ASSERT_TRUE(quantize_coverage(c.data(), r.width, r.height, 7));
    for (float v : c) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
    if (!r.expected.empty()) {
      EXPECT_EQ(c, r.expected);
    }
    float total = 0.0f, rounded = 0.0f;
    for (size_t i = 0; i < c.size(); ++i) total += r.coverage[i], rounded += c[i];
    // With an odd side each value rounds alone and the total may drift, so only even widths
    // promise the rounded sum.
    if (r.width % 2 == 0) {
      EXPECT_EQ(rounded, std::floor(total + 0.5f));
    }
  }
}

TEST(AlphaCoverage, PyramidIsRepeatable) {
  const auto noise = [](uint32_t x, uint32_t y) { return uint8_t((x * 37 + y * 91 + x * y * 13) % 7 < 3 ? 255 : 0); };
  prepared_image_t a = alpha_chain(32, 32, noise), b = alpha_chain(32, 32, noise);
  mipgen_alpha_pyramid(a.levels, alpha_command(0, 1), 32, 32, pyramid_seed("tex/x.tga"));
  mipgen_alpha_pyramid(b.levels, alpha_command(0, 1), 32, 32, pyramid_seed("tex/x.tga"));
  for (uint64_t i = 0; i < a.levels.size(); ++i) EXPECT_EQ(level_alphas(a, i), level_alphas(b, i)) << i;
}

}  // namespace
}  // namespace zarun::test
