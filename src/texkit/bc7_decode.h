#pragma once
// The BC7 block decoder.

#include <cstdint>

namespace zarun {

// Decodes one 16-byte BC7 block into 16 RGBA texels, rows first. A block
// whose first byte is 0 (no mode) gives (0, 0, 0, 0) everywhere.
void texkit_decode_bc7_block(const uint8_t* block, uint8_t rgba[64]);

}  // namespace zarun
