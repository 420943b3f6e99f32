#include "alpha_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "alpha_coverage.h"
#include "mip_chain.h"

namespace zarun {

namespace {

// Kind 0 corner areas by the pattern of opaque texels among v (2), h (4) and
// d (8), t being transparent; every pattern with t opaque is a full quarter.
constexpr float corner_table[16] = {
    0.0f,  0.25f, 0.21534264f, 0.25f, 0.21534264f, 0.25f, 0.24870612f, 0.25f,
    0.11952811f, 0.25f, 0.225f, 0.25f, 0.225f, 0.25f, 0.24872863f, 0.25f,
};

// Kind 0 block areas by the pattern of a (1), b (2), c (4), e (8).
constexpr float block_table[16] = {
    0.0f,  0.8002134f, 0.8002134f, 0.95f,       0.8002134f, 0.95f,       0.9974122f,  0.99872863f,
    0.8002134f, 0.9974122f, 0.95f, 0.99872863f, 0.95f,  0.99872863f, 0.99872863f, 1.0f,
};

float cube(float v) { return (v * v) * v; }

uint32_t pattern_of(float theta, float p, float q, float r, float s) {
  return (p >= theta ? 1u : 0u) | (q >= theta ? 2u : 0u) | (r >= theta ? 4u : 0u) | (s >= theta ? 8u : 0u);
}

float corner_value(uint32_t kind, float theta, float t, float v, float h, float d) {
  const uint32_t pattern = pattern_of(theta, t, v, h, d);
  if (kind == texobj_mipgen_alpha) return corner_table[pattern];
  switch (pattern) {
    case 0: return 0.0f;
    case 1: return t >= 0.2f ? 0.25f : cube(t - 0.2f) * 95.0f + 0.25f;
    case 2: return v >= 0.2f ? 0.25f - 0.03465736f / v : v * 0.88067484f - 0.09942176f;
    case 4: return h >= 0.2f ? 0.25f - 0.03465736f / h : h * 0.88067484f - 0.09942176f;
    case 6: return 0.25f - 1.0f / ((v - 0.03f) * 920.0f * (h - 0.03f));
    case 8: return d > 0.2f ? 0.21703391f / ((d + 0.078f) * (d + 0.078f)) * ((d - 0.2f) * (d - 0.2f)) : 0.0f;
    case 10: return 0.25f - 1.0f / (v * 31.5f + d * 7.875f);
    case 12: return 0.25f - 1.0f / (d * 7.875f + h * 31.5f);
    case 14: return 0.25f - 1.0f / ((d + 0.95f) * h * (v * 640.0f));
    default: return 0.25f;
  }
}

float block_value(uint32_t kind, float theta, float a, float b, float c, float e) {
  const uint32_t pattern = pattern_of(theta, a, b, c, e);
  if (kind == texobj_mipgen_alpha) return block_table[pattern];
  const auto one = [](float s) { return 0.9603f - 1.0f / (s * 5.533f + 0.686092f); };
  const auto side = [](float s1, float s2) { return 0.9435599f - 1.0f / (s1 * 101.0f * s2 + 1.19f); };
  const auto diagonal = [](float s1, float s2) { return 1.0f - 1.0f / ((s1 - 0.03f) * 460.0f * (s2 - 0.03f)); };
  const auto three = [](float p, float q, float r) { return 1.0f - 1.0f / ((p + 0.95f) * q * (r * 640.0f)); };
  switch (pattern) {
    case 0: return 0.0f;
    case 1: return one(a);
    case 2: return one(b);
    case 4: return one(c);
    case 8: return one(e);
    case 3: return side(a, b);
    case 5: return side(a, c);
    case 10: return side(b, e);
    case 12: return side(c, e);
    case 6: return diagonal(b, c);
    case 9: return diagonal(a, e);
    case 7: return three(a, c, b);
    case 11: return three(b, e, a);
    case 13: return three(c, e, a);
    case 14: return three(e, c, b);
    default: return 1.0f;
  }
}

// The area of a texel is the sum of its four quarters, (top-left +
// top-right) + (bottom-left + bottom-right); each quarter is the corner
// function over the block at that corner: the texel, its vertical, its
// horizontal and its diagonal neighbour toward that corner.
float texel_area_of(uint32_t kind, float theta, const float n[3][3]) {
  const float top_left = corner_value(kind, theta, n[1][1], n[0][1], n[1][0], n[0][0]);
  const float top_right = corner_value(kind, theta, n[1][1], n[0][1], n[1][2], n[0][2]);
  const float bottom_left = corner_value(kind, theta, n[1][1], n[2][1], n[1][0], n[2][0]);
  const float bottom_right = corner_value(kind, theta, n[1][1], n[2][1], n[1][2], n[2][2]);
  return (top_left + top_right) + (bottom_left + bottom_right);
}

// The current area of a block (a b / c e): the four quarters that face its
// centre.
float block_now_of(uint32_t kind, float theta, float a, float b, float c, float e) {
  return (corner_value(kind, theta, a, c, b, e) + corner_value(kind, theta, b, e, a, c)) +
         (corner_value(kind, theta, c, a, e, b) + corner_value(kind, theta, e, b, c, a));
}

struct pyramid_region_data_t {
  float area;
  float target;  // negative when no texel of the region is a candidate
};

// Every value of `bits` bits with its bits moved `stride` places apart
// (bit i to bit stride * i), as a table.
template <typename value_t, uint32_t bits, uint32_t stride>
constexpr auto spread_table = [] {
  struct table_t {
    value_t v[1u << bits];
    constexpr value_t operator[](uint32_t i) const { return v[i]; }
  } t{};
  for (uint32_t i = 0; i < (1u << bits); ++i) {
    for (uint32_t b = 0; b < bits; ++b) t.v[i] = value_t(t.v[i] | (i >> b & 1) << (stride * b));
  }
  return t;
}();

// The bits of a byte moved to the even places (for Z order).
constexpr auto spread_byte = spread_table<uint16_t, 8, 2>;

// Four floats, or the lanes of a comparison of them (all bits set where
// true), worked on side by side.
typedef float float4_t __attribute__((vector_size(16)));
typedef int32_t mask4_t __attribute__((vector_size(16)));

float4_t load4(const float* p) {
  float4_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store4(float* p, float4_t v) { std::memcpy(p, &v, sizeof v); }
// The lanes of v where m is set, else 0.
float4_t masked(mask4_t m, float4_t v) { return float4_t(mask4_t(v) & m); }
// Of eight consecutive floats in a and b: those at even places, at odd places.
float4_t evens(float4_t a, float4_t b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6); }
float4_t odds(float4_t a, float4_t b) { return __builtin_shufflevector(a, b, 1, 3, 5, 7); }
// The floats at p, p + 2, p + 4 and p + 6.
float4_t every_other(const float* p) { return evens(load4(p), load4(p + 4)); }
// The alphas of the four texels (four floats each) from p on.
float4_t texel_alphas(const float* p) {
  const float4_t a = load4(p), b = load4(p + 4), c = load4(p + 8), d = load4(p + 12);
  return __builtin_shufflevector(__builtin_shufflevector(a, b, 3, 7, 3, 7), __builtin_shufflevector(c, d, 3, 7, 3, 7),
                                 0, 1, 4, 5);
}
// The lanes of a comparison as the four low bits, lane 0 lowest.
uint32_t lane_bits(mask4_t m) {
  const mask4_t bits = m & mask4_t{1, 2, 4, 8};
  const mask4_t pairs = bits | __builtin_shufflevector(bits, bits, 2, 3, 0, 1);
  return uint32_t((pairs | __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2))[0]);
}

// The bits of a 10-bit value moved three places apart (bit i to bit 3i).
constexpr auto spread_three = spread_table<uint32_t, 10, 3>;

// Most of the work is on the first new level and most of the memory traffic
// on level 0, so:
// - level 0 is only ever a parent and is read once, a row at a time as the
//   rows of level 1 need it; no level keeps its texel areas: a parent's are
//   made a few rows at a time from its cells (kind 0: eight texels per
//   step of table lookups);
// - what a new texel needs from its parents (its target, the target around
//   a candidate, the alpha it gets when it stays transparent) is worked out
//   in one pass over them, four texels side by side, and placed among the
//   regions and candidates a row of regions at a time, so each region and
//   candidate is written once;
// - arrays are sized by level 1 and serve every later level;
// - the balance visits candidates all over a level in no useful order (the
//   largest shortfall moves from quadrant to quadrant), so what it reads at
//   random is kept small: the opacity of the level as a plane of cells (a
//   bit per texel for kind 0, whose area functions depend only on which
//   texels are opaque; the opaque alpha for kind 1), the candidates in the
//   order of the region pyramid (only what choosing among them needs: the
//   alphas that flips get are written after the balance, into each row of
//   texels as the next level reads it), and
//   the pyramid with every region's four children side by side. Corner
//   areas and the areas around a candidate are functions of the cells of a
//   3x3 neighbourhood, recomputed where the balance looks (for kind 0 as
//   table lookups of the pattern) instead of stored for every texel;
// - on a level of a million texels what the balance reads at random still
//   spans megabytes: those arrays ask for large pages (array_large_t), which
//   saves most of their page faults and address-translation misses.
template <bool by_pattern>
struct area_method_t {
  using cell_t = std::conditional_t<by_pattern, uint8_t, float>;
  static constexpr uint32_t kind = by_pattern ? texobj_mipgen_alpha : texobj_mipgen_alphaspec;
  const float threshold = alpha_coverage_threshold(kind);
  // Kind 0, by the pattern of a 3x3 neighbourhood (bit 3 * row + column):
  // the texel's area, and the current area of the four blocks at its
  // corners and their area with the texel opaque (the centre bit set).
  float texel_table[512];
  float around_now_table[512];
  float around_if_opaque_table[512];
  float block_now_table[16];  // kind 0: a block's current area by its pattern

