#include "alpha_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "alpha_coverage.h"
#include "level_alphas.h"
#include "mip_chain.h"

namespace zarun::test {
namespace {

using area_function_t = bool (*)(array_dyn_t<array_dyn_t<float>>&, uint32_t, uint32_t);

// A linear chain from level-0 alphas (colour grey).
prepared_image_t alpha_chain(uint32_t width, uint32_t height, const std::function<float(uint32_t, uint32_t)>& alpha) {
  std::vector<float> texels;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) texels.insert(texels.end(), {0.5f, 0.5f, 0.5f, alpha(x, y)});
  }
  texture_convert_options_t options;
  options.linear = 1;
  prepared_image_t image;
  EXPECT_TRUE(mip_chain_from_floats(texels.data(), width, height, options, image));
  return image;
}

// For kind 0 the four quarters toward a block's centre add up to the block's
// area, whatever the pattern; one opaque texel gives 0.8002134 per block.
TEST(AlphaArea, CornersAddUpToTheBlock) {
  for (uint32_t pattern = 0; pattern < 16; ++pattern) {
    const float a = pattern & 1 ? 1.0f : 0.0f, b = pattern & 2 ? 1.0f : 0.0f;
    const float c = pattern & 4 ? 1.0f : 0.0f, e = pattern & 8 ? 1.0f : 0.0f;
    // Each texel with its vertical, horizontal and diagonal partner.
    const float sum = (area_corner(0, a, c, b, e) + area_corner(0, b, e, a, c)) +
                      (area_corner(0, c, a, e, b) + area_corner(0, e, b, c, a));
    EXPECT_NEAR(sum, area_block(0, a, b, c, e), 2e-7f) << pattern;
    if (pattern == 1 || pattern == 2 || pattern == 4 || pattern == 8) {
      EXPECT_NEAR(sum, 0.8002134f, 1e-7f) << pattern;
    }
  }
}

TEST(AlphaArea, AlphaspecCurves) {
  struct row_t {
    const char* name;
    float value, expected;
  };
  const row_t rows[] = {
      {"corner, one opaque texel", area_corner(1, 1.0f, 0, 0, 0), 0.25f},
      {"corner, faint own texel", area_corner(1, 0.15f, 0, 0, 0), 0.25f - 0.000125f * 95.0f},
      {"corner, vertical neighbour", area_corner(1, 0, 0.5f, 0, 0), 0.18068528f},
      {"corner, faint vertical neighbour", area_corner(1, 0, 0.15f, 0, 0), 0.15f * 0.88067484f - 0.09942176f},
      {"corner, diagonal at 0.2", area_corner(1, 0, 0, 0, 0.2f), 0.0f},
      {"block, one texel", area_block(1, 0, 0, 0, 1.0f), 0.7995048f},
      {"block, full", area_block(1, 0.5f, 0.5f, 0.5f, 0.5f), 1.0f},
      {"block, nothing", area_block(1, 0.1f, 0.1f, 0.1f, 0.1f), 0.0f},
  };
  for (const row_t& r : rows) EXPECT_NEAR(r.value, r.expected, 1e-6f) << r.name;
}

TEST(AlphaArea, UniformImagesStayUniform) {
  struct row_t {
    const char* name;
    area_function_t run;
    float alpha;
  };
  const row_t rows[] = {
      {"alpha, opaque", mipgen_alpha_area, 1.0f},
      {"alpha, transparent", mipgen_alpha_area, 0.0f},
      {"alphaspec, opaque", mipgen_alphaspec_area, 1.0f},
      {"alphaspec, transparent", mipgen_alphaspec_area, 0.0f},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    for (auto [w, h] : {std::pair{16u, 16u}, std::pair{16u, 2u}, std::pair{1u, 8u}, std::pair{1u, 1u}}) {
      prepared_image_t image = alpha_chain(w, h, [&](uint32_t, uint32_t) { return r.alpha; });
      r.run(image.levels, w, h);
      for (uint64_t i = 0; i < image.levels.size(); ++i) {
        for (float a : level_alphas(image, i)) ASSERT_EQ(a, r.alpha) << w << "x" << h << " level " << i;
      }
    }
  }
}

