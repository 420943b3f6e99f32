#pragma once
// BC4 single-channel blocks (also BC3's alpha and the two halves of BC5).

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

// Encodes 16 values (taken `stride` bytes apart) into an 8-byte block.
void texkit_bc4_encode_block(const uint8_t* values, uint32_t stride, texkit_effort_t effort, uint8_t out[8]);

}  // namespace zarun
