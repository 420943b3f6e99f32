#pragma once
// Error measures of a decoded image against the encoder's 8-bit input:
// RMSE and PSNR over the channels a format keeps.

#include <cstdint>

namespace zarun {

struct texkit_error_t {
  double mse = 0;   // mean squared error per channel value
  double rmse = 0;
  double psnr = 0;  // dB against 255; +infinity for identical images
};

// Compares `texels` RGBA texels of a and b over the channels set in
// `channel_mask` (bit 0 red ... bit 3 alpha).
texkit_error_t texkit_compare_rgba8(const uint8_t* a, const uint8_t* b, uint64_t texels, uint32_t channel_mask);

}  // namespace zarun
