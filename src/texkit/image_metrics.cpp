// RMSE and PSNR (10 · log10(255² / MSE)) over chosen channels.
#include "texkit/image_metrics.h"

#include <cmath>
#include <limits>

namespace zarun {

// Squared differences are summed as integers and divided once at the end, so each selected channel
// value weighs the same. With no texels or no channel selected, the zero defaults come back, psnr
// included.
texkit_error_t texkit_compare_rgba8(const uint8_t* a, const uint8_t* b, uint64_t texels, uint32_t channel_mask) {
  texkit_error_t result;
  uint64_t sum = 0, values = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(channel_mask & (1u << c))) continue;
    for (uint64_t i = 0; i < texels; ++i) {
      const int32_t d = int32_t(a[i * 4 + c]) - int32_t(b[i * 4 + c]);
      sum += uint64_t(d * d);
    }
    values += texels;
  }
  if (values == 0) return result;
  result.mse = double(sum) / double(values);
  result.rmse = std::sqrt(result.mse);
  // Identical input would divide by zero here. A mean squared error of 65025 gives 0 dB.
  result.psnr = sum == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / result.mse);
  return result;
}

}  // namespace zarun
