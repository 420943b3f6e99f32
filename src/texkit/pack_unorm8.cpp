// 8-bit texel packers; each channel goes through texkit_unorm8.
#include "texkit/pack_unorm8.h"

#include "texkit/block_input.h"

namespace zarun {

// Any format other than r8 takes the four-byte path, so out needs count bytes for r8 and count * 4
// otherwise.
void texkit_pack_unorm8(texkit_format_t format, const float* texels, uint64_t count, uint8_t* out) {
  if (format == texkit_format_t::r8) {
    for (uint64_t i = 0; i < count; ++i) out[i] = texkit_unorm8(texels[i * 4]);
    return;
  }
  const bool opaque = format == texkit_format_t::b8g8r8x8;
  for (uint64_t i = 0; i < count; ++i) {
    const float* t = texels + i * 4;
    uint8_t* o = out + i * 4;
    // Bytes go out blue, green, red, so the source indices run backwards.
    o[0] = texkit_unorm8(t[2]);
    o[1] = texkit_unorm8(t[1]);
    o[2] = texkit_unorm8(t[0]);
    o[3] = opaque ? 0xFF : texkit_unorm8(t[3]);
  }
}

}  // namespace zarun
