#include "alpha_area.h"

#include <cmath>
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

// The records of a level are kept as separate arrays of what the next step
// reads: the flood of texels on the large levels makes the method bound by
// memory traffic, and most of a texel's derived values (its corner areas,
// the areas around a candidate) are functions of the opaque alphas in its
// 3x3 neighbourhood that are cheaper to recompute for the few texels the
// balance looks at than to store for all.
//
// For kind 0 every such function depends only on which texels are opaque,
// so it becomes a table of the pattern.
struct area_method_t {
  uint32_t kind = texobj_mipgen_alpha;
  float threshold = 1.0f;
  float texel_table[512];    // kind 0: a texel's area by its 3x3 pattern
  float block_now_table[16];  // kind 0: a block's current area by its pattern

  // The parent level: alphas after its step and texel areas after its
  // balance (before transparent texels got their partial alphas).
  uint32_t pw = 0, ph = 0;
  array_dyn_t<float> parent_alpha, parent_area;
  // The level being made: `alpha` is the opaque alpha (0 for a transparent
  // texel), `candidate` the alpha a candidate would get (0 for others),
  // `target` a quarter of the parents' areas, `area` the texel's area.
  uint32_t width = 0, height = 0;
  array_dyn_t<float> alpha, candidate, target, area;

  array_dyn_t<pyramid_region_data_t> regions;  // all levels, level 0 first
  uint64_t region_offset[34] = {};
  uint32_t region_levels = 0;

  array_dyn_t<uint8_t> row_codes;  // kind 0: three rows of 3-bit codes

