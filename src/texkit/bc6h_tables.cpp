// BC6H's fixed tables: the fourteen modes with their endpoint widths and
// the place of every endpoint bit in the block. The field lists follow the
// blocks' own order, so each list starts right after the mode bits and ends
// at the partition number (two regions) or the indices (one region).
#include "texkit/bc6h_tables.h"

namespace zarun {

namespace {

// Endpoint channels: E0 (r0, g0, b0) to E3 (r3, g3, b3).
enum : uint8_t { r0, g0, b0, r1, g1, b1, r2, g2, b2, r3, g3, b3 };

// The runs are listed in stream order, since the encoder and the width check below walk them with
// a running bit position. With 2 mode bits, g2's bit 4 is block bit 2, b2's bit 4 is bit 3, b3's
// bit 4 is bit 4, and r0 fills bits 5 to 14.
constexpr texkit_bc6h_field_t fields_0[] = {
    {g2, 4, 4}, {b2, 4, 4}, {b3, 4, 4}, {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 4}, {g3, 4, 4}, {g2, 0, 3},
    {g1, 0, 4}, {b3, 0, 0}, {g3, 0, 3}, {b1, 0, 4}, {b3, 1, 1}, {b2, 0, 3}, {r2, 0, 4}, {b3, 2, 2}, {r3, 0, 4},
    {b3, 3, 3},
};
// Here b3 is scattered over six one-bit runs, and its bit 5 comes before its bit 4. Sorting them
// would move the bits in the block.
constexpr texkit_bc6h_field_t fields_1[] = {
    {g2, 5, 5}, {g3, 4, 4}, {g3, 5, 5}, {r0, 0, 6}, {b3, 0, 0}, {b3, 1, 1}, {b2, 4, 4}, {g0, 0, 6}, {b2, 5, 5},
    {b3, 2, 2}, {g2, 4, 4}, {b0, 0, 6}, {b3, 3, 3}, {b3, 5, 5}, {b3, 4, 4}, {r1, 0, 5}, {g2, 0, 3}, {g1, 0, 5},
    {g3, 0, 3}, {b1, 0, 5}, {b2, 0, 3}, {r2, 0, 5}, {r3, 0, 5},
};
// E0 has 11 bits, but only bits 0 to 9 stand together; bit 10 of each channel follows that
// channel's E1 delta. For red, r1 takes block bits 35 to 39 and r0's bit 10 is block bit 40.
constexpr texkit_bc6h_field_t fields_2[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 4}, {r0, 10, 10}, {g2, 0, 3}, {g1, 0, 3}, {g0, 10, 10},
    {b3, 0, 0}, {g3, 0, 3}, {b1, 0, 3}, {b0, 10, 10}, {b3, 1, 1}, {b2, 0, 3}, {r2, 0, 4}, {b3, 2, 2},
    {r3, 0, 4}, {b3, 3, 3},
};
constexpr texkit_bc6h_field_t fields_6[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 3}, {r0, 10, 10}, {g3, 4, 4}, {g2, 0, 3}, {g1, 0, 4},
    {g0, 10, 10}, {g3, 0, 3}, {b1, 0, 3}, {b0, 10, 10}, {b3, 1, 1}, {b2, 0, 3}, {r2, 0, 3}, {b3, 0, 0},
    {b3, 2, 2}, {r3, 0, 3}, {g2, 4, 4}, {b3, 3, 3},
};
constexpr texkit_bc6h_field_t fields_10[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 3}, {r0, 10, 10}, {b2, 4, 4}, {g2, 0, 3}, {g1, 0, 3},
    {g0, 10, 10}, {b3, 0, 0}, {g3, 0, 3}, {b1, 0, 4}, {b0, 10, 10}, {b2, 0, 3}, {r2, 0, 3}, {b3, 1, 1},
    {b3, 2, 2}, {r3, 0, 3}, {b3, 4, 4}, {b3, 3, 3},
};
constexpr texkit_bc6h_field_t fields_14[] = {
    {r0, 0, 8}, {b2, 4, 4}, {g0, 0, 8}, {g2, 4, 4}, {b0, 0, 8}, {b3, 4, 4}, {r1, 0, 4}, {g3, 4, 4}, {g2, 0, 3},
    {g1, 0, 4}, {b3, 0, 0}, {g3, 0, 3}, {b1, 0, 4}, {b3, 1, 1}, {b2, 0, 3}, {r2, 0, 4}, {b3, 2, 2}, {r3, 0, 4},
    {b3, 3, 3},
};
constexpr texkit_bc6h_field_t fields_18[] = {
    {r0, 0, 7}, {g3, 4, 4}, {b2, 4, 4}, {g0, 0, 7}, {b3, 2, 2}, {g2, 4, 4}, {b0, 0, 7}, {b3, 3, 3}, {b3, 4, 4},
    {r1, 0, 5}, {g2, 0, 3}, {g1, 0, 4}, {b3, 0, 0}, {g3, 0, 3}, {b1, 0, 4}, {b3, 1, 1}, {b2, 0, 3}, {r2, 0, 5},
    {r3, 0, 5},
};
constexpr texkit_bc6h_field_t fields_22[] = {
    {r0, 0, 7}, {b3, 0, 0}, {b2, 4, 4}, {g0, 0, 7}, {g2, 5, 5}, {g2, 4, 4}, {b0, 0, 7}, {g3, 5, 5}, {b3, 4, 4},
    {r1, 0, 4}, {g3, 4, 4}, {g2, 0, 3}, {g1, 0, 5}, {g3, 0, 3}, {b1, 0, 4}, {b3, 1, 1}, {b2, 0, 3}, {r2, 0, 4},
    {b3, 2, 2}, {r3, 0, 4}, {b3, 3, 3},
};
constexpr texkit_bc6h_field_t fields_26[] = {
    {r0, 0, 7}, {b3, 1, 1}, {b2, 4, 4}, {g0, 0, 7}, {b2, 5, 5}, {g2, 4, 4}, {b0, 0, 7}, {b3, 5, 5}, {b3, 4, 4},
    {r1, 0, 4}, {g3, 4, 4}, {g2, 0, 3}, {g1, 0, 4}, {b3, 0, 0}, {g3, 0, 3}, {b1, 0, 5}, {b2, 0, 3}, {r2, 0, 4},
    {b3, 2, 2}, {r3, 0, 4}, {b3, 3, 3},
};
// All four endpoints are plain 6-bit values: 12 channels of 6 bits and 5 mode bits make 77.
constexpr texkit_bc6h_field_t fields_30[] = {
    {r0, 0, 5}, {g3, 4, 4}, {b3, 0, 0}, {b3, 1, 1}, {b2, 4, 4}, {g0, 0, 5}, {g2, 5, 5}, {b2, 5, 5}, {b3, 2, 2},
    {g2, 4, 4}, {b0, 0, 5}, {g3, 5, 5}, {b3, 3, 3}, {b3, 5, 5}, {b3, 4, 4}, {r1, 0, 5}, {g2, 0, 3}, {g1, 0, 5},
    {g3, 0, 3}, {b1, 0, 5}, {b2, 0, 3}, {r2, 0, 5}, {r3, 0, 5},
};
// In the one-region lists E0 and E1 share 20 bits per channel: 10 + 10 here, then 11 + 9, 12 + 8
// and 16 + 4.
constexpr texkit_bc6h_field_t fields_3[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 9}, {g1, 0, 9}, {b1, 0, 9},
};
constexpr texkit_bc6h_field_t fields_7[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 8}, {r0, 10, 10}, {g1, 0, 8}, {g0, 10, 10}, {b1, 0, 8},
    {b0, 10, 10},
};
// The run 11, 10 is stored from the top down: block bit 43 holds r0's bit 11 and block bit 44 its
// bit 10.
constexpr texkit_bc6h_field_t fields_11[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 7}, {r0, 11, 10}, {g1, 0, 7}, {g0, 11, 10}, {b1, 0, 7},
    {b0, 11, 10},
};
constexpr texkit_bc6h_field_t fields_15[] = {
    {r0, 0, 9}, {g0, 0, 9}, {b0, 0, 9}, {r1, 0, 3}, {r0, 15, 10}, {g1, 0, 3}, {g0, 15, 10}, {b1, 0, 3},
    {b0, 15, 10},
};

