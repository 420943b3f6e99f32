#pragma once
// BC7's fixed tables: the eight modes' field widths, the partition patterns
// with their anchor texels, and the interpolation weights. Shared by the
// decoder and the encoder so both read one definition.

#include <cstdint>

namespace zarun {

// One mode's fields in block order (mode bits, partition, rotation, index
// selection, colour, alpha, p-bits, primary and secondary indices).
struct texkit_bc7_mode_t {
  uint8_t subsets;         // 1 to 3
  uint8_t partition_bits;  // 0, 4 or 6
  uint8_t rotation_bits;   // 0 or 2
  uint8_t selector_bits;   // 1 for mode 4's index selection, else 0
  uint8_t colour_bits;     // stored bits per colour channel
  uint8_t alpha_bits;      // 0: every endpoint has alpha 255
  uint8_t unique_pbits;    // 1: one p-bit per endpoint
  uint8_t shared_pbits;    // 1: one p-bit per subset
  uint8_t index_bits;      // primary index width
  uint8_t index2_bits;     // secondary index width (0: none)
};

constexpr texkit_bc7_mode_t texkit_bc7_modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Interpolation weights in 64ths by index width (2, 3, 4 bits):
// value = ((64 − w)·e0 + w·e1 + 32) >> 6.
constexpr uint8_t texkit_bc7_weights2[4] = {0, 21, 43, 64};
constexpr uint8_t texkit_bc7_weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t texkit_bc7_weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline const uint8_t* texkit_bc7_weights(uint32_t index_bits) {
  return index_bits == 2 ? texkit_bc7_weights2 : index_bits == 3 ? texkit_bc7_weights3 : texkit_bc7_weights4;
}

inline uint32_t texkit_bc7_interpolate(uint32_t e0, uint32_t e1, uint32_t weight) {
  return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

// subset[k − 1][p][t]: the subset of texel t in pattern p of a k-subset mode
// (k = 1 is all zeros); anchor[k − 1][p][s]: the anchor texel of subset s.
struct texkit_bc7_partitions_t {
  uint8_t subset[3][64][16];
  uint8_t anchor[3][64][3];
};

const texkit_bc7_partitions_t& texkit_bc7_partition_table();

}  // namespace zarun