  // Kind 0: one bit per texel, in texel order (a level of a million texels
  // stays in the processor's cache); kind 1: the opaque alphas.
  using plane_t = std::conditional_t<by_pattern, uint64_t, float>;

  // The parent level (pw x ph). Its alphas are taken from its texels a row
  // at a time into a ring of compact rows as the new level needs them (kind
  // 0 makes level 0's cells on the way, so level 0 is read once). Its texel
  // areas are made from its cells as the new rows need them, into a cache of
  // rows with a margin at both ends that wraps.
  uint32_t pw = 0, ph = 0;
  float* parent_texels = nullptr;
  bool parent_is_level0 = false;
  // Kind 0 at level 0: made as its rows are taken (and marked taken).
  array_large_t<plane_t> parent_cells;
  array_dyn_t<uint8_t> parent_row_taken;
  static constexpr uint32_t ring_rows = 4;
  array_dyn_t<float> ring;
  int64_t ring_row[ring_rows];
  static constexpr uint32_t area_cache_rows = 8;
  array_dyn_t<float> area_cache;
  int64_t area_cache_row[area_cache_rows];
  // Kind 0: three rows of cells with their wrapped neighbours, and one row
  // of cells as it is made.
  array_dyn_t<uint64_t> lines, row_bits;
  // Kind 0: the areas of two neighbouring texels side by side, by the cells
  // of their four columns (bit 3 * column + row); too large for the stack.
  array_dyn_t<float> pair_by_columns;

  // The level being made: its texels get the alpha they end with if nothing
  // changes (the opaque alpha, or for a transparent texel the mean of its
  // partial parents) as its rows are made, `cells` is its opacity.
  uint32_t width = 0, height = 0;
  float* new_texels = nullptr;
  array_large_t<plane_t> cells;
  // Two rows of texels as make_row works them out, before they are placed
  // among the regions and candidates a row of regions at a time: per row,
  // the texels' targets, the alphas they get as candidates (0 for none),
  // and the targets around the candidates (0 for none).
  static constexpr uint32_t pair_floats = 3;  // per texel of a row
  array_dyn_t<float> pair_rows;
  // Per texel, in slot order: while it is a candidate, the target around it
  // (a quarter of the areas of the 4x4 parents around it, always above 0),
  // else 0, so that an open candidate is one float.
  array_large_t<float> candidates;
  // Per texel, in texel order: a bit for the candidates the balance turned,
  // and the alpha a candidate gets when turned opaque (else 0). Kind 0
  // chooses without the alpha (kind 1 reads it for the cell a candidate
  // would get); the turned texels get theirs only when the next level reads
  // their rows (the last level's right after its balance), so the flips of
  // a level are kept with it as the parent's.
  // Usually every candidate gets exactly 1.0 (kind 0's opaque alphas from
  // 8-bit sources), so while that holds for the level nothing is written:
  // the alphas are only reserved, never resized, and their pages are never
  // touched. The first other alpha fills the places of the texels before it
  // with 1.0 and from then on every texel's is written.
  struct flips_t {
    array_large_t<uint64_t> turned;
    array_dyn_t<float> alphas;
    bool all_one = true;
    float alpha_at(uint64_t t) const { return all_one ? 1.0f : alphas.data()[t]; }
  };
  flips_t flips, parent_flips;

  array_large_t<pyramid_region_data_t> regions;  // all levels, level 0 first
  // Two rows of texel areas of the level being made (the pyramid's level 0
  // is summed from them, a row of regions at a time).
  array_dyn_t<float> region_area_rows;
  uint64_t region_offset[34] = {};
  // The top regions in a tournament: node n (from 1) holds the region with
  // the largest shortfall among its leaves (the first of equal ones; -1 for
  // none), so the balance finds the region to fill at the root however wide
  // the level is, and a flip replays only the matches above its region.
  array_dyn_t<int64_t> contest;
  uint64_t contest_leaves = 0;
  uint32_t region_levels = 0;
  // Where the balance's descent from a region of level 1 and up ends: the
  // level-0 region reached by taking, level by level, the open child with
  // the largest shortfall (the first of equal ones; `no_leaf` for none).
  // Kept up to date wherever a region is summed, so a balance step goes
  // from the winning top region straight to its texels instead of reading
  // one place per level in a chain of dependent loads.
  static constexpr uint32_t no_leaf = UINT32_MAX;
  array_large_t<uint32_t> descent_leaf;