// 8x8 images, level 1 texel (0, 0) from the parents at (0..1, 0..1).
TEST(AlphaArea, LevelOneByParents) {
  struct row_t {
    const char* name;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, float>> texels;  // the rest is 0
    std::vector<float> level1;                                          // 4x4
  };
  const row_t rows[] = {
      // Turning it opaque would overshoot: it stays, with the partial parents' mean.
      {"two opaque and two half parents", {{{0, 0}, 1.0f}, {{1, 0}, 1.0f}, {{0, 1}, 0.5f}, {{1, 1}, 0.5f}},
       {0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one opaque, one half and two empty parents", {{{0, 0}, 1.0f}, {{1, 1}, 0.5f}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A 2x2 square across four new texels: the first of the four equal
      // candidates is turned opaque, which reaches the area.
      {"square across four texels", {{{1, 1}, 1.0f}, {{2, 1}, 1.0f}, {{1, 2}, 1.0f}, {{2, 2}, 1.0f}},
       {1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"four opaque parents", {{{4, 4}, 1.0f}, {{5, 4}, 1.0f}, {{4, 5}, 1.0f}, {{5, 5}, 1.0f}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    prepared_image_t image = alpha_chain(8, 8, [&](uint32_t x, uint32_t y) {
      for (const auto& t : r.texels) {
        if (t.first == std::pair{x, y}) return t.second;
      }
      return 0.0f;
    });
    mipgen_alpha_area(image.levels, 8, 8);
    EXPECT_EQ(level_alphas(image, 1), r.level1);
  }
}

// A noisy cut-out: the balance turns no more texels opaque than there were
// candidates, thin levels end, and the result repeats.
TEST(AlphaArea, NoisyCutOuts) {
  const auto noise = [](uint32_t x, uint32_t y) {
    return (x * 37 + y * 91 + x * y * 13) % 7 < 3 ? 1.0f : (x + y) % 5 == 0 ? 0.5f : 0.0f;
  };
  for (auto [w, h] : {std::pair{32u, 32u}, std::pair{32u, 4u}, std::pair{2u, 16u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    prepared_image_t image = alpha_chain(w, h, noise), again = alpha_chain(w, h, noise);
    prepared_image_t before = alpha_chain(w, h, noise);
    mipgen_alpha_area(image.levels, w, h);
    mipgen_alpha_area(again.levels, w, h);
    uint32_t pw = w, ph = h;
    for (uint64_t i = 1; i < image.levels.size(); ++i) {
      EXPECT_EQ(level_alphas(image, i), level_alphas(again, i)) << i;
      const std::vector<float> parents = level_alphas(image, i - 1), level = level_alphas(image, i);
      const uint32_t nw = mip_next_side(pw), nh = mip_next_side(ph);
      uint32_t may_be_opaque = 0, opaque = 0;
      for (uint32_t y = 0; y < nh; ++y) {
        for (uint32_t x = 0; x < nw; ++x) {
          const uint32_t x1 = pw == 1 ? 2 * x : 2 * x + 1, y1 = ph == 1 ? 2 * y : 2 * y + 1;
          const float p[4] = {parents[2 * y * pw + 2 * x], parents[2 * y * pw + x1], parents[y1 * pw + 2 * x],
                              parents[y1 * pw + x1]};
          uint32_t count = 0;
          for (float v : p) count += v >= 1.0f;
          may_be_opaque += count > 0;
          opaque += level[y * nw + x] >= 1.0f;
          EXPECT_TRUE(level[y * nw + x] >= 0.0f && level[y * nw + x] <= 1.0f);
        }
      }
      EXPECT_LE(opaque, may_be_opaque) << i;
      pw = nw, ph = nh;
    }
  }
}

// Kind 0 sees only which texels are opaque, so opaque texels of 1.5 instead
// of 1.0 from some row on (from the first, or from half way down, where the
// candidates of a level stop all getting 1.0) turn the same texels opaque:
// below that row's place on each level 1.0 becomes 1.5, and nothing else
// changes.
TEST(AlphaArea, OpaqueAlphasAboveOneFromSomeRowOn) {
  const auto noise = [](uint32_t x, uint32_t y) {
    return (x * 37 + y * 91 + x * y * 13) % 7 < 3 ? 1.0f : (x + y) % 5 == 0 ? 0.5f : 0.0f;
  };
  for (auto [w, h] : {std::pair{32u, 32u}, std::pair{32u, 4u}, std::pair{2u, 16u}}) {
    for (uint32_t from : {0u, h / 2}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " from row " << from);
      const auto raised = [&](uint32_t x, uint32_t y) {
        const float a = noise(x, y);
        return y >= from && a == 1.0f ? 1.5f : a;
      };
      prepared_image_t ones = alpha_chain(w, h, noise), image = alpha_chain(w, h, raised);
      mipgen_alpha_area(ones.levels, w, h);
      mipgen_alpha_area(image.levels, w, h);
      uint32_t lw = w, lh = h, row = from;
      for (uint64_t i = 1; i < image.levels.size(); ++i) {
        lw = mip_next_side(lw), lh = mip_next_side(lh), row /= 2;
        // A texel of a level one texel tall has parents on both sides.
        if (lh == 1) break;
        const std::vector<float> expected = level_alphas(ones, i), level = level_alphas(image, i);
        for (uint64_t t = 0; t < expected.size(); ++t) {
          const bool below = t / lw >= row;
          ASSERT_EQ(level[t], below && expected[t] == 1.0f ? 1.5f : expected[t]) << "level " << i << " texel " << t;
        }
      }
    }
  }
}

// The region pyramid halves down to one region per side; a side that is not
// a power of two (which the converter never passes) leaves the chain as it
// is instead of reaching past the pyramid.
TEST(AlphaArea, SidesThatAreNotPowersOfTwoAreLeftAlone) {
  for (auto [w, h] : {std::pair{12u, 8u}, std::pair{8u, 6u}}) {
    const auto noise = [](uint32_t x, uint32_t y) { return (x * 5 + y * 3) % 4 == 0 ? 1.0f : 0.0f; };
    prepared_image_t image = alpha_chain(w, h, noise), before = alpha_chain(w, h, noise);
    mipgen_alpha_area(image.levels, w, h);
    for (uint64_t i = 0; i < image.levels.size(); ++i) EXPECT_EQ(level_alphas(image, i), level_alphas(before, i)) << w << "x" << h;
  }
}

// FNV-1a over the bits of the alphas of every level.
uint64_t alpha_digest(const prepared_image_t& image) {
  uint64_t digest = 0xCBF29CE484222325ull;
  for (uint64_t i = 0; i < image.levels.size(); ++i) {
    for (float a : level_alphas(image, i)) {
      uint32_t bits;
      std::memcpy(&bits, &a, 4);
      for (int b = 0; b < 4; ++b) digest = (digest ^ ((bits >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    }
  }
  return digest;
}

// The alphas of every level of generated cut-outs, pinned as FNV-1a digests
// of their bits: a faster representation must give the same bytes. Kind 0
// images are blobs of opaque texels with ragged edges, stray texels and some
// half-transparent ones; kind 1 images spread their alphas around the
// threshold and the curves' 0.2 knee.
TEST(AlphaArea, PinnedResults) {
  struct row_t {
    uint32_t kind, width, height, seed;
    uint64_t digest;
  };
  const row_t rows[] = {
      {0, 64, 64, 1, 10700319458821227285ull},  {0, 64, 64, 2, 12271118323452995352ull},
      {0, 128, 32, 3, 1112213339437583016ull},  {0, 16, 128, 4, 5552457535782116997ull},
      {0, 256, 256, 5, 177535061056743877ull},  {0, 32, 1, 6, 818786045779393528ull},
      {0, 1, 32, 7, 11561937203577643845ull},   {0, 2, 8, 8, 1216283174767005685ull},
      {1, 64, 64, 9, 10966892422575377955ull},  {1, 128, 16, 10, 88348121690986428ull},
      {1, 4, 64, 11, 12929841406626495953ull},  {1, 256, 256, 12, 5842160714019546858ull},
  };
  for (const row_t& r : rows) {
    uint32_t state = r.seed * 0x9E3779B9u;
    const auto draw = [&] {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      return state;
    };
    prepared_image_t image = alpha_chain(r.width, r.height, [&](uint32_t x, uint32_t y) {
      const bool inside = ((x / 4) * 7 + (y / 4) * 13 + r.seed) % 5 < 2;
      const uint32_t noise = draw();
      if (r.kind == 0) {
        if (noise % 16 == 0) return 0.5f;
        return inside != (noise % 8 == 1) ? 1.0f : 0.0f;
      }
      const float level = float((noise >> 8) % 256) / 255.0f;
      return inside != (noise % 8 == 1) ? 0.1f + level * 0.9f : noise % 3 == 0 ? level * 0.15f : 0.0f;
    });
    (r.kind == 0 ? mipgen_alpha_area : mipgen_alphaspec_area)(image.levels, r.width, r.height);
    EXPECT_EQ(alpha_digest(image), r.digest) << "kind " << r.kind << ", " << r.width << "x" << r.height << ", seed " << r.seed;
  }
}

// Cut-outs made of one noisy tile repeated: the regions of every level then
// fall short by exactly the same amount, so which of them the balance fills
// first rests on its rule for ties (the first in child order). Pinned as
// digests like the cases above.
TEST(AlphaArea, PinnedResultsWhereRegionsTie) {
  struct row_t {
    uint32_t kind, tile, across, down, seed;
    uint64_t digest;
  };
  const row_t rows[] = {
      {0, 16, 4, 4, 21, 9986386425684307173ull}, {0, 32, 2, 2, 22, 16830215232293910904ull},
      {0, 8, 8, 2, 23, 12148215275566895781ull},  {1, 16, 4, 4, 24, 8864942278013017445ull},
      {1, 32, 2, 4, 25, 6084536679544590804ull},
  };
  for (const row_t& r : rows) {
    uint32_t state = r.seed * 0x9E3779B9u;
    std::vector<float> tile;
    for (uint32_t i = 0; i < r.tile * r.tile; ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      const float level = float((state >> 8) % 256) / 255.0f;
      if (r.kind == 0) {
        tile.push_back(state % 16 == 0 ? 0.5f : state % 3 == 0 ? 1.0f : 0.0f);
      } else {
        tile.push_back(state % 3 == 0 ? 0.1f + level * 0.9f : state % 4 == 0 ? level * 0.15f : 0.0f);
      }
    }
    const uint32_t width = r.tile * r.across, height = r.tile * r.down;
    prepared_image_t image = alpha_chain(
        width, height, [&](uint32_t x, uint32_t y) { return tile[(y % r.tile) * r.tile + x % r.tile]; });
    (r.kind == 0 ? mipgen_alpha_area : mipgen_alphaspec_area)(image.levels, width, height);
    EXPECT_EQ(alpha_digest(image), r.digest) << "kind " << r.kind << ", tile " << r.tile << ", " << width << "x" << height;
  }
}

}  // namespace
}  // namespace zarun::test
