#pragma once
// The alpha of every texel of one level of a prepared chain, in texel order.

#include <cstdint>
#include <vector>

#include "mip_chain.h"

namespace zarun::test {

inline std::vector<float> level_alphas(const prepared_image_t& image, uint64_t level) {
  std::vector<float> out;
  for (uint64_t t = 3; t < image.levels[level].size(); t += 4) out.push_back(image.levels[level][t]);
  return out;
}

}  // namespace zarun::test
