#pragma once
// The BC6H UF16 block decoder.

#include <cstdint>

namespace zarun {

// Decodes one 16-byte BC6H UF16 block into 16 texels of three half-float bit
// patterns (R, G, B), rows first. Reserved modes give 0 everywhere.
void texkit_decode_bc6h_block(const uint8_t* block, uint16_t rgb[48]);

// The float value of a half bit pattern (exact).
float texkit_half_to_float(uint16_t half);

}  // namespace zarun
