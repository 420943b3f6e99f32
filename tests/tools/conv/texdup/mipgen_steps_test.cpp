/*
 * Applies mipmap filter commands to small chains and checks which levels and channels they change,
 * which messages they log and whether they report failure. A test builds a chain, appends a
 * command to the options and calls mipgen_run_steps, which edits the levels in place, so a copy
 * taken beforehand serves as the reference. The sharpening kernel is also called directly on a
 * single level, where its edge handling can be worked out by hand.
 */
#include "mipgen_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip_chain.h"
#include "support/message_capture.h"

namespace zarun::test {
namespace {

constexpr uint32_t error_level = 3;

// The meaning of parameter depends on kind: a colour fade (4) takes its starting level from it, an
// alpha step (0) its method.
mipgen_command_t command_of(uint32_t kind, uint32_t parameter, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
  mipgen_command_t command;
  command.kind = kind;
  command.parameter = parameter;
  command.color[0] = r, command.color[1] = g, command.color[2] = b;
  return command;
}

// Sharpening (2) and normal fade (3) take a float strength, which has to go in through the setter
// instead of the integer assignment used above.
mipgen_command_t float_command(uint32_t kind, float value) {
  mipgen_command_t command;
  command.kind = kind;
  command.set_parameter_float(value);
  return command;
}

// A linear chain whose level 0 is a horizontal grey ramp with alpha 0.5.
prepared_image_t ramp_chain(uint32_t side, bool nomips) {
  texture_convert_options_t options;
  options.linear = 1;
  options.nomips = nomips;
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      // Integer division gives 0, 63, 127 and 191 for a side of 4. The ramp matters to the sharpen
      // row: a flat image would come out of that filter unchanged.
      const uint8_t v = uint8_t(x * 255 / side);
      bytes.insert(bytes.end(), {v, v, v, 128});
    }
  }
  prepared_image_t image;
  // EXPECT is used because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(mip_chain_from_bytes(bytes.data(), side, side, options, image));
  return image;
}

// Copies the floats out, since a step overwrites the image's own buffers.
std::vector<std::vector<float>> copy_levels(const prepared_image_t& image) {
  std::vector<std::vector<float>> levels;
  for (uint64_t i = 0; i < image.levels.size(); ++i) {
    levels.emplace_back(image.levels[i].data(), image.levels[i].data() + image.levels[i].size());
  }
  return levels;
}

