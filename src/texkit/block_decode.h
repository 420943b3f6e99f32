#pragma once
// Block decoders with the Direct3D rules, 8-bit results rounded to nearest.
// The encoders use the same palette functions to measure their candidates,
// so what they optimise is exactly what a decoder shows.

#include <cstdint>

namespace zarun {

// 5- and 6-bit channels widened to 8 bits by repeating the high bits.
inline uint32_t texkit_expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t texkit_expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// The four palette colours (RGBA) of a BC1-style colour block with endpoints
// c0, c1 (RGB565). `four_colour_only` is BC3's rule (always four colours);
// otherwise c0 <= c1 selects three colours and a transparent black.
void texkit_bc1_palette(uint32_t c0, uint32_t c1, bool four_colour_only, uint8_t palette[16]);

// The eight values of a BC4-style block with endpoints a0, a1.
void texkit_bc4_palette(uint32_t a0, uint32_t a1, uint8_t palette[8]);

// Decodes the colour half (8 bytes) into RGBA; alpha from the palette.
void texkit_decode_bc1_block(const uint8_t* block, bool four_colour_only, uint8_t rgba[64]);

// Decodes a BC4 block (8 bytes) into one channel of RGBA texels (`stride`
// bytes apart).
void texkit_decode_bc4_block(const uint8_t* block, uint8_t* out, uint32_t stride);

}  // namespace zarun
