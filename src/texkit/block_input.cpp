// 4x4 block fetch with edge replication.
#include "texkit/block_input.h"

#include "texkit/bc6h_encode.h"

namespace zarun {

namespace {

// Texel i (0-15) of block (bx, by), the edge texels repeated past the level.
const float* block_texel(const texkit_level_t& level, uint32_t bx, uint32_t by, uint32_t i) {
  uint32_t sy = by * 4 + i / 4, sx = bx * 4 + i % 4;
  if (sy >= level.height) sy = level.height - 1;
  if (sx >= level.width) sx = level.width - 1;
  return level.texels + (uint64_t(sy) * level.width + sx) * 4;
}

}  // namespace

void texkit_fetch_block(const texkit_level_t& level, uint32_t bx, uint32_t by, uint8_t rgba[64]) {
  for (uint32_t i = 0; i < 16; ++i) {
    const float* texel = block_texel(level, bx, by, i);
    for (uint32_t c = 0; c < 4; ++c) rgba[i * 4 + c] = texkit_unorm8(texel[c]);
  }
}

void texkit_fetch_block_halves(const texkit_level_t& level, uint32_t bx, uint32_t by, uint16_t rgb[48]) {
  for (uint32_t i = 0; i < 16; ++i) {
    const float* texel = block_texel(level, bx, by, i);
    for (uint32_t c = 0; c < 3; ++c) rgb[i * 3 + c] = texkit_unsigned_half(texel[c]);
  }
}

}  // namespace zarun