  void init(uint32_t method_kind) {
    kind = method_kind;
    threshold = alpha_coverage_threshold(kind);
    if (kind != texobj_mipgen_alpha) return;
    for (uint32_t p = 0; p < 512; ++p) {
      float n[3][3];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) n[r][c] = p >> (r * 3 + c) & 1 ? 1.0f : 0.0f;
      }
      texel_table[p] = texel_area_of(kind, 1.0f, n);
    }
    for (uint32_t p = 0; p < 16; ++p) {
      block_now_table[p] = block_now_of(kind, 1.0f, p & 1 ? 1.0f : 0.0f, p & 2 ? 1.0f : 0.0f, p & 4 ? 1.0f : 0.0f,
                                        p & 8 ? 1.0f : 0.0f);
    }
  }

  bool opaque(float v) const { return v >= threshold; }

  // The tiling: one step past an edge wraps to the other edge.
  static uint32_t before(uint32_t v, uint32_t size) { return v == 0 ? size - 1 : v - 1; }
  static uint32_t after(uint32_t v, uint32_t size) { return v + 1 == size ? 0 : v + 1; }

  // Kind 0: bit 0 the left neighbour, bit 1 the texel, bit 2 the right one.
  void codes_of_row(const float* row, uint32_t w, uint8_t* out) const {
    uint8_t left = opaque(row[w - 1]) ? 1 : 0, here = opaque(row[0]) ? 1 : 0;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t right = opaque(row[x + 1 == w ? 0 : x + 1]) ? 1 : 0;
      out[x] = uint8_t(left | here << 1 | right << 2);
      left = here, here = right;
    }
  }

  // The areas of every texel of a level (w x h) from its opaque alphas.
  bool texel_areas(const float* a, uint32_t w, uint32_t h, float* out) {
    if (kind == texobj_mipgen_alpha) {
      if (!row_codes.resize(uint64_t(w) * 3)) return false;
      uint8_t* up = row_codes.data();
      uint8_t* middle = up + w;
      uint8_t* down = middle + w;
      codes_of_row(a + uint64_t(h - 1) * w, w, up);
      codes_of_row(a, w, middle);
      for (uint32_t y = 0; y < h; ++y) {
        codes_of_row(a + uint64_t(after(y, h)) * w, w, down);
        float* row = out + uint64_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) row[x] = texel_table[up[x] | middle[x] << 3 | down[x] << 6];
        uint8_t* spare = up;
        up = middle, middle = down, down = spare;
      }
      return true;
    }
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) out[uint64_t(y) * w + x] = texel_area(a, w, h, x, y);
    }
    return true;
  }

  // The area of texel (x, y) of a level (w x h) from its opaque alphas.
  float texel_area(const float* a, uint32_t w, uint32_t h, uint32_t x, uint32_t y) const {
    const uint32_t cols[3] = {before(x, w), x, after(x, w)};
    const uint64_t rows[3] = {uint64_t(before(y, h)) * w, uint64_t(y) * w, uint64_t(after(y, h)) * w};
    if (kind == texobj_mipgen_alpha) {
      uint32_t p = 0;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) p |= (opaque(a[rows[r] + cols[c]]) ? 1u : 0u) << (r * 3 + c);
      }
      return texel_table[p];
    }
    float n[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) n[r][c] = a[rows[r] + cols[c]];
    }
    return texel_area_of(kind, threshold, n);
  }

  // The candidate at (x, y): the current area of the four blocks at its
  // corners, and their area if it were opaque.
  void around(uint32_t x, uint32_t y, float& now, float& if_opaque) const {
    const uint32_t cols[3] = {before(x, width), x, after(x, width)};
    const uint64_t rows[3] = {uint64_t(before(y, height)) * width, uint64_t(y) * width,
                              uint64_t(after(y, height)) * width};
    const uint64_t self = uint64_t(y) * width + x;
    // On levels of one or two texels the neighbourhood wraps onto the texel
    // itself, which then counts as opaque in every place it appears.
    float n[3][3], m[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const uint64_t i = rows[r] + cols[c];
        n[r][c] = alpha[i];
        m[r][c] = i == self ? candidate[i] : alpha[i];
      }
    }
    if_opaque = 0.0f;
    now = 0.0f;
    for (int q = 0; q < 4; ++q) {
      const int r = q >> 1, c = q & 1;  // the block's top-left within the 3x3
      if_opaque += block_value(kind, threshold, m[r][c], m[r][c + 1], m[r + 1][c], m[r + 1][c + 1]);
    }
    for (int q = 0; q < 4; ++q) {
      const int r = q >> 1, c = q & 1;
      if (kind == texobj_mipgen_alpha) {
        now += block_now_table[pattern_of(threshold, n[r][c], n[r][c + 1], n[r + 1][c], n[r + 1][c + 1])];
      } else {
        now += block_now_of(kind, threshold, n[r][c], n[r][c + 1], n[r + 1][c], n[r + 1][c + 1]);
      }
    }
  }

  // Parent columns (rows) of new column (row) `block`, which may lie one
  // past either edge; a parent side of 1 has only column (row) 0.
  uint32_t parent_col(int64_t block, bool right) const {
    const uint32_t b = block < 0 ? width - 1 : block >= int64_t(width) ? 0 : uint32_t(block);
    return pw == 1 ? 0 : 2 * b + (right ? 1 : 0);
  }
  uint32_t parent_row(int64_t block, bool lower) const {
    const uint32_t b = block < 0 ? height - 1 : block >= int64_t(height) ? 0 : uint32_t(block);
    return ph == 1 ? 0 : 2 * b + (lower ? 1 : 0);
  }

  // A quarter of the areas of the 4x4 parents around candidate (x, y).
  float target_around(uint32_t x, uint32_t y) const {
    const uint32_t cols[4] = {parent_col(int64_t(x) - 1, true), parent_col(x, false), parent_col(x, true),
                              parent_col(int64_t(x) + 1, false)};
    const uint32_t rows[4] = {parent_row(int64_t(y) - 1, true), parent_row(y, false), parent_row(y, true),
                              parent_row(int64_t(y) + 1, false)};
    float sum = 0.0f;
    for (uint32_t row : rows) {
      for (uint32_t col : cols) sum += parent_area[uint64_t(row) * pw + col];
    }
    return sum * 0.25f;
  }

  // Region pyramid.
  uint32_t region_width(uint32_t level) const { return (width > 1 ? width / 2 : 1) >> level; }
  uint32_t region_height(uint32_t level) const { return (height > 1 ? height / 2 : 1) >> level; }
  pyramid_region_data_t& region(uint32_t level, uint32_t rx, uint32_t ry) {
    return regions.data()[region_offset[level] + uint64_t(ry) * region_width(level) + rx];
  }

  void region0(uint32_t rx, uint32_t ry) {
    const uint32_t x0 = 2 * rx, x1 = width == 1 ? x0 : x0 + 1;
    const uint64_t y0 = 2 * uint64_t(ry), y1 = height == 1 ? y0 : y0 + 1;
    const uint64_t t[4] = {y0 * width + x0, y0 * width + x1, y1 * width + x0, y1 * width + x1};
    float sum_area = 0.0f, sum_target = 0.0f;
    bool open = false;
    for (uint64_t i : t) {
      sum_area += area[i];
      sum_target += target[i];
      open = open || candidate[i] != 0.0f;
    }
    region(0, rx, ry) = {sum_area, open ? sum_target : -sum_target};
  }

  void region_up(uint32_t level, uint32_t rx, uint32_t ry) {
    const pyramid_region_data_t* child[4] = {&region(level - 1, 2 * rx, 2 * ry), &region(level - 1, 2 * rx + 1, 2 * ry),
                                             &region(level - 1, 2 * rx, 2 * ry + 1),
                                             &region(level - 1, 2 * rx + 1, 2 * ry + 1)};
    float sum_area = 0.0f, sum_target = 0.0f;
    bool open = false;
    for (const pyramid_region_data_t* c : child) {
      sum_area += c->area;
      sum_target += std::fabs(c->target);
      open = open || c->target > 0.0f;
    }
    region(level, rx, ry) = {sum_area, open ? sum_target : -sum_target};
  }

  bool build_regions() {
    const uint32_t side = width < height ? width : height;
    region_levels = side > 1 ? uint32_t(__builtin_ctz(side)) : 1;
    uint64_t total = 0;
    for (uint32_t j = 0; j < region_levels; ++j) {
      region_offset[j] = total;
      total += uint64_t(region_width(j)) * region_height(j);
    }
    if (!regions.resize(total)) return false;
    for (uint32_t j = 0; j < region_levels; ++j) {
      for (uint32_t ry = 0; ry < region_height(j); ++ry) {
        for (uint32_t rx = 0; rx < region_width(j); ++rx) j == 0 ? region0(rx, ry) : region_up(j, rx, ry);
      }
    }
    return true;
  }

  void flip(uint32_t x, uint32_t y) {
    const uint64_t self = uint64_t(y) * width + x;
    alpha[self] = candidate[self];
    candidate[self] = 0.0f;
    const uint32_t cols[3] = {before(x, width), x, after(x, width)};
    const uint32_t rows[3] = {before(y, height), y, after(y, height)};
    for (uint32_t row : rows) {
      for (uint32_t col : cols) area[uint64_t(row) * width + col] = texel_area(alpha.data(), width, height, col, row);
    }
    // The regions holding changed texels, then their ancestors.
    std::pair<uint32_t, uint32_t> touched[9];
    int count = 0;
    for (uint32_t row : rows) {
      for (uint32_t col : cols) {
        const std::pair<uint32_t, uint32_t> r{col / 2, row / 2};
        bool seen = false;
        for (int i = 0; i < count; ++i) seen = seen || touched[i] == r;
        if (!seen) touched[count++] = r;
      }
    }
    for (int i = 0; i < count; ++i) region0(touched[i].first, touched[i].second);
    for (uint32_t level = 1; level < region_levels; ++level) {
      int next = 0;
      for (int i = 0; i < count; ++i) {
        const std::pair<uint32_t, uint32_t> up{touched[i].first / 2, touched[i].second / 2};
        bool seen = false;
        for (int k = 0; k < next; ++k) seen = seen || touched[k] == up;
        if (!seen) touched[next++] = up;
      }
      count = next;
      for (int i = 0; i < count; ++i) region_up(level, touched[i].first, touched[i].second);
    }
  }

  void balance() {
    const uint32_t top = region_levels - 1;
    const pyramid_region_data_t* top_regions = &region(top, 0, 0);
    const uint64_t top_count = uint64_t(region_width(top)) * region_height(top);
    float a = 0.0f, b = 0.0f;
    for (uint64_t i = 0; i < top_count; ++i) a += top_regions[i].area, b += std::fabs(top_regions[i].target);
    while (a < b) {
      int64_t best = -1;
      float best_gap = 0.0f;
      for (uint64_t i = 0; i < top_count; ++i) {
        const pyramid_region_data_t& r = top_regions[i];
        if (r.target > 0.0f && r.target - r.area > best_gap) best = int64_t(i), best_gap = r.target - r.area;
      }
      if (best < 0) return;
      uint32_t rx = uint32_t(uint64_t(best) % region_width(top)), ry = uint32_t(uint64_t(best) / region_width(top));
      for (uint32_t level = top; level > 0; --level) {
        bool found = false;
        uint32_t bx = 0, by = 0;
        float gap = 0.0f;
        for (int c = 0; c < 4; ++c) {
          const uint32_t cx = 2 * rx + (c & 1), cy = 2 * ry + (c >> 1);
          const pyramid_region_data_t& r = region(level - 1, cx, cy);
          if (r.target > 0.0f && (!found || r.target - r.area > gap)) found = true, bx = cx, by = cy, gap = r.target - r.area;
        }
        if (!found) return;
        rx = bx, ry = by;
      }
      const uint32_t x0 = 2 * rx, x1 = width == 1 ? x0 : x0 + 1;
      const uint32_t y0 = 2 * ry, y1 = height == 1 ? y0 : y0 + 1;
      const std::pair<uint32_t, uint32_t> texels[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      int chosen = -1;
      float score = 0.0f, chosen_now = 0.0f, chosen_if_opaque = 0.0f;
      for (int i = 0; i < 4; ++i) {
        const auto [x, y] = texels[i];
        if (candidate[uint64_t(y) * width + x] == 0.0f) continue;
        float now, if_opaque;
        around(x, y, now, if_opaque);
        const float wanted = target_around(x, y);
        const float s = std::fabs(wanted - now) - std::fabs(wanted - if_opaque);
        if (chosen < 0 || s > score) chosen = i, score = s, chosen_now = now, chosen_if_opaque = if_opaque;
      }
      if (chosen < 0) return;
      if (b - a <= (a - chosen_now + chosen_if_opaque) - b) return;
      a += chosen_if_opaque - chosen_now;
      flip(texels[chosen].first, texels[chosen].second);
    }
  }

  // Makes the next level (width x height) from the parents (pw x ph) and
  // writes its alphas into `texels`.
  bool make_level(float* texels) {
    const uint64_t count = uint64_t(width) * height;
    if (!alpha.resize(count) || !candidate.resize(count) || !target.resize(count) || !area.resize(count)) {
      return false;
    }
    const float* pa = parent_alpha.data();
    const float* parea = parent_area.data();
    for (uint32_t y = 0; y < height; ++y) {
      const uint64_t r0 = uint64_t(parent_row(y, false)) * pw, r1 = uint64_t(parent_row(y, true)) * pw;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t c0 = parent_col(x, false), c1 = parent_col(x, true);
        const uint64_t p[4] = {r0 + c0, r0 + c1, r1 + c0, r1 + c1};
        uint32_t opaque_count = 0;
        float sum = 0.0f;
        for (uint64_t i : p) {
          if (opaque(pa[i])) ++opaque_count, sum += pa[i];
        }
        const uint64_t t = uint64_t(y) * width + x;
        alpha[t] = opaque_count == 4 ? sum * 0.25f : 0.0f;
        candidate[t] = opaque_count > 0 && opaque_count < 4 ? sum / float(opaque_count) : 0.0f;
        target[t] = (parea[p[3]] + parea[p[2]] + (parea[p[1]] + parea[p[0]])) * 0.25f;
      }
    }
    if (!texel_areas(alpha.data(), width, height, area.data())) return false;
    if (!build_regions()) return false;
    balance();
    // Transparent texels take the mean of their partial parents when more
    // than two parents have some alpha.
    for (uint32_t y = 0; y < height; ++y) {
      const uint64_t r0 = uint64_t(parent_row(y, false)) * pw, r1 = uint64_t(parent_row(y, true)) * pw;
      for (uint32_t x = 0; x < width; ++x) {
        const uint64_t t = uint64_t(y) * width + x;
        if (alpha[t] == 0.0f) {
          const uint32_t c0 = parent_col(x, false), c1 = parent_col(x, true);
          const float p[4] = {pa[r0 + c0], pa[r0 + c1], pa[r1 + c0], pa[r1 + c1]};
          uint32_t above = 0, partial = 0;
          bool some_below = false;
          float sum = 0.0f;
          for (float v : p) {
            if (v > 0.0f) ++above, some_below = some_below || v < threshold;
            if (v > 0.0f && v < threshold) ++partial, sum += v;
          }
          alpha[t] = above > 2 && some_below ? sum / float(partial) : 0.0f;
        }
        texels[t * 4 + 3] = alpha[t];
      }
    }
    return true;
  }

  void run(array_dyn_t<array_dyn_t<float>>& levels, uint32_t level0_width, uint32_t level0_height) {
    if (levels.size() < 2) return;
    width = level0_width, height = level0_height;
    const uint64_t count0 = uint64_t(width) * height;
    if (!alpha.resize(count0) || !area.resize(count0)) return;
    const float* texels0 = levels[0].data();
    for (uint64_t i = 0; i < count0; ++i) alpha[i] = texels0[i * 4 + 3];
    if (!texel_areas(alpha.data(), width, height, area.data())) return;
    for (uint64_t i = 1; i < levels.size(); ++i) {
      std::swap(parent_alpha, alpha);
      std::swap(parent_area, area);
      pw = width, ph = height;
      width = mip_next_side(pw), height = mip_next_side(ph);
      if (!make_level(levels[i].data())) return;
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
  area_method_t method;
  method.init(texobj_mipgen_alpha);
  method.run(levels, width, height);
}

void mipgen_alphaspec_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t method;
  method.init(texobj_mipgen_alphaspec);
  method.run(levels, width, height);
}

}  // namespace zarun
