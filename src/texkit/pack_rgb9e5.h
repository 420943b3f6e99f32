#pragma once
// R9G9B9E5 shared-exponent packing of unsigned HDR colours.

#include <cstdint>

namespace zarun {

// The packed 32-bit value of (r, g, b): each channel clamped to [0, 65408]
// (NaN and negatives to 0, +Inf to 65408), one exponent for the largest.
uint32_t texkit_pack_rgb9e5(float r, float g, float b);

// The three floats a packed value stands for (exact).
void texkit_unpack_rgb9e5(uint32_t packed, float rgb[3]);

// Packs `count` RGBA float texels, 4 bytes each, little-endian.
void texkit_pack_rgb9e5_texels(const float* texels, uint64_t count, uint8_t* out);

}  // namespace zarun