TEST(MipgenSteps, StepTable) {
  // The fade colour is converted from sRGB even though the chains here are linear. The checks
  // compare floats exactly, so the byte scale must remain this rounded 1 / 255.
  const float white = srgb_to_linear(255.0f * 0.003921569f);
  const float grey = srgb_to_linear(128.0f * 0.003921569f);
  struct row_t {
    const char* name;
    uint32_t side;
    bool nomips;
    mipgen_command_t command;
    // The full list expected from the run; an empty one means the step must stay silent.
    std::vector<captured_message_t> messages;
    // Checks the chain after the step against the chain before it.
    std::function<void(const std::vector<std::vector<float>>& before, const prepared_image_t& after)> check;
  };
  const auto unchanged = [](const std::vector<std::vector<float>>& before, const prepared_image_t& after) {
    EXPECT_EQ(copy_levels(after), before);
  };
  const row_t rows[] = {
      {"colour fade of level 0 without mips blends halfway", 4, true, command_of(4, 0, 255, 128, 255), {},
       [&](const std::vector<std::vector<float>>& before, const prepared_image_t& after) {
         ASSERT_EQ(after.levels.size(), 1u);
         for (size_t t = 0; t < before[0].size(); t += 4) {
           EXPECT_EQ(after.levels[0][t], (white + before[0][t]) * 0.5f);
           EXPECT_EQ(after.levels[0][t + 1], (grey + before[0][t + 1]) * 0.5f);
           EXPECT_EQ(after.levels[0][t + 3], before[0][t + 3]);
         }
       }},
      {"colour fade of a missing level", 4, true, command_of(4, 1, 255, 0, 0),
       {{error_level, "tex/a.tga: Starting mipmap index too high: 1, while the maximum index is 0."}}, unchanged},
      {"colour fade of the last level", 256, false, command_of(4, 8, 255, 255, 255), {},
       [&](const std::vector<std::vector<float>>& before, const prepared_image_t& after) {
         // A side of 256 gives levels 0 to 8, so 8 is the highest starting index accepted and no
         // later level is left to overwrite.
         ASSERT_EQ(after.levels.size(), 9u);
         for (size_t i = 0; i < 8; ++i) EXPECT_EQ(copy_levels(after)[i], before[i]) << i;
         EXPECT_EQ(after.levels[8][0], (white + before[8][0]) * 0.5f);
         EXPECT_EQ(after.levels[8][3], before[8][3]);
       }},
      {"colour fade sets the levels after the first", 8, false, command_of(4, 1, 0, 255, 0), {},
       [&](const std::vector<std::vector<float>>& before, const prepared_image_t& after) {
         EXPECT_EQ(copy_levels(after)[0], before[0]);
         EXPECT_EQ(after.levels[1][1], (white + before[1][1]) * 0.5f);
         // Only the starting level is blended halfway. Later levels take the colour outright, here
         // (0, white, 0), but keep their own alpha.
         for (size_t i = 2; i < 4; ++i) {
           for (size_t t = 0; t < before[i].size(); t += 4) {
             EXPECT_EQ(after.levels[i][t], 0.0f);
             EXPECT_EQ(after.levels[i][t + 1], white);
             EXPECT_EQ(after.levels[i][t + 3], before[i][t + 3]);
           }
         }
       }},
      {"unknown kind", 4, false, command_of(7, 0),
       {{error_level, "tex/a.tga: Unrecognized mipmap filtering command: 7."}}, unchanged},
      {"alpha step of an unknown method", 8, false, command_of(0, 9), {}, unchanged},
      {"sharpen leaves level 0", 8, false, float_command(2, 0.5f), {},
       [&](const std::vector<std::vector<float>>& before, const prepared_image_t& after) {
         EXPECT_EQ(copy_levels(after)[0], before[0]);
         EXPECT_NE(copy_levels(after)[1], before[1]);
       }},
      {"sharpen without mips", 4, true, float_command(2, 0.5f), {}, unchanged},
      {"normal fade without mips", 4, true, float_command(3, 0.5f), {}, unchanged},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    prepared_image_t image = ramp_chain(r.side, r.nomips);
    const std::vector<std::vector<float>> before = copy_levels(image);
    texture_convert_options_t options;
    options.linear = 1;
    options.mipgen.append(r.command);
    message_capture_t capture;
    // True is expected even for the rows that log an error: a bad starting level or an unknown
    // kind skips the step without failing the chain.
    EXPECT_TRUE(mipgen_run_steps(image, options, "tex/a.tga"));
    EXPECT_EQ(capture.messages, r.messages);
    r.check(before, image);
  }
}

// An alpha step that cannot get its working memory fails the chain: it once
// returned having done nothing, and the texture was saved with the plain
// box-filtered alphas, build-cache entry and all. The chain claims a level 0
// of 2^31 x 2^31 texels, so the step's first buffer (at least 2^56 bytes)
// can be had on no machine, and it must fail before it reads a texel.
TEST(MipgenSteps, AlphaStepsWithoutMemoryFail) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's allocator ends the process on a request that large
  // instead of returning null.
  GTEST_SKIP() << "AddressSanitizer aborts instead of failing the allocation";
#endif
  struct row_t {
    const char* name;
    mipgen_command_t command;
  };
  const row_t rows[] = {
      {"alpha pyramid", command_of(texobj_mipgen_alpha, texobj_alpha_pyramid)},
      {"alphaspec pyramid", command_of(texobj_mipgen_alphaspec, texobj_alpha_pyramid)},
      {"alpha area", command_of(texobj_mipgen_alpha, texobj_alpha_area)},
      {"alphaspec area", command_of(texobj_mipgen_alphaspec, texobj_alpha_area)},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    prepared_image_t image = ramp_chain(8, false);
    // Only the claimed size changes; the buffers still hold the 8x8 ramp, so a step that went on
    // to read texels by this size would run off their end.
    image.width = image.height = 1u << 31;
    texture_convert_options_t options;
    options.linear = 1;
    options.mipgen.append(r.command);
    EXPECT_FALSE(mipgen_run_steps(image, options, "tex/a.tga"));
  }
}

