#pragma once
// Reading encoder input: float texels to 8-bit values, and the 4x4 block at a
// block position of a level, with the edge texels repeated for sides of 1 to
// 3 so that the padding of a partial block is never sampled.

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

// floor(clamp(v, 0, 1) · 255 + 0.5); NaN and negatives give 0, +Inf 255.
// Rounding, not truncation: 1.0 stored as 0.99999994 must stay 255.
inline uint8_t texkit_unorm8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

// The 16 texels of block (bx, by) as RGBA bytes, rows first.
void texkit_fetch_block(const texkit_level_t& level, uint32_t bx, uint32_t by, uint8_t rgba[64]);

// The 16 texels of block (bx, by) as UF16 half patterns (R, G, B), rows first.
void texkit_fetch_block_halves(const texkit_level_t& level, uint32_t bx, uint32_t by, uint16_t rgb[48]);

}  // namespace zarun
