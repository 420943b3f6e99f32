#include "qvcore/qvutils/xmat/srgb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace zarun {
namespace {

std::string printed(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(Srgb, DecodesEachChannelAsPrinted) {
  const struct {
    float in;
    const char* out;
  } cases[] = {{-0.5f, "0.000000"}, {NAN, "0.000000"},  {1.0f, "1.000000"},  {7.0f, "1.000000"},
               {0.04f, "0.003096"}, {0.2f, "0.033105"}, {0.25f, "0.050876"}, {0.5f, "0.214041"},
               {0.75f, "0.522522"}, {0.0f, "0.000000"}, {INFINITY, "1.000000"}};
  for (const auto& c : cases) {
    // The same value in every channel, and each channel on its own.
    const vec_t<float, 3> all = srgb_to_linear({c.in, c.in, c.in});
    EXPECT_EQ(printed(all.x), c.out) << c.in;
    EXPECT_EQ(printed(all.y), c.out) << c.in;
    EXPECT_EQ(printed(all.z), c.out) << c.in;
    EXPECT_EQ(printed(srgb_to_linear({0.5f, 0.5f, c.in}).z), c.out) << c.in;
    EXPECT_EQ(printed(srgb_to_linear({c.in, 0.5f, 0.5f}).y), "0.214041") << c.in;
  }
}

TEST(Srgb, TheLinearSegmentEndsAtTheThreshold) {
  // 0.04045 itself is on the linear segment; the next float above is not.
  EXPECT_EQ(srgb_to_linear({0.04045f, 0, 0}).x, 0.04045f * 0.07739938f);
  const float above = std::nextafter(0.04045f, 1.0f);
  EXPECT_EQ(srgb_to_linear({above, 0, 0}).x, ::powf(above * 0.94786733f + 0.052132703f, 2.4f));
}

}  // namespace
}  // namespace zarun
