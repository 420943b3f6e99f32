// Decoders for every format texkit writes, and the R16G16 normal-map texels.
// BC1 thirds: (2·c0 + c1 + 1) / 3 on the widened 8-bit values; BC1 half:
// (c0 + c1 + 1) / 2; BC4 eighths: ((7 − i)·a0 + i·a1 + 3) / 7; BC4 sixths:
// ((5 − i)·a0 + i·a1 + 2) / 5.
#include "texkit/block_decode.h"

#include "texkit/bc6h_decode.h"
#include "texkit/bc7_decode.h"
#include "texkit/format_table.h"
#include "texkit/pack_rgb9e5.h"
#include "texkit/texkit.h"

namespace zarun {

// Turns stored blocks and packed texels back into RGBA, one level at a time. The level entry
// points check format and size, then walk the blocks row by row, decode each into a local buffer
// and copy out the texels that lie inside the level. A block decoder reads two endpoints, has a
// palette function expand them, and looks up each texel's index in that palette. The float entry
// point converts the wider formats itself and sends the rest through the 8-bit path, using the
// caller's float buffer as scratch space.
void texkit_bc1_palette(uint32_t c0, uint32_t c1, bool four_colour_only, uint8_t palette[16]) {
  const uint32_t e0[3] = {texkit_expand5(c0 >> 11), texkit_expand6((c0 >> 5) & 63), texkit_expand5(c0 & 31)};
  const uint32_t e1[3] = {texkit_expand5(c1 >> 11), texkit_expand6((c1 >> 5) & 63), texkit_expand5(c1 & 31)};
  // The packed 16-bit values are compared, not the widened colours, so swapping the endpoints
  // changes the mode as well as the index order. Equal endpoints give the three-colour mode unless
  // four_colour_only is set.
  const bool four = four_colour_only || c0 > c1;
  for (int c = 0; c < 3; ++c) {
    palette[c] = uint8_t(e0[c]);
    palette[4 + c] = uint8_t(e1[c]);
    if (four) {
      // Adding 1 before dividing by 3 rounds to nearest: channels 255 and 0 give 511 / 3 = 170
      // here and 256 / 3 = 85 on the next line.
      palette[8 + c] = uint8_t((2 * e0[c] + e1[c] + 1) / 3);
      palette[12 + c] = uint8_t((e0[c] + 2 * e1[c] + 1) / 3);
    } else {
      palette[8 + c] = uint8_t((e0[c] + e1[c] + 1) / 2);
      palette[12 + c] = 0;
    }
  }
  palette[3] = palette[7] = palette[11] = 255;
  palette[15] = four ? 255 : 0;
}

// The order of the endpoints selects the mode. Entries 0 and 1 are the endpoints themselves, so
// the interpolated values start at entry 2.
void texkit_bc4_palette(uint32_t a0, uint32_t a1, uint8_t palette[8]) {
  palette[0] = uint8_t(a0);
  palette[1] = uint8_t(a1);
  if (a0 > a1) {
    // Entry 2 lies nearest a0 and entry 7 nearest a1. With a0 = 255 and a1 = 0, entry 2 is (6 *
    // 255 + 3) / 7 = 219 and entry 7 is (255 + 3) / 7 = 36.
    for (uint32_t i = 1; i <= 6; ++i) palette[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    // Equal endpoints also come here. Only four steps are interpolated, which leaves entries 6 and
    // 7 for an exact 0 and 255 whatever the endpoints are.
    for (uint32_t i = 1; i <= 4; ++i) palette[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
    palette[6] = 0;
    palette[7] = 255;
  }
}

void texkit_decode_bc1_block(const uint8_t* block, bool four_colour_only, uint8_t rgba[64]) {
  const uint32_t c0 = block[0] | uint32_t(block[1]) << 8;
  const uint32_t c1 = block[2] | uint32_t(block[3]) << 8;
  uint8_t palette[16];
  texkit_bc1_palette(c0, c1, four_colour_only, palette);
  const uint32_t indices =
      block[4] | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
  for (uint32_t i = 0; i < 16; ++i) {
    // Texel 0 uses the lowest two bits. Texel 5, the second of the second row, uses bits 10 and
    // 11, which lie in the second index byte.
    const uint32_t index = (indices >> (2 * i)) & 3;
    for (uint32_t c = 0; c < 4; ++c) rgba[i * 4 + c] = palette[index * 4 + c];
  }
}

void texkit_decode_bc4_block(const uint8_t* block, uint8_t* out, uint32_t stride) {
  uint8_t palette[8];
  texkit_bc4_palette(block[0], block[1], palette);
  // The sixteen 3-bit indices fill 48 bits and can straddle bytes: texel 5 takes bits 15 to 17.
  // Joining the six bytes first lets one shift reach any of them.
  uint64_t indices = 0;
  for (int i = 0; i < 6; ++i) indices |= uint64_t(block[2 + i]) << (8 * i);
  for (uint32_t i = 0; i < 16; ++i) out[i * stride] = palette[(indices >> (3 * i)) & 7];
}

// Returns false and leaves rgba untouched for a format without a case here. decode_rgba8 ignores
// the result, so its callers must filter such formats out first.
bool texkit_decode_block(texkit_format_t format, const uint8_t* block, uint8_t rgba[64]) {
  switch (format) {
    case texkit_format_t::bc1:
      texkit_decode_bc1_block(block, false, rgba);
      return true;
    case texkit_format_t::bc3:
      // Colour has to be decoded first: it writes alpha 255 to every texel, and the alpha block,
      // stored in the first 8 bytes, then overwrites that.
      texkit_decode_bc1_block(block + 8, true, rgba);
      texkit_decode_bc4_block(block, rgba + 3, 4);
      return true;
    case texkit_format_t::bc4:
    case texkit_format_t::bc5:
      for (uint32_t i = 0; i < 16; ++i) {
        // The BC4 decoder writes one byte per texel, so the other channels are set here. For BC5
        // the green zeros are then replaced from the second block.
        rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
        rgba[i * 4 + 3] = 255;
      }
      texkit_decode_bc4_block(block, rgba, 4);
      if (format == texkit_format_t::bc5) texkit_decode_bc4_block(block + 8, rgba + 1, 4);
      return true;
    case texkit_format_t::bc7:
      texkit_decode_bc7_block(block, rgba);
      return true;
    default:
      return false;
  }
}

namespace {

// texkit_level_bytes returns 0 for a value outside the format table, so a size check alone would
// let such a format through.
bool decodable(texkit_format_t format) { return uint32_t(format) < texkit_format_count; }

// Decodes a level of an 8-bit format into RGBA bytes; shared by both public
// entry points.
void decode_rgba8(texkit_format_t format, uint32_t width, uint32_t height, const uint8_t* data, uint8_t* rgba) {
  const texkit_format_info_t& info = texkit_format_info(format);
  if (info.block_side == 4) {
    // Rounds up so that a partial block counts: a width of 5 gives 2 blocks.
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    uint8_t block[64];
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) {
        texkit_decode_block(format, data + (uint64_t(by) * bw + bx) * info.block_bytes, block);
        // The extra bounds drop the padding of edge blocks. At width 5 the second block
        // contributes only its first column; copying more would spill into the next row or past
        // the buffer.
        for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
          for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
            for (uint32_t c = 0; c < 4; ++c)
              rgba[((uint64_t(by) * 4 + y) * width + bx * 4 + x) * 4 + c] = block[(y * 4 + x) * 4 + c];
      }
    return;
  }
  const uint64_t count = uint64_t(width) * height;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* o = rgba + i * 4;
    if (format == texkit_format_t::r8) {
      o[0] = data[i];
      o[1] = o[2] = 0;
      o[3] = 255;
    } else {
      // Every format other than r8 that gets here is read as four bytes in blue, green, red order,
      // hence the swap of t[0] and t[2].
      const uint8_t* t = data + i * 4;
      o[0] = t[2];
      o[1] = t[1];
      o[2] = t[0];
      o[3] = format == texkit_format_t::b8g8r8x8 ? 255 : t[3];
    }
  }
}

}  // namespace

bool texkit_decode_level_rgba8(texkit_format_t format, uint32_t width, uint32_t height, const uint8_t* data,
                               uint64_t size, uint8_t* rgba) {
  // These formats must not reach decode_rgba8: r16g16 and r9g9b9e5 would be read as blue, green,
  // red bytes, and bc6h_uf16 would copy out a block that was never filled.
  if (!decodable(format) || format == texkit_format_t::bc6h_uf16 || format == texkit_format_t::r9g9b9e5 ||
      format == texkit_format_t::r16g16)
    return false;
  if (size < texkit_level_bytes(format, width, height)) return false;
  decode_rgba8(format, width, height, data, rgba);
  return true;
}

bool texkit_decode_level_f32(texkit_format_t format, uint32_t width, uint32_t height, const uint8_t* data,
                             uint64_t size, float* rgba) {
  // Data longer than the level is accepted and the rest ignored. A zero width or height needs 0
  // bytes, so the call succeeds and writes nothing.
  if (!decodable(format) || size < texkit_level_bytes(format, width, height)) return false;
  const uint64_t count = uint64_t(width) * height;
  if (format == texkit_format_t::r9g9b9e5) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* t = data + i * 4;
      texkit_unpack_rgb9e5(t[0] | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24, rgba + i * 4);
      rgba[i * 4 + 3] = 1.0f;
    }
    return true;
  }
  if (format == texkit_format_t::bc6h_uf16) {
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    uint16_t block[48];
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) {
        texkit_decode_bc6h_block(data + (uint64_t(by) * bw + bx) * 16, block);
        for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
          for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
            float* o = rgba + ((uint64_t(by) * 4 + y) * width + bx * 4 + x) * 4;
            for (uint32_t c = 0; c < 3; ++c) o[c] = texkit_half_to_float(block[(y * 4 + x) * 3 + c]);
            o[3] = 1.0f;
          }
      }
    return true;
  }
  if (format == texkit_format_t::r16g16) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* t = data + i * 4;
      rgba[i * 4] = float(t[0] | uint32_t(t[1]) << 8) / 65535.0f;
      rgba[i * 4 + 1] = float(t[2] | uint32_t(t[3]) << 8) / 65535.0f;
      rgba[i * 4 + 2] = 0.0f;
      rgba[i * 4 + 3] = 1.0f;
    }
    return true;
  }
  // 8-bit results are widened in place from the back, so no second buffer
  // is needed: texel i's four bytes sit below its four floats.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(rgba);
  decode_rgba8(format, width, height, data, bytes);
  // Writing float i covers bytes 4i to 4i + 3, while the bytes still to be read lie below i. Going
  // upwards, float 0 would destroy bytes 1 to 3 before they were read.
  for (uint64_t i = count * 4; i-- > 0;) rgba[i] = float(bytes[i]) / 255.0f;
  return true;
}

}  // namespace zarun
