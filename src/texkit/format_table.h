#pragma once
// What each texkit format is on disk: the DXGI codes the DX10 header names,
// the texel block it stores and its size, and whether this library encodes it.

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

struct texkit_format_info_t {
  texkit_format_t format;
  uint32_t dxgi_unorm;   // the DXGI format of linear data
  uint32_t dxgi_srgb;    // the _SRGB variant; equal to dxgi_unorm when there is none
  uint32_t block_side;   // 4 for block-compressed formats, 1 for texel formats
  uint32_t block_bytes;  // bytes of one block (or one texel)
  bool encoded;          // texkit_encode_levels accepts it
};

// The row of `format` (every format has one).
const texkit_format_info_t& texkit_format_info(texkit_format_t format);

// The format whose UNORM or sRGB code is `dxgi`; false for codes texkit does
// not know. r16g16 has no DX10 code here (its files use the legacy header).
bool texkit_format_from_dxgi(uint32_t dxgi, texkit_format_t& format);

}  // namespace zarun
