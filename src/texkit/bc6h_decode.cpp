// The BC6H UF16 block decoder: endpoint bits gathered by the mode's field
// list, deltas added to E0 with wrap-around, endpoints widened to 16 bits,
// interpolated, and scaled by 31/64 into half bit patterns.
#include "texkit/bc6h_decode.h"

#include <cmath>

#include "texkit/bc6h_tables.h"
#include "texkit/bc7_tables.h"

namespace zarun {

namespace {

// Bits are numbered from the lowest bit of byte 0 upward, so position 11 is bit 3 of block[1].
uint32_t bit_at(const uint8_t* block, uint32_t pos) { return (block[pos >> 3] >> (pos & 7)) & 1; }

// Advances the caller's pos, so successive calls continue through the block; the first bit read
// becomes the lowest.
uint32_t read_bits(const uint8_t* block, uint32_t& pos, uint32_t count) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < count; ++i, ++pos) v |= bit_at(block, pos) << i;
  return v;
}

// Flipping the sign bit and subtracting its weight maps the upper half to negatives: with 5 bits,
// 31 becomes 15 - 16 = -1.
int32_t sign_extend(uint32_t v, uint32_t bits) {
  const uint32_t sign = 1u << (bits - 1);
  return int32_t((v & (2 * sign - 1)) ^ sign) - int32_t(sign);
}

// Both ends are pinned so that 0 and 0xFFFF are reached exactly; with 10 bits, 512 gives 32800.
uint32_t unquantise(uint32_t x, uint32_t bits) {
  if (bits >= 15) return x;
  if (x == 0) return 0;
  if (x == (1u << bits) - 1) return 0xFFFF;
  return ((x << 15) + 0x4000) >> (bits - 1);
}

}  // namespace

void texkit_decode_bc6h_block(const uint8_t* block, uint16_t rgb[48]) {
  const uint32_t low = block[0] & 3;
  // Low bits 0 and 1 are complete two-bit modes; otherwise five bits select the mode.
  const texkit_bc6h_mode_t* mode = texkit_bc6h_find_mode(low < 2 ? low : block[0] & 31u);
  if (!mode) {
    for (uint32_t i = 0; i < 48; ++i) rgb[i] = 0;
    return;
  }
  uint32_t e[12] = {};
  uint32_t pos = mode->mode_bits;
  for (uint32_t f = 0; f < mode->field_count; ++f) {
    const texkit_bc6h_field_t& field = mode->fields[f];
    const int step = field.first <= field.last ? 1 : -1;
    // A field may run upward or downward; testing after the read includes `last` and handles
    // one-bit fields.
    for (int b = field.first;; b += step) {
      e[field.endpoint] |= bit_at(block, pos++) << b;
      if (b == field.last) break;
    }
  }
  const uint32_t epb = mode->endpoint_bits, mask = (1u << epb) - 1;
  const uint32_t endpoints = 2u * mode->regions;
  // The mask wraps the sum: with 10 bits, base 5 and delta -6 give 1023. This must precede
  // widening.
  if (mode->transformed)
    for (uint32_t k = 1; k < endpoints; ++k)
      for (uint32_t c = 0; c < 3; ++c)
        e[3 * k + c] = uint32_t(int32_t(e[c]) + sign_extend(e[3 * k + c], mode->delta_bits[c])) & mask;
  uint32_t u[12];
  for (uint32_t k = 0; k < 3 * endpoints; ++k) u[k] = unquantise(e[k], epb);
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  const uint32_t partition = mode->regions == 2 ? read_bits(block, pos, 5) : 0;
  const uint8_t* region = table.subset[mode->regions - 1][partition];
  const uint32_t anchor = mode->regions == 2 ? table.anchor[1][partition][1] : 0;
  const uint32_t index_bits = mode->regions == 2 ? 3 : 4;
  const uint8_t* weights = texkit_bc7_weights(index_bits);
  for (uint32_t t = 0; t < 16; ++t) {
    // Each region's anchor texel stores one bit less, its top index bit being zero. With one
    // region, both tests name texel 0.
    const uint32_t index = read_bits(block, pos, t == 0 || t == anchor ? index_bits - 1 : index_bits);
    const uint32_t r = region[t], w = weights[index];
    for (uint32_t c = 0; c < 3; ++c) {
      const uint32_t i = ((64 - w) * u[6 * r + c] + w * u[6 * r + 3 + c] + 32) >> 6;
      // The largest input, 65535, becomes 31743 (0x7BFF), the largest finite half.
      rgb[t * 3 + c] = uint16_t((i * 31) >> 6);
    }
  }
}

// Normal values regain the implicit 1024: 0x3C00 gives 1024 * 2^-10 = 1.
float texkit_half_to_float(uint16_t half) {
  const uint32_t exponent = (half >> 10) & 31, mantissa = half & 1023;
  float magnitude;
  if (exponent == 0)
    magnitude = std::ldexp(float(mantissa), -24);
  else if (exponent == 31)
    magnitude = mantissa ? NAN : INFINITY;
  else
    magnitude = std::ldexp(float(mantissa | 1024), int(exponent) - 25);
  return (half & 0x8000) ? -magnitude : magnitude;
}

}  // namespace zarun
