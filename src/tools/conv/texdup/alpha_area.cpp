#include "alpha_area.h"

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

// The bits of a byte moved to the even places (for Z order).
constexpr auto spread_byte = [] {
  struct table_t {
    uint16_t v[256];
    constexpr uint16_t operator[](uint32_t i) const { return v[i]; }
  } t{};
  for (uint32_t i = 0; i < 256; ++i) {
    for (uint32_t b = 0; b < 8; ++b) t.v[i] = uint16_t(t.v[i] | (i >> b & 1) << (2 * b));
  }
  return t;
}();

// Most of the work is on the first new level and most of the memory traffic
// on level 0, so:
// - level 0 is only ever a parent: its alphas are read where they are and
//   its texel areas are made a few rows at a time, as the rows of level 1
//   need them;
// - what a new texel needs from its parents (its target, the target around
//   a candidate, the alpha it gets when it stays transparent) is worked out
//   in one pass over them;
// - the balance visits candidates all over a level in no useful order (the
//   largest shortfall moves from quadrant to quadrant), so what it reads at
//   random is kept small: the opacity of the level as a plane of cells (a
//   bit per texel for kind 0, whose area functions depend only on which
//   texels are opaque; the opaque alpha for kind 1), the candidates in the
//   order of the region pyramid (only what choosing among them needs: the
//   alphas that flips get are written after the balance, in one pass), and
//   the pyramid with every region's four children side by side. Corner
//   areas and the areas around a candidate are functions of the cells of a
//   3x3 neighbourhood, recomputed where the balance looks (for kind 0 as
//   table lookups of the pattern) instead of stored for every texel.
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

  // The parent level: its alphas as written (level 0: in place, `stride`
  // floats apart) and its texel areas after its balance (level 0: made as
  // needed into a cache of rows).
  uint32_t pw = 0, ph = 0;
  const float* parent_alpha = nullptr;
  uint64_t parent_stride = 1;
  array_dyn_t<float> parent_alpha_store, parent_area;
  bool parent_area_stored = false;
  static constexpr uint32_t area_cache_rows = 8;
  array_dyn_t<float> area_cache;
  int64_t area_cache_row[area_cache_rows];

  // The level being made: `alpha` is the alpha it ends with if nothing
  // changes (the opaque alpha, or for a transparent texel the mean of its
  // partial parents), `cells` its opacity, `area` its texel areas.
  uint32_t width = 0, height = 0;
  array_dyn_t<float> alpha, area, row_targets;
  // Kind 0: one bit per texel, in texel order (a level of a million texels
  // stays in the processor's cache); kind 1: the opaque alphas.
  array_dyn_t<std::conditional_t<by_pattern, uint64_t, float>> cells;
  // Per texel, in slot order: while it is a candidate, the target around it
  // (a quarter of the areas of the 4x4 parents around it, always above 0),
  // else 0, so that an open candidate is one float.
  array_dyn_t<float> candidates;
  // Per texel, in texel order: the alpha a candidate gets when turned opaque
  // (else 0), and a bit for the candidates the balance turned. Kind 0
  // chooses without the alpha, so it is read only in one pass after the
  // balance (kind 1 reads it for the cell a candidate would get).
  array_dyn_t<float> candidate_alphas;
  array_dyn_t<uint64_t> flipped;

  array_dyn_t<pyramid_region_data_t> regions;  // all levels, level 0 first
  // Level-0 regions holding a candidate, marked while the level is made (so
  // the pyramid is built without reading the candidates again).
  array_dyn_t<uint8_t> region_open;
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
  array_dyn_t<uint32_t> descent_leaf;

  // Kind 0: rows of 3-bit codes (left neighbour, texel, right neighbour).
  static constexpr uint32_t code_cache_rows = 4;
  array_dyn_t<uint8_t> code_cache, code_line;
  int64_t code_cache_row[code_cache_rows];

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

  // Kind 0: the codes of row `r` of a level `w` wide whose cells `get`
  // returns by index. Three neighbouring rows of a level whose height is a
  // power of two never share a place in the cache.
  template <typename get_t>
  const uint8_t* codes(const get_t& get, uint32_t w, uint32_t r) {
    uint8_t* out = code_cache.data() + uint64_t(r % code_cache_rows) * w;
    if (code_cache_row[r % code_cache_rows] == r) return out;
    code_cache_row[r % code_cache_rows] = r;
    const uint64_t base = uint64_t(r) * w;
    // The row's cells with the wrapped neighbours at both ends.
    uint8_t* line = code_line.data();
    for (uint32_t x = 0; x < w; ++x) line[x + 1] = get(base + x);
    line[0] = line[w], line[w + 1] = line[1];
    // Eight cells (0 or 1) at a time: the shifted bytes never carry.
    uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint64_t left, here, right;
      std::memcpy(&left, line + x, 8);
      std::memcpy(&here, line + x + 1, 8);
      std::memcpy(&right, line + x + 2, 8);
      const uint64_t code = left | here << 1 | right << 2;
      std::memcpy(out + x, &code, 8);
    }
    for (; x < w; ++x) out[x] = uint8_t(line[x] | line[x + 1] << 1 | line[x + 2] << 2);
    return out;
  }
  void forget_codes() {
    for (int64_t& r : code_cache_row) r = -1;
  }

  // The texel areas of row `r` of a level (w x h) whose cells `get` returns.
  template <typename get_t>
  void area_row(const get_t& get, uint32_t w, uint32_t h, uint32_t r, float* out) {
    const uint32_t up = before(r, h), down = after(r, h);
    if constexpr (by_pattern) {
      const uint8_t* u = codes(get, w, up);
      const uint8_t* m = codes(get, w, r);
      const uint8_t* d = codes(get, w, down);
      for (uint32_t x = 0; x < w; ++x) out[x] = texel_table[u[x] | m[x] << 3 | d[x] << 6];
    } else {
      const uint64_t rows[3] = {uint64_t(up) * w, uint64_t(r) * w, uint64_t(down) * w};
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t cols[3] = {before(x, w), x, after(x, w)};
        float n[3][3];
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) n[i][j] = get(rows[i] + cols[j]);
        }
        out[x] = texel_area_of(kind, threshold, n);
      }
    }
  }

  // Row `r` of the parents' texel areas.
  const float* parent_area_row(uint32_t r) {
    if (parent_area_stored) return parent_area.data() + uint64_t(r) * pw;
    float* out = area_cache.data() + uint64_t(r % area_cache_rows) * pw;
    if (area_cache_row[r % area_cache_rows] != r) {
      area_cache_row[r % area_cache_rows] = r;
      const float* a = parent_alpha;
      const uint64_t stride = parent_stride;
      area_row([&](uint64_t i) { return cell(a[i * stride]); }, pw, ph, r, out);
    }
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

  // The texel areas of the level being made, from its cells.
  void texel_areas() {
    forget_codes();
    for (uint32_t y = 0; y < height; ++y) {
      area_row([&](uint64_t i) { return cell_at(i); }, width, height, y, area.data() + uint64_t(y) * width);
    }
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
    // Level-0 targets are summed while the level is made.
    const uint64_t level0 = uint64_t(region_width(0)) * region_height(0);
    for (uint64_t i = 0; i < level0; ++i) region_level(0)[i] = {0.0f, 0.0f};
    if (!region_open.resize(level0) || !region_area_rows.resize(2 * uint64_t(width))) return false;
    std::memset(region_open.data(), 0, level0);
    const uint64_t flipped_words = (uint64_t(width) * height + 63) / 64;
    if (!flipped.resize(flipped_words)) return false;
    std::memset(flipped.data(), 0, flipped_words * sizeof(uint64_t));
    return true;
  }

  // Level 0 from the texels' areas and the targets summed so far; then the
  // levels above.
  void build_regions() {
    forget_codes();
    const auto get = [&](uint64_t i) { return cell_at(i); };
    float* upper = region_area_rows.data();
    float* lower = upper + width;
    const uint32_t x_step = width == 1 ? 0 : 1;
    for (uint32_t ry = 0; ry < region_height(0); ++ry) {
      const uint32_t y0 = 2 * ry, y1 = height == 1 ? y0 : y0 + 1;
      area_row(get, width, height, y0, upper);
      area_row(get, width, height, y1, lower);
      for (uint32_t rx = 0; rx < region_width(0); ++rx) {
        const uint32_t x0 = 2 * rx, x1 = x0 + x_step;
        const uint64_t index = region0_index(rx, ry);
        // In the order of the region's texels (see region_texels).
        float sum_area = 0.0f;
        sum_area += upper[x0];
        sum_area += upper[x1];
        sum_area += lower[x0];
        sum_area += lower[x1];
        pyramid_region_data_t& r = region_level(0)[index];
        r = {sum_area, region_open.data()[index] ? r.target : -r.target};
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
    flipped.data()[self >> 6] |= uint64_t(1) << (self & 63);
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

  void balance() {
    balance_steps();
    settle_flips();
  }

  void balance_steps() {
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
            by_pattern ? cell_t(1) : cell(candidate_alphas.data()[uint64_t(texels[i][1]) * width + texels[i][0]]);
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
      if (b - a <= (a - chosen_now + chosen_if_opaque) - b) return;
      a += chosen_if_opaque - chosen_now;
      flip(texels[chosen][0], texels[chosen][1], slots[chosen], chosen_cell);
    }
  }

  // The flipped candidates get their alphas.
  void settle_flips() {
    const uint64_t words = (uint64_t(width) * height + 63) / 64;
    for (uint64_t w = 0; w < words; ++w) {
      for (uint64_t bits = flipped.data()[w]; bits != 0; bits &= bits - 1) {
        const uint64_t t = w * 64 + uint32_t(__builtin_ctzll(bits));
        alpha.data()[t] = candidate_alphas.data()[t];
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

  // Row y of the level being made, from the parents' alphas `stride` floats
  // apart.
  template <uint64_t stride>
  void make_row(uint32_t y) {
    const uint32_t r0 = parent_row(y, false), r1 = parent_row(y, true);
    const float* upper = parent_alpha + uint64_t(r0) * pw * stride;
    const float* lower = parent_alpha + uint64_t(r1) * pw * stride;
    // The area rows above, of and below the parents (four different places
    // in the cache).
    const float* area_rows[4] = {parent_area_row(parent_row(int64_t(y) - 1, true)), parent_area_row(r0),
                                 parent_area_row(r1), parent_area_row(parent_row(int64_t(y) + 1, false))};
    // A parent level one texel wide has only column 0 (and then x is 0).
    const uint32_t step = pw == 1 ? 0 : 1;
    float* level_alpha = alpha.data() + uint64_t(y) * width;
    const uint64_t row = uint64_t(y) * width;
    uint64_t region_index = 0;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c0 = 2 * x, c1 = c0 + step;
      const float p[4] = {upper[c0 * stride], upper[c1 * stride], lower[c0 * stride], lower[c1 * stride]};
      uint32_t opaque_count = 0;
      float sum = 0.0f;
      for (float v : p) {
        if (opaque(v)) ++opaque_count, sum += v;
      }
      const float opaque_alpha = opaque_count == 4 ? sum * 0.25f : 0.0f;
      set_cell(row + x, cell(opaque_alpha));
      level_alpha[x] = opaque_alpha == 0.0f ? partial_alpha(p) : opaque_alpha;
      const float target = (area_rows[2][c1] + area_rows[2][c0] + (area_rows[1][c1] + area_rows[1][c0])) * 0.25f;
      row_targets.data()[x] = target;
      if ((x & 1) == 0) region_index = region0_index(x >> 1, y >> 1);
      float& region_target = region_level(0)[region_index].target;
      region_target += target;
      if (width == 1) region_target += target;
      float& c =
          candidates.data()[candidates_by_region() ? 4 * region_index + ((y & 1) << 1 | (x & 1)) : slot(x, y)];
      c = 0.0f;
      const bool candidate = opaque_count > 0 && opaque_count < 4;
      candidate_alphas.data()[row + x] = candidate ? sum / float(opaque_count) : 0.0f;
      if (candidate) {
        region_open.data()[region_index] = 1;
        const uint32_t cols[4] = {2 * before(x, width) + step, c0, c1, 2 * after(x, width)};
        float around_sum = 0.0f;
        for (const float* row : area_rows) {
          for (uint32_t col : cols) around_sum += row[col];
        }
        c = around_sum * 0.25f;
      }
    }
  }

  // Makes the next level (width x height) from the parents (pw x ph) and
  // writes its alphas into `texels`.
  bool make_level(float* texels) {
    const uint64_t count = uint64_t(width) * height;
    if (!alpha.resize(count) || !area.resize(count) || !cells.resize(by_pattern ? (count + 63) / 64 : count) || !candidates.resize(count) || !candidate_alphas.resize(count) ||
        !row_targets.resize(width) || !layout_regions()) {
      return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
      if (parent_stride == 4) {
        make_row<4>(y);
      } else {
        make_row<1>(y);
      }
      // A level one texel tall counts its row twice in every region.
      if (height == 1) {
        for (uint32_t x = 0; x < width; ++x) {
          float& region_target = region_level(0)[region0_index(x >> 1, 0)].target;
          region_target += row_targets.data()[x];
          if (width == 1) region_target += row_targets.data()[x];
        }
      }
    }
    build_regions();
    balance();
    texel_areas();
    for (uint64_t t = 0; t < count; ++t) texels[t * 4 + 3] = alpha.data()[t];
    return true;
  }

  void run(array_dyn_t<array_dyn_t<float>>& levels, uint32_t level0_width, uint32_t level0_height) {
    // The region pyramid halves its levels down to one region per side.
    const auto power_of_two = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (levels.size() < 2 || !power_of_two(level0_width) || !power_of_two(level0_height)) return;
    pw = level0_width, ph = level0_height;
    parent_alpha = levels[0].data() + 3;
    parent_stride = 4;
    parent_area_stored = false;
    if (!area_cache.resize(uint64_t(pw) * area_cache_rows) || !code_cache.resize(uint64_t(pw) * code_cache_rows) ||
        !code_line.resize(uint64_t(pw) + 2)) {
      return;
    }
    for (int64_t& r : area_cache_row) r = -1;
    forget_codes();
    for (uint64_t i = 1; i < levels.size(); ++i) {
      width = mip_next_side(pw), height = mip_next_side(ph);
      if (!make_level(levels[i].data())) return;
      std::swap(parent_alpha_store, alpha);
      std::swap(parent_area, area);
      parent_alpha = parent_alpha_store.data();
      parent_stride = 1;
      parent_area_stored = true;
      pw = width, ph = height;
    }
  }
};

}  // namespace

float area_corner(uint32_t kind, float t, float v, float h, float d) {
  return corner_value(kind, alpha_coverage_threshold(kind), t, v, h, d);
}

float area_block(uint32_t kind, float a, float b, float c, float e) {
  return block_value(kind, alpha_coverage_threshold(kind), a, b, c, e);
}

void mipgen_alpha_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t<true> method;
  method.run(levels, width, height);
}

void mipgen_alphaspec_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t<false> method;
  method.run(levels, width, height);
}

}  // namespace zarun
