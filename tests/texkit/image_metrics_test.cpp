/*
 * Checks the error measures on two RGBA texels small enough to work out by hand, including the
 * channel mask and the infinite PSNR of identical images.
 */
#include "texkit/image_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zarun {
namespace {

TEST(TexkitImageMetrics, KnownValues) {
  const std::vector<uint8_t> a = {10, 20, 30, 40, 50, 60, 70, 80};
  struct row_t {
    std::vector<uint8_t> b;
    uint32_t mask;
    double mse;
  };
  // The mean runs over compared values only: mask 0x7 leaves 3 channels of 2 texels, so one
  // difference of 2 gives 4 / 6.
  const row_t rows[] = {
      {{10, 20, 30, 40, 50, 60, 70, 80}, 0xF, 0.0},
      {{12, 20, 30, 0, 50, 60, 70, 0}, 0x7, 4.0 / 6.0},   // alpha differs but is not compared
      {{12, 20, 30, 0, 50, 60, 70, 0}, 0x8, (1600.0 + 6400.0) / 2.0},
      {{11, 21, 31, 41, 51, 61, 71, 81}, 0xF, 1.0},
  };
  for (const row_t& row : rows) {
    const texkit_error_t e = texkit_compare_rgba8(a.data(), row.b.data(), 2, row.mask);
    EXPECT_DOUBLE_EQ(e.mse, row.mse);
    EXPECT_DOUBLE_EQ(e.rmse, std::sqrt(row.mse));
    // Two infinities differ by NaN, which EXPECT_NEAR would reject.
    if (row.mse == 0)
      EXPECT_TRUE(std::isinf(e.psnr));
    else
      EXPECT_NEAR(e.psnr, 10.0 * std::log10(65025.0 / row.mse), 1e-9);
  }
  EXPECT_NEAR(texkit_compare_rgba8(a.data(), rows[3].b.data(), 2, 0xF).psnr, 48.1308, 1e-4);
}

}  // namespace
}  // namespace zarun
