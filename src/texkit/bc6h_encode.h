#pragma once
// BC6H UF16 blocks.

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

// The half bit pattern of v for UF16: round to nearest even; NaN, zero and
// negatives give 0, +Inf and values above 65504 give 0x7BFF.
uint16_t texkit_unsigned_half(float v);

// Encodes 16 texels of three half bit patterns (R, G, B; rows first) into a
// 16-byte block.
void texkit_bc6h_encode_block(const uint16_t rgb[48], texkit_effort_t effort, uint8_t out[16]);

}  // namespace zarun
