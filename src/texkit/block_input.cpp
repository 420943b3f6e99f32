// 4x4 block fetch with edge replication.
#include "texkit/block_input.h"

namespace zarun {

void texkit_fetch_block(const texkit_level_t& level, uint32_t bx, uint32_t by, uint8_t rgba[64]) {
  for (uint32_t y = 0; y < 4; ++y) {
    uint32_t sy = by * 4 + y;
    if (sy >= level.height) sy = level.height - 1;
    for (uint32_t x = 0; x < 4; ++x) {
      uint32_t sx = bx * 4 + x;
      if (sx >= level.width) sx = level.width - 1;
      const float* texel = level.texels + (uint64_t(sy) * level.width + sx) * 4;
      uint8_t* dst = rgba + (y * 4 + x) * 4;
      for (uint32_t c = 0; c < 4; ++c) dst[c] = texkit_unorm8(texel[c]);
    }
  }
}

}  // namespace zarun
