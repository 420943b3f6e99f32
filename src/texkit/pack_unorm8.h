#pragma once
// 8-bit texel packers: B8G8R8A8, B8G8R8X8 (X = 0xFF) and R8.

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

// Packs `count` RGBA float texels of `format` (b8g8r8a8, b8g8r8x8 or r8).
void texkit_pack_unorm8(texkit_format_t format, const float* texels, uint64_t count, uint8_t* out);

}  // namespace zarun