// Every neighbour comes from the unsharpened level; one outside the level is
// the centre itself, so a corner sees itself twice.
TEST(MipgenSteps, SharpenEdgeRule) {
  const float s = 0.25f;
  std::vector<float> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  array_dyn_t<float> level;
  for (float v : values) level.append_n(3, v), level.append(0.75f);
  ASSERT_TRUE(mipgen_sharpen(level, 4, 4, float_command(2, s)));
  // Reads the untouched input, because level has already been sharpened in place.
  const auto at = [&](int x, int y) { return values[size_t(y) * 4 + size_t(x)]; };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const float c = at(x, y);
      const float left = x > 0 ? at(x - 1, y) : c, right = x < 3 ? at(x + 1, y) : c;
      const float up = y > 0 ? at(x, y - 1) : c, down = y < 3 ? at(x, y + 1) : c;
      // The weights add up to 1 (2 for the centre, four times -0.25), so even areas keep their
      // value. Texel (1, 1) stays 6: 24 * -0.25 + 12. At the right edge, (3, 1) counts its own 8
      // again and becomes 31 * -0.25 + 16 = 8.25. Results are not clamped, as the negative corner
      // below shows.
      const float expected = ((right + left) + (down + up)) * -s + (4.0f * s + 1.0f) * c;
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(level[(y * 4 + x) * 4 + ch], expected) << x << "," << y;
      EXPECT_EQ(level[(y * 4 + x) * 4 + 3], 0.75f);
    }
  }
  // The corner (0, 0): ((2 + 1) + (5 + 1)) * -0.25 + 2 * 1.
  EXPECT_EQ(level[0], -0.25f);
}

TEST(MipgenSteps, NormalFadeByLevel) {
  // A flat 8x8 normal map tilted along x: level i is faded by 1 - (1 - w)^i.
  texture_convert_options_t options;
  options.normal_map = 1;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 64; ++i) bytes.insert(bytes.end(), {255, 128, 128, 255});
  prepared_image_t image;
  ASSERT_TRUE(mip_chain_from_bytes(bytes.data(), 8, 8, options, image));
  const float w = 0.5f;
  options.mipgen.append(float_command(3, w));
  ASSERT_TRUE(mipgen_run_steps(image, options, "n.png"));
  ASSERT_EQ(image.levels.size(), 4u);
  EXPECT_NEAR(image.levels[0][0], 1.0f, 1e-6f);
  for (uint64_t i = 1; i < 4; ++i) {
    // The fade compounds from level to level: with w = 0.5, f is 0.5, 0.75 and 0.875. Level 1
    // therefore becomes (0.5, 0, 0.5), about (0.707, 0, 0.707) at unit length, and later levels
    // lean further towards (0, 0, 1). Level 0 has f = 0 and keeps its tilt.
    const float f = 1.0f - std::pow(1.0f - w, float(i));
    // (1, 0, 0) faded: (1 - f, 0, f), then renormalised.
    const float length = std::sqrt((1 - f) * (1 - f) + f * f);
    // The source is flat, so every texel of a level must match the same values.
    for (uint64_t t = 0; t < image.levels[i].size(); t += 4) {
      EXPECT_NEAR(image.levels[i][t], (1 - f) / length, 1e-6f) << i;
      EXPECT_NEAR(image.levels[i][t + 1], 0.0f, 2.5e-7f);
      EXPECT_NEAR(image.levels[i][t + 2], f / length, 1e-6f) << i;
      EXPECT_EQ(image.levels[i][t + 3], 1.0f);
    }
  }
}

}  // namespace
}  // namespace zarun::test