// Row order matters to the encoder, which keeps the first of equal errors and uses table order
// among modes of equal precision. In each region count the untransformed row has the fewest
// endpoint bits, so it is tried last and its endpoints always fit. The last number is the length
// of the field list, which the pointer does not carry.
constexpr texkit_bc6h_mode_t mode_rows[texkit_bc6h_mode_count] = {
    {0, 2, 2, true, 10, {5, 5, 5}, fields_0, 19},
    {1, 2, 2, true, 7, {6, 6, 6}, fields_1, 23},
    {2, 5, 2, true, 11, {5, 4, 4}, fields_2, 18},
    {6, 5, 2, true, 11, {4, 5, 4}, fields_6, 20},
    {10, 5, 2, true, 11, {4, 4, 5}, fields_10, 20},
    {14, 5, 2, true, 9, {5, 5, 5}, fields_14, 19},
    {18, 5, 2, true, 8, {6, 5, 5}, fields_18, 19},
    {22, 5, 2, true, 8, {5, 6, 5}, fields_22, 21},
    {26, 5, 2, true, 8, {5, 5, 6}, fields_26, 21},
    {30, 5, 2, false, 6, {6, 6, 6}, fields_30, 23},
    {3, 5, 1, false, 10, {10, 10, 10}, fields_3, 6},
    {7, 5, 1, true, 11, {9, 9, 9}, fields_7, 9},
    {11, 5, 1, true, 12, {8, 8, 8}, fields_11, 9},
    {15, 5, 1, true, 16, {4, 4, 4}, fields_15, 9},
};

