// The BC7 block decoder: the exact integer rules, 8-bit results. A block
// whose first byte is 0 has no mode and decodes to transparent black.
#include "texkit/bc7_decode.h"

#include "texkit/bc7_tables.h"

namespace zarun {

namespace {

// Reads the block as one 128-bit little-endian number, fields least
// significant bit first.
struct bit_reader_t {
  const uint8_t* block;
  uint32_t pos = 0;
  // A count of 0 returns 0 and leaves the position alone, so fields a mode lacks can be read
  // without a test.
  uint32_t read(uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i, ++pos) v |= uint32_t((block[pos >> 3] >> (pos & 7)) & 1) << i;
    return v;
  }
};

// Repeats the top bits below the value so that the full code reaches 255: 5-bit 22 gives 176 | 5 =
// 181. It needs 4 to 8 bits, as the right shift would be negative below that.
uint32_t widen(uint32_t v, uint32_t bits) { return bits == 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8)); }

}  // namespace

void texkit_decode_bc7_block(const uint8_t* block, uint8_t rgba[64]) {
  // This also guarantees that the search for the lowest set bit below ends within the first byte.
  if (block[0] == 0) {
    for (uint32_t i = 0; i < 64; ++i) rgba[i] = 0;
    return;
  }
  uint32_t mode = 0;
  while (!((block[0] >> mode) & 1)) ++mode;
  const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
  // The mode is stored as that many zeros and a one, so mode 5 uses 6 bits and the fields start at
  // bit 6.
  bit_reader_t in{block, mode + 1};
  const uint32_t partition = in.read(m.partition_bits);
  const uint32_t rotation = in.read(m.rotation_bits);
  const uint32_t selector = in.read(m.selector_bits);
  const uint32_t endpoints = 2u * m.subsets;
  uint32_t e[6][4];
  // The stream holds one channel of all endpoints before the next channel, hence the channel loop
  // outside.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t k = 0; k < endpoints; ++k) e[k][c] = in.read(m.colour_bits);
  for (uint32_t k = 0; k < endpoints; ++k) e[k][3] = m.alpha_bits ? in.read(m.alpha_bits) : 255;
  uint32_t pbit[6] = {};
  if (m.unique_pbits)
    for (uint32_t k = 0; k < endpoints; ++k) pbit[k] = in.read(1);
  if (m.shared_pbits)
    for (uint32_t s = 0; s < m.subsets; ++s) pbit[2 * s] = pbit[2 * s + 1] = in.read(1);
  // Used as a number too: 1 widens each stored value by one bit.
  const uint32_t has_pbits = m.unique_pbits | m.shared_pbits;
  // The p-bit becomes the lowest bit before widening: stored 1010 with p-bit 1 is 10101 = 21,
  // which widens to 168 | 5 = 173.
  for (uint32_t k = 0; k < endpoints; ++k) {
    for (uint32_t c = 0; c < 3; ++c)
      e[k][c] = widen(has_pbits ? (e[k][c] << 1 | pbit[k]) : e[k][c], m.colour_bits + has_pbits);
    if (m.alpha_bits) e[k][3] = widen(has_pbits ? (e[k][3] << 1 | pbit[k]) : e[k][3], m.alpha_bits + has_pbits);
  }
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  const uint8_t* subset = table.subset[m.subsets - 1][partition];
  const uint8_t* anchor = table.anchor[m.subsets - 1][partition];
  uint32_t index1[16], index2[16] = {};
  for (uint32_t t = 0; t < 16; ++t) {
    bool is_anchor = false;
    // Each subset's anchor index has an implied top bit of 0 and is stored one bit shorter.
    // Missing one would shift every later index.
    for (uint32_t s = 0; s < m.subsets; ++s) is_anchor |= anchor[s] == t;
    index1[t] = in.read(is_anchor ? m.index_bits - 1u : m.index_bits);
  }
  if (m.index2_bits)
    for (uint32_t t = 0; t < 16; ++t) index2[t] = in.read(t == 0 ? m.index2_bits - 1u : m.index2_bits);
  // Mode 4 with the selector set drives colour by the secondary indices.
  const bool swap_sets = selector == 1;
  const uint32_t colour_bits = swap_sets ? m.index2_bits : m.index_bits;
  // With a single index set, alpha follows the colour indices and must use their weights.
  const uint32_t alpha_bits = m.index2_bits == 0 ? m.index_bits : swap_sets ? m.index_bits : m.index2_bits;
  const uint8_t* colour_weights = texkit_bc7_weights(colour_bits);
  const uint8_t* alpha_weights = texkit_bc7_weights(alpha_bits);
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = subset[t];
    const uint32_t ci = m.index2_bits == 0 ? index1[t] : swap_sets ? index2[t] : index1[t];
    const uint32_t ai = m.index2_bits == 0 ? index1[t] : swap_sets ? index1[t] : index2[t];
    uint8_t* o = rgba + t * 4;
    for (uint32_t c = 0; c < 3; ++c) o[c] = uint8_t(texkit_bc7_interpolate(e[2 * s][c], e[2 * s + 1][c], colour_weights[ci]));
    o[3] = uint8_t(texkit_bc7_interpolate(e[2 * s][3], e[2 * s + 1][3], alpha_weights[ai]));
    // The swap undoes the encoder's exchange of alpha with R, G or B (rotation 1, 2 or 3), so it
    // has to come after both interpolations.
    if (rotation != 0) {
      const uint8_t swap = o[rotation - 1];
      o[rotation - 1] = o[3];
      o[3] = swap;
    }
  }
}

}  // namespace zarun