  area_method_t() {
    if constexpr (by_pattern) {
      for (uint32_t p = 0; p < 512; ++p) {
        float n[3][3];
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) n[r][c] = p >> (r * 3 + c) & 1 ? 1.0f : 0.0f;
        }
        texel_table[p] = texel_area_of(kind, 1.0f, n);
      }
      for (uint32_t p = 0; p < 16; ++p) {
        block_now_table[p] = block_now_of(kind, 1.0f, p & 1 ? 1.0f : 0.0f, p & 2 ? 1.0f : 0.0f,
                                          p & 4 ? 1.0f : 0.0f, p & 8 ? 1.0f : 0.0f);
      }
      for (uint32_t p = 0; p < 512; ++p) {
        float now = 0.0f, if_opaque = 0.0f;
        for (int q = 0; q < 4; ++q) {
          const int r = q >> 1, c = q & 1;  // the block's top-left within the 3x3
          const uint32_t block = (p >> (r * 3 + c) & 3) | (p >> ((r + 1) * 3 + c) & 3) << 2;
          now += block_now_table[block];
          if_opaque += block_table[block];
        }
        around_now_table[p] = now;
        around_if_opaque_table[p] = if_opaque;
      }
    }
  }

  bool opaque(float v) const { return v >= threshold; }
  cell_t cell_at(uint64_t i) const {
    if constexpr (by_pattern) {
      return uint8_t(cells.data()[i >> 6] >> (i & 63) & 1);
    } else {
      return cells.data()[i];
    }
  }
  void set_cell(uint64_t i, cell_t v) {
    if constexpr (by_pattern) {
      uint64_t& word = cells.data()[i >> 6];
      word = (word & ~(uint64_t(1) << (i & 63))) | uint64_t(v) << (i & 63);
    } else {
      cells.data()[i] = v;
    }
  }
  // Kind 0: the cells of texels i to i + count - 1 (of one row, count at
  // most 8) as bits; no word past the last of them is read.
  template <uint32_t count>
  uint64_t row_cells(uint64_t i) const {
    const uint64_t* word = cells.data() + (i >> 6);
    const uint32_t shift = uint32_t(i & 63);
    uint64_t bits = word[0] >> shift;
    if (shift > 64 - count) bits |= word[1] << (64 - shift);
    return bits & ((uint64_t(1) << count) - 1);
  }
  cell_t cell(float v) const {
    if constexpr (by_pattern) {
      return v >= threshold ? 1 : 0;
    } else {
      return v;
    }
  }
  float texel_area_of_cells(const cell_t n[3][3]) const {
    if constexpr (by_pattern) {
      uint32_t p = 0;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) p |= uint32_t(n[r][c]) << (r * 3 + c);
      }
      return texel_table[p];
    } else {
      return texel_area_of(kind, threshold, n);
    }
  }
  float block_of_cells(cell_t a, cell_t b, cell_t c, cell_t e) const {
    if constexpr (by_pattern) {
      return block_table[a | b << 1 | c << 2 | e << 3];
    } else {
      return block_value(kind, threshold, a, b, c, e);
    }
  }
  float block_now_of_cells(cell_t a, cell_t b, cell_t c, cell_t e) const {
    if constexpr (by_pattern) {
      return block_now_table[a | b << 1 | c << 2 | e << 3];
    } else {
      return block_now_of(kind, threshold, a, b, c, e);
    }
  }

  // The tiling: one step past an edge wraps to the other edge.
  static uint32_t before(uint32_t v, uint32_t size) { return v == 0 ? size - 1 : v - 1; }
  static uint32_t after(uint32_t v, uint32_t size) { return v + 1 == size ? 0 : v + 1; }

  // Kind 0: row r of a plane of cells w wide as a line of bits with the
  // wrapped neighbours at both ends (bit 0 the last texel, bits 1 to w the
  // row, bit w + 1 the first texel); the line has w / 64 + 2 words.
  static void padded_line(const uint64_t* plane, uint32_t w, uint32_t r, uint64_t* line) {
    if (w >= 64) {
      const uint64_t* row = plane + (uint64_t(r) * w >> 6);
      const uint32_t words = w >> 6;
      uint64_t carry = row[words - 1] >> 63;
      for (uint32_t k = 0; k < words; ++k) {
        line[k] = row[k] << 1 | carry;
        carry = row[k] >> 63;
      }
      line[words] = carry | (row[0] & 1) << 1;
      line[words + 1] = 0;
    } else {
      // A narrower row lies within one word.
      const uint64_t start = uint64_t(r) * w;
      const uint64_t bits = plane[start >> 6] >> (start & 63) & ((uint64_t(1) << w) - 1);
      line[0] = bits << 1 | bits >> (w - 1) | (bits & 1) << (w + 1);
      line[1] = 0;
    }
  }
  // Bits x to x + 9 of a line.
  static uint32_t ten_bits(const uint64_t* line, uint32_t x) {
    const uint64_t* word = line + (x >> 6);
    const uint32_t shift = x & 63;
    uint64_t bits = word[0] >> shift;
    if (shift > 54) bits |= word[1] << (64 - shift);
    return uint32_t(bits & 1023);
  }

  // The texel areas of row r of a level (w x h). Kind 0 from its plane of
  // cells, eight texels at a time: the three rows' cells of ten columns
  // side by side, a column to three bits, hold the patterns of all eight,
  // looked up two at a time.
  void area_row_of_bits(const uint64_t* plane, uint32_t w, uint32_t h, uint32_t r, float* out) {
    const uint32_t words = w / 64 + 2;
    uint64_t* up = lines.data();
    uint64_t* mid = up + words;
    uint64_t* down = mid + words;
    padded_line(plane, w, before(r, h), up);
    padded_line(plane, w, r, mid);
    padded_line(plane, w, after(r, h), down);
    if (w < 8) {
      for (uint32_t x = 0; x < w; ++x) {
        out[x] = texel_table[(up[0] >> x & 7) | (mid[0] >> x & 7) << 3 | (down[0] >> x & 7) << 6];
      }
      return;
    }
    for (uint32_t x = 0; x < w; x += 8) {
      const uint32_t columns = spread_three[ten_bits(up, x)] | spread_three[ten_bits(mid, x)] << 1 |
                               spread_three[ten_bits(down, x)] << 2;
      const float* pairs = pair_by_columns.data();
      for (uint32_t k = 0; k < 8; k += 2) std::memcpy(out + x + k, pairs + 2 * (columns >> (3 * k) & 4095), 8);
    }
  }
  // Kind 1 from the cells `get` returns by index.
  template <typename get_t>
  void area_row_of_values(const get_t& get, uint32_t w, uint32_t h, uint32_t r, float* out) const {
    const uint64_t rows[3] = {uint64_t(before(r, h)) * w, uint64_t(r) * w, uint64_t(after(r, h)) * w};
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t cols[3] = {before(x, w), x, after(x, w)};
      float n[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) n[i][j] = get(rows[i] + cols[j]);
      }
      out[x] = texel_area_of(kind, threshold, n);
    }
  }
  // Row r of the level being made.
  void area_row(uint32_t r, float* out) {
    if constexpr (by_pattern) {
      area_row_of_bits(cells.data(), width, height, r, out);
    } else {
      area_row_of_values([&](uint64_t i) { return cells.data()[i]; }, width, height, r, out);
    }
  }

  // Kind 0: sets the cells of row r of a plane w wide from `bits` (a
  // narrower row shares its word with others).
  static void put_cell_row(uint64_t* plane, uint32_t w, uint32_t r, const uint64_t* bits) {
    if (w >= 64) {
      std::memcpy(plane + (uint64_t(r) * w >> 6), bits, w / 8);
      return;
    }
    const uint64_t start = uint64_t(r) * w, mask = ((uint64_t(1) << w) - 1) << (start & 63);
    uint64_t& word = plane[start >> 6];
    word = (word & ~mask) | (bits[0] << (start & 63) & mask);
  }

  // Row r of the parents' alphas (see parent_texels).
  const float* parent_alpha_row(uint32_t r) {
    float* out = ring.data() + uint64_t(r % ring_rows) * pw;
    if (ring_row[r % ring_rows] == r) return out;
    ring_row[r % ring_rows] = r;
    const float* texels = parent_texels + uint64_t(r) * pw * 4;
    // Four texels at a time; kind 0 makes level 0's cells on the way (a
    // later level has them).
    const float4_t theta = float4_t{} + threshold;
    uint64_t* bits = row_bits.data();
    for (uint32_t x0 = 0; x0 < pw; x0 += 64) {
      const uint32_t end = pw - x0 < 64 ? pw : x0 + 64;
      uint64_t word = 0;
      uint32_t x = x0;
      for (; x + 4 <= end; x += 4) {
        const float4_t a = texel_alphas(texels + 4 * uint64_t(x));
        store4(out + x, a);
        if constexpr (by_pattern) word |= uint64_t(lane_bits(a >= theta)) << (x - x0);
      }
      for (; x < end; ++x) {
        out[x] = texels[4 * uint64_t(x) + 3];
        word |= uint64_t(opaque(out[x])) << (x - x0);
      }
      bits[x0 >> 6] = word;
    }
    if constexpr (by_pattern) {
      if (parent_is_level0) {
        put_cell_row(parent_cells.data(), pw, r, bits);
        parent_row_taken.data()[r] = 1;
      }
    }
    if (!parent_is_level0) settle_parent_flips(uint64_t(r) * pw, pw, out);
    return out;
  }

  // Row r of the parents' texel areas, with out[-1] the last one and out[pw]
  // and out[pw + 1] the first two again.
  const float* parent_area_row(uint32_t r) {
    float* out = area_cache.data() + uint64_t(r % area_cache_rows) * (pw + 3) + 1;
    if (area_cache_row[r % area_cache_rows] == r) return out;
    area_cache_row[r % area_cache_rows] = r;
    if constexpr (by_pattern) {
      if (parent_is_level0) {
        for (uint32_t row : {before(r, ph), r, after(r, ph)}) {
          if (!parent_row_taken.data()[row]) parent_alpha_row(row);
        }
      }
      area_row_of_bits(parent_cells.data(), pw, ph, r, out);
    } else if (parent_is_level0) {
      const float* texel_alpha = parent_texels + 3;
      area_row_of_values([&](uint64_t i) { return texel_alpha[4 * i]; }, pw, ph, r, out);
    } else {
      area_row_of_values([&](uint64_t i) { return parent_cells.data()[i]; }, pw, ph, r, out);
    }
    out[-1] = out[pw - 1];
    out[pw] = out[0];
    out[pw + 1] = out[1];
    return out;
  }

  // The 3x3 cells around texel (x, y) of the level being made.
  void neighbourhood(uint32_t x, uint32_t y, cell_t n[3][3], uint64_t index[3][3]) const {
    const uint32_t cols[3] = {before(x, width), x, after(x, width)};
    const uint64_t rows[3] = {uint64_t(before(y, height)) * width, uint64_t(y) * width,
                              uint64_t(after(y, height)) * width};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) index[r][c] = rows[r] + cols[c], n[r][c] = cell_at(rows[r] + cols[c]);
    }
  }

  // The candidate at (x, y): the current area of the four blocks at its
  // corners, and their area if it were opaque.
  void around(uint32_t x, uint32_t y, cell_t candidate, float& now, float& if_opaque) const {
    if constexpr (by_pattern) {
      const uint32_t cols[3] = {before(x, width), x, after(x, width)};
      const uint64_t rows[3] = {uint64_t(before(y, height)) * width, uint64_t(y) * width,
                                uint64_t(after(y, height)) * width};
      uint32_t p = 0;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) p |= uint32_t(cell_at(rows[r] + cols[c])) << (r * 3 + c);
      }
      // The places that wrap onto the texel itself: the centre, and the
      // whole middle row (column) on a level one texel wide (tall).
      const uint32_t middle_row = width == 1 ? 0x38u : 0x10u;
      const uint32_t self = height == 1 ? (middle_row >> 3 | middle_row | middle_row << 3) : middle_row;
      now = around_now_table[p];
      if_opaque = around_if_opaque_table[(p & ~self) | (candidate ? self : 0u)];
      return;
    }
    cell_t n[3][3], m[3][3];
    uint64_t index[3][3];
    neighbourhood(x, y, n, index);
    // On levels of one or two texels the neighbourhood wraps onto the texel
    // itself, which then counts as opaque in every place it appears.
    const uint64_t self = uint64_t(y) * width + x;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = index[r][c] == self ? candidate : n[r][c];
    }
    if_opaque = 0.0f;
    now = 0.0f;
    for (int q = 0; q < 4; ++q) {
      const int r = q >> 1, c = q & 1;  // the block's top-left within the 3x3
      if_opaque += block_of_cells(m[r][c], m[r][c + 1], m[r + 1][c], m[r + 1][c + 1]);
    }
    for (int q = 0; q < 4; ++q) {
      const int r = q >> 1, c = q & 1;
      now += block_now_of_cells(n[r][c], n[r][c + 1], n[r + 1][c], n[r + 1][c + 1]);
    }
  }

  // Kind 0, on a level at least two texels wide and tall: the cells of the
  // 4x4 texels around level-0 region (rx, ry), bit 4 * row + column (the
  // 3x3 neighbourhood of each of its texels lies within it).
  uint32_t region_window(uint32_t rx, uint32_t ry) const {
    const uint32_t x0 = 2 * rx, y0 = 2 * ry;
    const uint32_t cols[4] = {before(x0, width), x0, x0 + 1, after(x0 + 1, width)};
    const uint32_t rows[4] = {before(y0, height), y0, y0 + 1, after(y0 + 1, height)};
    const bool in_row = x0 >= 1 && uint64_t(x0) + 3 <= width;
    uint32_t bits = 0;
    for (int r = 0; r < 4; ++r) {
      const uint64_t row = uint64_t(rows[r]) * width;
      if constexpr (by_pattern) {
        if (in_row) {
          bits |= uint32_t(row_cells<4>(row + x0 - 1)) << (4 * r);
          continue;
        }
      }
      for (int c = 0; c < 4; ++c) bits |= uint32_t(cell_at(row + cols[c]) != 0) << (4 * r + c);
    }
    return bits;
  }
  // The 3x3 pattern (bit 3 * row + column) of texel k of the region whose
  // window that is.
  static uint32_t pattern_in_window(uint32_t window, int k) {
    const uint32_t shift = uint32_t(4 * (k >> 1) + (k & 1));
    return (window >> shift & 7) | (window >> (shift + 4) & 7) << 3 | (window >> (shift + 8) & 7) << 6;
  }

  // Parent rows of new row `block`, which may lie one past either edge; a
  // parent level one texel tall has only row 0.
  uint32_t parent_row(int64_t block, bool lower) const {
    const uint32_t b = block < 0 ? height - 1 : block >= int64_t(height) ? 0 : uint32_t(block);
    return ph == 1 ? 0 : 2 * b + (lower ? 1 : 0);
  }

  // Region pyramid. The top level is row by row; below it every top region
  // is the root of a quadtree kept in Z order, so the four children of
  // region i of a level are regions 4i to 4i + 3 of the level below, in
  // child order, and its parent is region i / 4 of the level above.
  uint32_t region_width(uint32_t level) const { return (width > 1 ? width / 2 : 1) >> level; }
  uint32_t region_height(uint32_t level) const { return (height > 1 ? height / 2 : 1) >> level; }
  pyramid_region_data_t* region_level(uint32_t level) { return regions.data() + region_offset[level]; }
  // The bits of v (below 2^16) moved to the even places.
  static uint64_t spread_bits(uint32_t v) {
    return uint64_t(spread_byte[v & 0xFF]) | uint64_t(spread_byte[v >> 8 & 0xFF]) << 16;
  }
  // The index of level-0 region (rx, ry) within its level.
  uint64_t region0_index(uint32_t rx, uint32_t ry) const {
    const uint32_t depth = region_levels - 1, mask = (1u << depth) - 1;
    const uint64_t root = uint64_t(ry >> depth) * region_width(depth) + (rx >> depth);
    return root << (2 * depth) | spread_bits(rx & mask) | spread_bits(ry & mask) << 1;
  }

  // On a level at least eight texels wide and tall, level-0 regions rx to
  // rx + 3 of a row, rx a multiple of four, lie within one quadtree at
  // these places from the first one.
  static constexpr uint64_t four_regions[4] = {0, 1, 4, 5};
  bool regions_by_fours() const { return width >= 8 && height >= 8; }
  // The sums of regions rx to rx + 3 from two rows of their texels' values.
  static float4_t four_region_sums(const float* upper, const float* lower, uint32_t rx) {
    const float4_t a = load4(upper + 2 * rx), b = load4(upper + 2 * rx + 4);
    const float4_t c = load4(lower + 2 * rx), d = load4(lower + 2 * rx + 4);
    // In the order of the region's texels (see region_texels).
    float4_t sum = {};
    sum += evens(a, b);
    sum += odds(a, b);
    sum += evens(c, d);
    sum += odds(c, d);
    return sum;
  }

  // The texels of level-0 region (rx, ry), in child order (on a level one
  // texel wide or tall a texel counts twice).
  void region_texels(uint32_t rx, uint32_t ry, uint64_t t[4]) const {
    const uint32_t x0 = 2 * rx, x1 = width == 1 ? x0 : x0 + 1;
    const uint64_t y0 = 2 * uint64_t(ry), y1 = height == 1 ? y0 : y0 + 1;
    t[0] = y0 * width + x0, t[1] = y0 * width + x1, t[2] = y1 * width + x0, t[3] = y1 * width + x1;
  }

  // Candidates are kept in the order of the level-0 regions, the four of a
  // region side by side, so the sixteen below a level-1 region are too (on
  // a level one texel wide or tall, row by row).
  bool candidates_by_region() const { return width > 1 && height > 1; }
  uint64_t slot(uint32_t x, uint32_t y) const {
    if (!candidates_by_region()) return uint64_t(y) * width + x;
    return region0_index(x >> 1, y >> 1) * 4 + ((y & 1) << 1 | (x & 1));
  }
  // The slots of the texels of level-0 region (rx, ry), whose index is
  // `index`.
  void region_slots(uint64_t index, uint32_t rx, uint32_t ry, uint64_t s[4]) const {
    if (!candidates_by_region()) return region_texels(rx, ry, s);
    s[0] = 4 * index, s[1] = 4 * index + 1, s[2] = 4 * index + 2, s[3] = 4 * index + 3;
  }

  bool layout_regions() {
    const uint32_t side = width < height ? width : height;
    region_levels = side > 1 ? uint32_t(__builtin_ctz(side)) : 1;
    // Every level starts on a cache line, so the four children of a region
    // (32 bytes) never straddle two.
    constexpr uint64_t line = 64 / sizeof(pyramid_region_data_t);
    uint64_t total = 0;
    for (uint32_t j = 0; j < region_levels; ++j) {
      region_offset[j] = total;
      total += (uint64_t(region_width(j)) * region_height(j) + line - 1) / line * line;
    }
    if (!regions.resize(total + line - 1)) return false;
    const uint64_t misplaced = uintptr_t(regions.data()) % 64 / sizeof(pyramid_region_data_t);
    for (uint32_t j = 0; j < region_levels; ++j) region_offset[j] += misplaced == 0 ? 0 : line - misplaced;
    const uint64_t top_count = uint64_t(region_width(region_levels - 1)) * region_height(region_levels - 1);
    contest_leaves = 1;
    while (contest_leaves < top_count) contest_leaves *= 2;
    if (!contest.resize(2 * contest_leaves)) return false;
    if (!descent_leaf.resize(total + region_offset[0] - region_offset[region_levels > 1 ? 1 : 0])) return false;
    // Level-0 targets are set while the level is made.
    return region_area_rows.resize(2 * uint64_t(width));
  }

  // The areas of level 0 (its targets are set), then the levels above.
  void build_regions() {
    float* upper = region_area_rows.data();
    float* lower = upper + width;
    const uint32_t x_step = width == 1 ? 0 : 1;
    for (uint32_t ry = 0; ry < region_height(0); ++ry) {
      const uint32_t y0 = 2 * ry, y1 = height == 1 ? y0 : y0 + 1;
      area_row(y0, upper);
      area_row(y1, lower);
      if (regions_by_fours()) {
        for (uint32_t rx = 0; rx < region_width(0); rx += 4) {
          pyramid_region_data_t* first = region_level(0) + region0_index(rx, ry);
          const float4_t sums = four_region_sums(upper, lower, rx);
          for (int k = 0; k < 4; ++k) first[four_regions[k]].area = sums[k];
        }
        continue;
      }
      for (uint32_t rx = 0; rx < region_width(0); ++rx) {
        const uint32_t x0 = 2 * rx, x1 = x0 + x_step;
        const uint64_t index = region0_index(rx, ry);
        // In the order of the region's texels (see region_texels).
        float sum_area = 0.0f;
        sum_area += upper[x0];
        sum_area += upper[x1];
        sum_area += lower[x0];
        sum_area += lower[x1];
        region_level(0)[index].area = sum_area;
      }
    }
    for (uint32_t j = 1; j < region_levels; ++j) {
      const uint64_t count = uint64_t(region_width(j)) * region_height(j);
      for (uint64_t i = 0; i < count; ++i) region_up(j, i);
    }
    const uint32_t top = region_levels - 1;
    const uint64_t top_count = uint64_t(region_width(top)) * region_height(top);
    int64_t* node = contest.data();
    for (uint64_t i = 0; i < contest_leaves; ++i) node[contest_leaves + i] = i < top_count ? entrant(int64_t(i)) : -1;
    for (uint64_t n = contest_leaves - 1; n >= 1; --n) node[n] = match(node[2 * n], node[2 * n + 1]);
  }

  // A top region takes part while it still holds candidates and falls short
  // of its target.
  float shortfall(int64_t i) {
    const pyramid_region_data_t& r = region_level(region_levels - 1)[i];
    return r.target - r.area;
  }
  int64_t entrant(int64_t i) {
    const pyramid_region_data_t& r = region_level(region_levels - 1)[i];
    return r.target > 0.0f && r.target - r.area > 0.0f ? i : -1;
  }
  // The earlier region wins unless the later one falls strictly shorter.
  int64_t match(int64_t earlier, int64_t later) {
    if (later < 0) return earlier;
    if (earlier < 0) return later;
    return shortfall(later) > shortfall(earlier) ? later : earlier;
  }
  void replay(uint64_t top_index) {
    int64_t* node = contest.data();
    uint64_t n = contest_leaves + top_index;
    node[n] = entrant(int64_t(top_index));
    for (n /= 2; n >= 1; n /= 2) node[n] = match(node[2 * n], node[2 * n + 1]);
  }

  uint32_t* descent_level(uint32_t level) { return descent_leaf.data() + (region_offset[level] - region_offset[1]); }

  // Every flip runs this once per pyramid level, each level waiting on the
  // one below, so its child choice must compile to conditional moves: as
  // branches (plain if-chains, a hand-unrolled loop) the balance was 20-50%
  // slower.
  void region_up(uint32_t level, uint64_t i) {
    const pyramid_region_data_t* child = region_level(level - 1) + 4 * i;
    float sum_area = 0.0f, sum_target = 0.0f;
    bool open = false;
    int found = -1;
    float gap = 0.0f;
    for (int c = 0; c < 4; ++c) {
      sum_area += child[c].area;
      sum_target += std::fabs(child[c].target);
      open = open || child[c].target > 0.0f;
      const float g = child[c].target - child[c].area;
      const bool better = child[c].target > 0.0f && (found < 0 || g > gap);
      found = better ? c : found;
      gap = better ? g : gap;
    }
    region_level(level)[i] = {sum_area, open ? sum_target : -sum_target};
    const uint64_t below = 4 * i + uint32_t(found);
    descent_level(level)[i] = found < 0 ? no_leaf : level == 1 ? uint32_t(below) : descent_level(level - 1)[below];
  }

  // The bits at the even places of v moved together.
  static uint32_t gather_even_bits(uint64_t v) {
    v &= 0x5555555555555555ull;
    v = (v | v >> 1) & 0x3333333333333333ull;
    v = (v | v >> 2) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | v >> 4) & 0x00FF00FF00FF00FFull;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
    v = (v | v >> 16) & 0x00000000FFFFFFFFull;
    return uint32_t(v);
  }
  // The place of level-0 region `index` (the inverse of region0_index).
  void region0_place(uint64_t index, uint32_t& rx, uint32_t& ry) const {
    const uint32_t depth = region_levels - 1;
    const uint64_t root = index >> (2 * depth);
    const uint64_t low = depth == 0 ? 0 : index & ((uint64_t(1) << (2 * depth)) - 1);
    // The top level's width is a power of two.
    const uint32_t top_shift = uint32_t(__builtin_ctz(region_width(depth)));
    rx = uint32_t(root & (region_width(depth) - 1)) << depth | gather_even_bits(low);
    ry = uint32_t(root >> top_shift) << depth | gather_even_bits(low >> 1);
  }

  // Turns the candidate at (x, y), in slot `at`, opaque with cell `value`.
  void flip(uint32_t x, uint32_t y, uint64_t at, cell_t value) {
    const uint64_t self = uint64_t(y) * width + x;
    candidates.data()[at] = 0.0f;
    flips.turned.data()[self >> 6] |= uint64_t(1) << (self & 63);
    set_cell(self, value);
    // The areas of its 3x3 neighbours change, and with them the areas of
    // the regions that hold them (the region of the texel also loses a
    // candidate): one or two columns by one or two rows of regions. Every
    // texel of those regions lies within two steps of it, so their areas
    // come from the 7x7 cells around it (the texel areas themselves are made
    // again after the balance).
    uint32_t window_cols[7], window_rows[7];
    window_cols[3] = x, window_rows[3] = y;
    for (int i = 2; i >= 0; --i) {
      window_cols[i] = before(window_cols[i + 1], width), window_rows[i] = before(window_rows[i + 1], height);
    }
    for (int i = 4; i < 7; ++i) {
      window_cols[i] = after(window_cols[i - 1], width), window_rows[i] = after(window_rows[i - 1], height);
    }
    cell_t window[7][7];
    uint64_t window_bits = 0;  // kind 0: bit 7 * row + column
    // Kind 0 away from the side edges: the seven cells of a row at once.
    const bool in_row = by_pattern && x >= 3 && uint64_t(x) + 3 < width;
    for (int r = 0; r < 7; ++r) {
      const uint64_t row = uint64_t(window_rows[r]) * width;
      if constexpr (by_pattern) {
        if (in_row) {
          window_bits |= row_cells<7>(row + x - 3) << (r * 7);
          continue;
        }
      }
      for (int k = 0; k < 7; ++k) {
        if constexpr (by_pattern) {
          window_bits |= uint64_t(cell_at(row + window_cols[k])) << (r * 7 + k);
        } else {
          window[r][k] = cell_at(row + window_cols[k]);
        }
      }
    }
    // The place in the window of column (row) t, which is at most two steps
    // from c on a level `size` wide (tall).
    const auto place = [](uint32_t t, uint32_t c, uint32_t size) {
      const uint32_t d = t >= c ? t - c : t + size - c;
      return 3 + (d <= 2 ? int(d) : int(d) - int(size));
    };
    const auto area_at = [&](int k, int r) {
      if constexpr (by_pattern) {
        const uint32_t p = uint32_t(window_bits >> ((r - 1) * 7 + k - 1) & 7) |
                           uint32_t(window_bits >> (r * 7 + k - 1) & 7) << 3 |
                           uint32_t(window_bits >> ((r + 1) * 7 + k - 1) & 7) << 6;
        return texel_table[p];
      } else {
        const cell_t n[3][3] = {{window[r - 1][k - 1], window[r - 1][k], window[r - 1][k + 1]},
                                {window[r][k - 1], window[r][k], window[r][k + 1]},
                                {window[r + 1][k - 1], window[r + 1][k], window[r + 1][k + 1]}};
        return texel_area_of_cells(n);
      }
    };
    const uint32_t region_cols[2] = {window_cols[2] / 2, window_cols[4] / 2};
    const uint32_t region_rows[2] = {window_rows[2] / 2, window_rows[4] / 2};
    const int col_count = region_cols[0] == region_cols[1] ? 1 : 2;
    const int row_count = region_rows[0] == region_rows[1] ? 1 : 2;
    uint64_t touched[4];
    int count = 0;
    int region_col_places[2][2], region_row_places[2][2];
    for (int i = 0; i < col_count; ++i) {
      const uint32_t x0 = 2 * region_cols[i], x1 = width == 1 ? x0 : x0 + 1;
      region_col_places[i][0] = place(x0, x, width), region_col_places[i][1] = place(x1, x, width);
    }
    for (int j = 0; j < row_count; ++j) {
      const uint32_t y0 = 2 * region_rows[j], y1 = height == 1 ? y0 : y0 + 1;
      region_row_places[j][0] = place(y0, y, height), region_row_places[j][1] = place(y1, y, height);
    }
    for (int j = 0; j < row_count; ++j) {
      const uint32_t ry = region_rows[j];
      const int r0 = region_row_places[j][0], r1 = region_row_places[j][1];
      for (int i = 0; i < col_count; ++i) {
        const uint32_t rx = region_cols[i];
        const int k0 = region_col_places[i][0], k1 = region_col_places[i][1];
        float sum_area = 0.0f;
        sum_area += area_at(k0, r0);
        sum_area += area_at(k1, r0);
        sum_area += area_at(k0, r1);
        sum_area += area_at(k1, r1);
        touched[count] = region0_index(rx, ry);
        pyramid_region_data_t& r = region_level(0)[touched[count++]];
        r.area = sum_area;
        if (rx == x / 2 && ry == y / 2) {
          uint64_t slots[4];
          region_slots(touched[count - 1], rx, ry, slots);
          bool open = false;
          for (uint64_t k : slots) open = open || candidates.data()[k] > 0.0f;
          r.target = open ? std::fabs(r.target) : -std::fabs(r.target);
        }
      }
    }
    // Then their parents, level by level.
    for (uint32_t level = 1; level < region_levels; ++level) {
      int next = 0;
      for (int i = 0; i < count; ++i) {
        const uint64_t up = touched[i] >> 2;
        bool seen = false;
        for (int k = 0; k < next; ++k) seen = seen || touched[k] == up;
        if (!seen) touched[next++] = up;
      }
      count = next;
      for (int i = 0; i < count; ++i) region_up(level, touched[i]);
    }
    for (int i = 0; i < count; ++i) replay(touched[i]);
  }

  // A flip lowers the shortfall of every region above it, so the descent
  // mostly turns to another child of the top region on the next step (nine
  // steps in ten on a noisy cut-out), going round its four children. Where
  // each child's descent ends is known, and stays so until a step goes
  // there: ask for those candidates now, a few steps before they are read.
  // The regions on their paths are asked for when the step starts; asking
  // for them this early as well gained nothing. (Inlined by force: a call of
  // a function that only prefetches counts as free of effects and is
  // dropped.)
  [[gnu::always_inline]] void ask_for_next_candidates(uint64_t index) {
    if (region_levels < 3 || !candidates_by_region()) return;
    const uint32_t level = region_levels - 2;
    const uint32_t* leaves = descent_level(level) + ((index >> (2 * level)) & ~uint64_t(3));
    for (int c = 0; c < 4; ++c) {
      if (leaves[c] != no_leaf) __builtin_prefetch(candidates.data() + 4 * uint64_t(leaves[c]));
    }
  }

  // Out of line: inlined into the making of a level (it is called once) its
  // loop comes out slower.
  [[gnu::noinline]] void balance_steps() {
    const uint32_t top = region_levels - 1;
    const pyramid_region_data_t* top_regions = region_level(top);
    const uint64_t top_count = uint64_t(region_width(top)) * region_height(top);
    float a = 0.0f, b = 0.0f;
    for (uint64_t i = 0; i < top_count; ++i) a += top_regions[i].area, b += std::fabs(top_regions[i].target);
    while (a < b) {
      // The top region with the largest shortfall (the first of equal ones).
      const int64_t best = contest.data()[1];
      if (best < 0) return;
      // The level-0 region its descent ends in.
      const uint64_t index = top == 0 ? uint64_t(best) : descent_level(top)[best];
      if (index == no_leaf) return;
      // Everything this step reads or writes at random is known from here:
      // ask for it all at once rather than one miss after the other (the
      // candidates, and the regions the flip sums again on its way up).
      if (candidates_by_region()) __builtin_prefetch(candidates.data() + 4 * index);
      for (uint32_t level = 0; level < top; ++level) {
        const uint64_t group = (index >> (2 * level)) & ~uint64_t(3);
        __builtin_prefetch(region_level(level) + group);
        if (level > 0) __builtin_prefetch(descent_level(level) + group);
      }
      uint32_t rx, ry;
      region0_place(index, rx, ry);
      uint64_t slots[4];
      region_slots(index, rx, ry, slots);
      const uint32_t x0 = 2 * rx, x1 = width == 1 ? x0 : x0 + 1;
      const uint32_t y0 = 2 * ry, y1 = height == 1 ? y0 : y0 + 1;
      const uint32_t texels[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      int chosen = -1;
      float score = 0.0f, chosen_now = 0.0f, chosen_if_opaque = 0.0f;
      cell_t chosen_cell = 0;
      // Kind 0: the neighbourhoods of all four texels from one window.
      const bool by_window = by_pattern && candidates_by_region();
      const uint32_t window = by_window ? region_window(rx, ry) : 0;
      for (int i = 0; i < 4; ++i) {
        const float target_around = candidates.data()[slots[i]];
        if (target_around <= 0.0f) continue;
        // Kind 0: a candidate is always opaque once turned.
        const cell_t turned =
            by_pattern ? cell_t(1) : cell(flips.alpha_at(uint64_t(texels[i][1]) * width + texels[i][0]));
        float now, if_opaque;
        if (by_window) {
          // No place of the neighbourhood wraps onto the texel itself.
          const uint32_t p = pattern_in_window(window, i);
          now = around_now_table[p], if_opaque = around_if_opaque_table[p | 0x10];
        } else {
          around(texels[i][0], texels[i][1], turned, now, if_opaque);
        }
        const float s = std::fabs(target_around - now) - std::fabs(target_around - if_opaque);
        if (chosen < 0 || s > score) {
          chosen = i, score = s, chosen_now = now, chosen_if_opaque = if_opaque, chosen_cell = turned;
        }
      }
      if (chosen < 0) return;
      ask_for_next_candidates(index);
      if (b - a <= (a - chosen_now + chosen_if_opaque) - b) return;
      a += chosen_if_opaque - chosen_now;
      flip(texels[chosen][0], texels[chosen][1], slots[chosen], chosen_cell);
    }
  }

  // Texel t, the next in texel order, gets candidate alpha v (0 for none).
  void keep_candidate_alpha(uint64_t t, float v) {
    if (flips.all_one) {
      if (v == 0.0f || v == 1.0f) return;
      stop_all_one(t);
    }
    flips.alphas.data()[t] = v;
  }
  // Texels t to t + 3, the next in texel order, get candidate alphas v.
  void keep_candidate_alphas(uint64_t t, float4_t v) {
    if (flips.all_one) {
      const float4_t zero = {}, one = zero + 1.0f;
      if (lane_bits((v != zero) & (v != one)) == 0) return;
      stop_all_one(t);
    }
    store4(flips.alphas.data() + t, v);
  }
  // A candidate alpha other than 1.0 at texel t: the texels before it get
  // 1.0 in their places (only the candidates among them are ever read), and
  // every texel's is written from then on.
  void stop_all_one(uint64_t t) {
    std::fill_n(flips.alphas.data(), t, 1.0f);
    flips.all_one = false;
  }

  // The parents' turned candidates among texels first to first + count - 1
  // get their alphas, in their texels and, when `row` is given, in row[t -
  // first].
  void settle_parent_flips(uint64_t first, uint64_t count, float* row) {
    const uint64_t end = first + count;
    for (uint64_t w = first >> 6; w <= (end - 1) >> 6; ++w) {
      uint64_t bits = parent_flips.turned.data()[w];
      const uint64_t start = w * 64;
      if (first > start) bits &= ~uint64_t(0) << (first - start);
      if (end < start + 64) bits &= (uint64_t(1) << (end - start)) - 1;
      for (; bits != 0; bits &= bits - 1) {
        const uint64_t t = start + uint32_t(__builtin_ctzll(bits));
        const float alpha = parent_flips.alpha_at(t);
        parent_texels[4 * t + 3] = alpha;
        if (row != nullptr) row[t - first] = alpha;
      }
    }
  }

  // The alpha of a texel that stays transparent, from its parents' alphas:
  // the mean of the partial ones when more than two have some alpha and one
  // of those is partial, else 0.
  float partial_alpha(const float p[4]) const {
    uint32_t above = 0, partial = 0;
    bool some_below = false;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
      const float v = p[i];
      if (v > 0.0f) ++above, some_below = some_below || v < threshold;
      if (v > 0.0f && v < threshold) ++partial, sum += v;
    }
    return above > 2 && some_below ? sum / float(partial) : 0.0f;
  }

  // New row y, a texel at a time (a level narrower than four texels).
  void make_texels(uint32_t y, const float* upper, const float* lower, const float* const area_rows[4], float* out) {
    // A parent level one texel wide has only column 0 (and then x is 0).
    const uint32_t step = pw == 1 ? 0 : 1;
    float* level_texels = new_texels + uint64_t(y) * width * 4;
    const uint64_t row = uint64_t(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c0 = 2 * x, c1 = c0 + step;
      const float p[4] = {upper[c0], upper[c1], lower[c0], lower[c1]};
      uint32_t opaque_count = 0;
      float sum = 0.0f;
      for (float v : p) {
        if (opaque(v)) ++opaque_count, sum += v;
      }
      const float opaque_alpha = opaque_count == 4 ? sum * 0.25f : 0.0f;
      set_cell(row + x, cell(opaque_alpha));
      level_texels[4 * x + 3] = opaque_alpha == 0.0f ? partial_alpha(p) : opaque_alpha;
      out[x] = (area_rows[2][c1] + area_rows[2][c0] + (area_rows[1][c1] + area_rows[1][c0])) * 0.25f;
      const float candidate_alpha = opaque_count > 0 && opaque_count < 4 ? sum / float(opaque_count) : 0.0f;
      float around_sum = 0.0f;
      if (candidate_alpha != 0.0f) {
        const uint32_t cols[4] = {2 * before(x, width) + step, c0, c1, 2 * after(x, width)};
        for (int r = 0; r < 4; ++r) {
          for (uint32_t col : cols) around_sum += area_rows[r][col];
        }
      }
      out[width + x] = candidate_alpha;
      out[2 * width + x] = candidate_alpha != 0.0f ? around_sum * 0.25f : 0.0f;
      keep_candidate_alpha(row + x, candidate_alpha);
    }
  }

  // New row y, four texels at a time (a level at least four wide: the
  // parents of texels x to x + 3 are columns 2x to 2x + 7, and the columns
  // around them lie within the area rows' margins). The same sums in the
  // same order as make_texels, side by side.
  void make_fours(uint32_t y, const float* upper, const float* lower, const float* const area_rows[4],
                  const float* const ahead[2], float* out) {
    const float4_t zero = {}, quarter = zero + 0.25f, theta = zero + threshold;
    const mask4_t none = {}, one = none + 1, four = none + 4, two = none + 2;
    float* level_texels = new_texels + uint64_t(y) * width * 4;
    uint64_t* bits = row_bits.data();
    if constexpr (by_pattern) std::memset(bits, 0, (width + 63) / 64 * 8);
    for (uint32_t x = 0; x < width; x += 4) {
      for (int r = 0; r < 2; ++r) {
        __builtin_prefetch(ahead[r] + 8 * uint64_t(x));
        __builtin_prefetch(ahead[r] + 8 * uint64_t(x) + 16);
      }
      const float4_t u0 = load4(upper + 2 * x), u1 = load4(upper + 2 * x + 4);
      const float4_t l0 = load4(lower + 2 * x), l1 = load4(lower + 2 * x + 4);
      const float4_t p[4] = {evens(u0, u1), odds(u0, u1), evens(l0, l1), odds(l0, l1)};
      // The opaque parents: how many, and their sum in parent order (adding
      // 0 for the others changes no sum).
      mask4_t opaque_count = none;
      float4_t sum = zero;
      // The parents with some alpha, and the partial ones among them.
      mask4_t above = none, partial = none;
      float4_t partial_sum = zero;
      for (const float4_t& v : p) {
        const mask4_t is_opaque = v >= theta, is_above = v > zero, is_partial = is_above & (v < theta);
        opaque_count -= is_opaque, above -= is_above, partial -= is_partial;
        sum += masked(is_opaque, v);
        partial_sum += masked(is_partial, v);
      }
      const float4_t opaque_alpha = masked(opaque_count == four, sum * quarter);
      // Divisions by 0 are kept out of the lanes that are not used.
      const float4_t partial_alpha = masked((above > two) & (partial >= one),
                                            partial_sum / __builtin_convertvector(partial | (partial < one), float4_t));
      const mask4_t transparent = opaque_alpha == zero;
      const float4_t level_alpha =
          float4_t((mask4_t(partial_alpha) & transparent) | (mask4_t(opaque_alpha) & ~transparent));
      for (int k = 0; k < 4; ++k) level_texels[4 * (x + k) + 3] = level_alpha[k];
      if constexpr (by_pattern) {
        const mask4_t c = opaque_alpha >= theta;
        bits[x >> 6] |= uint64_t(lane_bits(c)) << (x & 63);
      } else {
        store4(cells.data() + uint64_t(y) * width + x, opaque_alpha);
      }
      const float* a1 = area_rows[1] + 2 * x;
      const float* a2 = area_rows[2] + 2 * x;
      const float4_t target =
          ((every_other(a2 + 1) + every_other(a2)) + (every_other(a1 + 1) + every_other(a1))) * quarter;
      store4(out + x, target);
      const mask4_t candidate = (opaque_count >= one) & (opaque_count < four);
      const float4_t candidate_alpha =
          masked(candidate, sum / __builtin_convertvector(opaque_count | (opaque_count < one), float4_t));
      // Columns 2x - 1 to 2x + 2 of the four rows, in that order.
      float4_t around = zero;
      for (int r = 0; r < 4; ++r) {
        const float* a = area_rows[r] + 2 * x;
        around += every_other(a - 1);
        around += every_other(a);
        around += every_other(a + 1);
        around += every_other(a + 2);
      }
      const float4_t target_around = masked(candidate, around * quarter);
      store4(out + width + x, candidate_alpha);
      store4(out + 2 * width + x, target_around);
      keep_candidate_alphas(uint64_t(y) * width + x, candidate_alpha);
    }
    if constexpr (by_pattern) put_cell_row(cells.data(), width, y, bits);
  }

  // New rows 2ry and 2ry + 1 (on a level one texel tall, row 0 twice) among
  // the level-0 regions of row ry and the candidates: a region's target is
  // the sum of its texels' targets, negative when none of them is a
  // candidate.
  void place_pair(uint32_t ry) {
    const uint64_t row_floats = pair_floats * uint64_t(width);
    const float* rows[2] = {pair_rows.data(), pair_rows.data() + (height > 1 ? row_floats : 0)};
    if (regions_by_fours()) {
      const float4_t zero = {};
      const mask4_t sign = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
      for (uint32_t rx = 0; rx < region_width(0); rx += 4) {
        const uint64_t index = region0_index(rx, ry);
        const float4_t target = four_region_sums(rows[0], rows[1], rx);
        const float4_t alpha_sums = four_region_sums(rows[0] + width, rows[1] + width, rx);
        const mask4_t closed = alpha_sums == zero;
        const float4_t signed_target = float4_t(mask4_t(target) ^ (closed & sign));
        pyramid_region_data_t* first = region_level(0) + index;
        for (int k = 0; k < 4; ++k) first[four_regions[k]].target = signed_target[k];
        // The candidates of a region side by side: its upper texels', then
        // its lower texels'.
        const float4_t made[4] = {load4(rows[0] + 2 * width + 2 * rx), load4(rows[0] + 2 * width + 2 * rx + 4),
                                  load4(rows[1] + 2 * width + 2 * rx), load4(rows[1] + 2 * width + 2 * rx + 4)};
        for (int k = 0; k < 4; ++k) {
          const float4_t upper = made[k >> 1], lower = made[2 + (k >> 1)];
          const float4_t c = k & 1 ? __builtin_shufflevector(upper, lower, 2, 3, 6, 7)
                                   : __builtin_shufflevector(upper, lower, 0, 1, 4, 5);
          store4(candidates.data() + 4 * (index + four_regions[k]), c);
        }
      }
      return;
    }
    const uint32_t x_step = width == 1 ? 0 : 1;
    for (uint32_t rx = 0; rx < region_width(0); ++rx) {
      const uint32_t x0 = 2 * rx, x1 = x0 + x_step;
      const uint64_t index = region0_index(rx, ry);
      // In the order of the region's texels (see region_texels).
      float target = 0.0f;
      target += rows[0][x0];
      target += rows[0][x1];
      target += rows[1][x0];
      target += rows[1][x1];
      bool open = false;
      for (uint32_t r = 0; r < (height > 1 ? 2u : 1u); ++r) {
        for (uint32_t x = x0; x <= x1; ++x) {
          candidates.data()[slot(x, 2 * ry + r)] = rows[r][2 * width + x];
          open = open || rows[r][width + x] != 0.0f;
        }
      }
      region_level(0)[index].target = open ? target : -target;
    }
  }

  // Row y of the level being made, from its parents, with what is worked
  // out for its texels into `out` (see pair_rows).
  void make_row(uint32_t y, float* out) {
    const uint32_t r0 = parent_row(y, false), r1 = parent_row(y, true);
    // The area rows above, of and below the parents (four different places
    // in the cache).
    const float* area_rows[4] = {parent_area_row(parent_row(int64_t(y) - 1, true)), parent_area_row(r0),
                                 parent_area_row(r1), parent_area_row(parent_row(int64_t(y) + 1, false))};
    const float* upper = parent_alpha_row(r0);
    const float* lower = parent_alpha_row(r1);
    if (width >= 4) {
      // The parents' texels taken next (level 0 takes its rows one new row
      // early, for the cells of the area rows), asked for while this row is
      // worked out. The last rows ask for rows that wrap around, in vain.
      const uint32_t next = 2 * y + (parent_is_level0 ? 4 : 2);
      const float* ahead[2] = {parent_texels + uint64_t(next % ph) * pw * 4,
                               parent_texels + uint64_t((next + 1) % ph) * pw * 4};
      make_fours(y, upper, lower, area_rows, ahead, out);
    } else {
      make_texels(y, upper, lower, area_rows, out);
    }
  }

  // Makes the next level (width x height) from the parents (pw x ph).
  bool make_level() {
    const uint64_t count = uint64_t(width) * height;
    // The candidate alphas are not resized: they have room for the level
    // (see reserve), and zero-filling them would touch every page.
    if (!cells.resize(by_pattern ? (count + 63) / 64 : count) || !candidates.resize(count) ||
        !flips.turned.resize((count + 63) / 64) || !layout_regions()) {
      return false;
    }
    flips.all_one = true;
    std::memset(flips.turned.data(), 0, flips.turned.size() * sizeof(uint64_t));
    for (int64_t& r : ring_row) r = -1;
    for (int64_t& r : area_cache_row) r = -1;
    if (parent_is_level0 && by_pattern) std::memset(parent_row_taken.data(), 0, ph);
    for (uint32_t ry = 0; ry < region_height(0); ++ry) {
      make_row(2 * ry, pair_rows.data());
      if (height > 1) make_row(2 * ry + 1, pair_rows.data() + pair_floats * uint64_t(width));
      place_pair(ry);
    }
    build_regions();
    balance_steps();
    return true;
  }

  // Room for the largest level made (level 1) and the parent rows of level
  // 0, so that no level after the first runs out of memory.
  // Kind 0 makes level 0's cells; kind 1 reads them from the texels, and its
  // parent plane first serves as the cells of level 2, as the parent's flips
  // serve the flips of level 2.
  bool reserve(uint32_t w1, uint32_t h1, bool more_levels) {
    const uint64_t count = uint64_t(w1) * h1, rows = uint64_t(pw) + 3;
    const uint64_t level2 = more_levels ? uint64_t(mip_next_side(w1)) * mip_next_side(h1) : 0;
    const bool parent_plane =
        by_pattern ? parent_cells.resize((uint64_t(pw) * ph + 63) / 64) : parent_cells.reserve(level2);
    return parent_plane && cells.reserve(by_pattern ? (count + 63) / 64 : count) &&
           candidates.reserve(count) && flips.alphas.reserve(count) && flips.turned.reserve((count + 63) / 64) &&
           parent_flips.alphas.reserve(level2) && parent_flips.turned.reserve((level2 + 63) / 64) &&
           parent_row_taken.resize(ph) &&
           ring.resize(ring_rows * uint64_t(pw)) && area_cache.resize(area_cache_rows * rows) &&
           lines.resize(3 * (uint64_t(pw) / 64 + 2)) && row_bits.resize(uint64_t(pw) / 64 + 1) &&
           pair_rows.resize(2 * pair_floats * uint64_t(w1)) && make_pair_table();
  }

  // See pair_by_columns.
  bool make_pair_table() {
    if (!by_pattern) return true;
    if (!pair_by_columns.resize(2 * 4096)) return false;
    // A 3x3 pattern by column (bit 3 * column + row) by row (bit 3 * row +
    // column).
    const auto by_rows = [](uint32_t c) {
      return (c & 0x111) | (c & 0x022) << 2 | (c & 0x004) << 4 | (c & 0x088) >> 2 | (c & 0x040) >> 4;
    };
    for (uint32_t c = 0; c < 4096; ++c) {
      pair_by_columns.data()[2 * c] = texel_table[by_rows(c & 511)];
      pair_by_columns.data()[2 * c + 1] = texel_table[by_rows(c >> 3)];
    }
    return true;
  }

  // False when memory runs out.
  bool run(array_dyn_t<array_dyn_t<float>>& levels, uint32_t level0_width, uint32_t level0_height) {
    // The region pyramid halves its levels down to one region per side.
    const auto power_of_two = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (levels.size() < 2 || !power_of_two(level0_width) || !power_of_two(level0_height)) return true;
    pw = level0_width, ph = level0_height;
    parent_texels = levels[0].data();
    parent_is_level0 = true;
    if (!reserve(mip_next_side(pw), mip_next_side(ph), levels.size() > 2)) return false;
    for (uint64_t i = 1; i < levels.size(); ++i) {
      width = mip_next_side(pw), height = mip_next_side(ph);
      new_texels = levels[i].data();
      if (!make_level()) return false;
      std::swap(parent_cells, cells);
      std::swap(parent_flips, flips);
      parent_texels = levels[i].data();
      parent_is_level0 = false;
      pw = width, ph = height;
    }
    // The last level made has no next level to settle its flips.
    if (!parent_is_level0) settle_parent_flips(0, uint64_t(pw) * ph, nullptr);
    return true;
  }
};

}  // namespace

float area_corner(uint32_t kind, float t, float v, float h, float d) {
  return corner_value(kind, alpha_coverage_threshold(kind), t, v, h, d);
}

float area_block(uint32_t kind, float a, float b, float c, float e) {
  return block_value(kind, alpha_coverage_threshold(kind), a, b, c, e);
}

bool mipgen_alpha_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t<true> method;
  return method.run(levels, width, height);
}

bool mipgen_alphaspec_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t<false> method;
  return method.run(levels, width, height);
}

}  // namespace zarun