// Each mode's fields fill the bits from the mode bits up to the partition
// number or the indices without a gap, and no field is wider than its
// endpoint.
constexpr bool fields_fill_the_header() {
  for (const texkit_bc6h_mode_t& mode : mode_rows) {
    uint32_t pos = mode.mode_bits;
    for (uint32_t i = 0; i < mode.field_count; ++i) {
      const texkit_bc6h_field_t& f = mode.fields[i];
      // A reversed run has its highest bit in `first`, so the larger end is the one to check.
      const uint32_t high = f.first > f.last ? f.first : f.last;
      // Endpoints 0 to 2 are E0's channels; the rest take the delta width of their channel, as g2
      // = 7 gives 7 % 3 = 1, green. For untransformed modes both widths are equal.
      const uint32_t width = f.endpoint < 3 ? mode.endpoint_bits : mode.delta_bits[f.endpoint % 3];
      if (high >= width) return false;
      // Both ends belong to the run: 15 down to 10 counts 6 bits, 4 to 4 counts 1.
      pos += (f.first > f.last ? f.first - f.last : f.last - f.first) + 1;
    }
    // What remains of the 128 bits is 5 partition bits and 16 · 3 − 2 index bits for two regions
    // (51), or 16 · 4 − 1 index bits for one (63). The subtracted bits are the anchors' implied
    // top bits.
    if (pos != (mode.regions == 2 ? 77u : 65u)) return false;
  }
  return true;
}
// A wrong width or field count stops the build here. Exchanging two runs of equal length leaves
// the sum unchanged, so their order must be kept by hand.
static_assert(fields_fill_the_header(), "a mode's endpoint fields do not fill its header");

}  // namespace

const texkit_bc6h_mode_t* texkit_bc6h_mode_table() { return mode_rows; }

// Comparing the value alone is enough: every 5-bit mode value has 2 or 3 in its low two bits, so
// none can be taken for the 2-bit modes 0 and 1.
const texkit_bc6h_mode_t* texkit_bc6h_find_mode(uint32_t value) {
  for (const texkit_bc6h_mode_t& mode : mode_rows)
    if (mode.value == value) return &mode;
  return nullptr;
}

}  // namespace zarun
