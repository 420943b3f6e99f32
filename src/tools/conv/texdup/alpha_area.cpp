#include "alpha_area.h"

#include <cmath>
#include <utility>

#include "alpha_coverage.h"
#include "mip_chain.h"

namespace zarun {

namespace {

// Corners and the blocks at them: top-left, top-right, bottom-left,
// bottom-right.
enum : int { top_left = 0, top_right = 1, bottom_left = 2, bottom_right = 3 };

struct texel_area_data_t {
  float opaque_alpha;
  float candidate_alpha;
  float target_area_around;
  float target_area;
  float corner_area[4];
  float area_around;
  float area_around_if_opaque;
  float block_area_if_opaque[4];
};

struct pyramid_region_data_t {
  float area;
  float target;  // negative when no texel of the region is a candidate
};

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

struct area_method_t {
  uint32_t kind = texobj_mipgen_alpha;
  float threshold = 1.0f;
  uint32_t width = 0, height = 0;  // of the level being made
  array_dyn_t<texel_area_data_t> records;
  array_dyn_t<array_dyn_t<pyramid_region_data_t>> regions;

  // The tiling: a coordinate outside the level wraps around (on levels of
  // one or two texels a neighbour's neighbour is more than a size away).
  static int64_t wrap(int64_t v, int64_t size) {
    if (v >= 0 && v < size) return v;
    const int64_t r = v % size;
    return r < 0 ? r + size : r;
  }
  texel_area_data_t& at(int64_t x, int64_t y) {
    return records[uint64_t(wrap(y, height) * int64_t(width) + wrap(x, width))];
  }
  bool opaque(float v) const { return v >= threshold; }
  float corner_area(float t, float v, float h, float d) const {
    if (kind == texobj_mipgen_alpha) {
      return corner_table[(t >= threshold ? 1u : 0u) | (v >= threshold ? 2u : 0u) | (h >= threshold ? 4u : 0u) |
                          (d >= threshold ? 8u : 0u)];
    }
    return area_corner(kind, t, v, h, d);
  }
  float block_area(float a, float b, float c, float e) const {
    if (kind == texobj_mipgen_alpha) {
      return block_table[(a >= threshold ? 1u : 0u) | (b >= threshold ? 2u : 0u) | (c >= threshold ? 4u : 0u) |
                         (e >= threshold ? 8u : 0u)];
    }
    return area_block(kind, a, b, c, e);
  }
  static float area_of(const texel_area_data_t& r) {
    return (r.corner_area[0] + r.corner_area[1]) + (r.corner_area[2] + r.corner_area[3]);
  }

  void corners(int64_t x, int64_t y) {
    texel_area_data_t& t = at(x, y);
    for (int q = 0; q < 4; ++q) {
      const int64_t dx = q & 1 ? 1 : -1, dy = q & 2 ? 1 : -1;
      t.corner_area[q] = corner_area(t.opaque_alpha, at(x, y + dy).opaque_alpha,
                                     at(x + dx, y).opaque_alpha, at(x + dx, y + dy).opaque_alpha);
    }
  }

  // The top-left texel of the block at corner q of (x, y).
  static std::pair<int64_t, int64_t> block_origin(int64_t x, int64_t y, int q) {
    return {q & 1 ? x : x - 1, q & 2 ? y : y - 1};
  }

  // The candidate's values as if it were opaque.
  void if_opaque(int64_t x, int64_t y) {
    texel_area_data_t& t = at(x, y);
    if (t.candidate_alpha == 0.0f) return;
    const float saved = t.opaque_alpha;
    t.opaque_alpha = t.candidate_alpha;
    float around_if = 0.0f, around = 0.0f;
    for (int q = 0; q < 4; ++q) {
      const auto [bx, by] = block_origin(x, y, q);
      texel_area_data_t &a = at(bx, by), &b = at(bx + 1, by), &c = at(bx, by + 1), &e = at(bx + 1, by + 1);
      t.block_area_if_opaque[q] = block_area(a.opaque_alpha, b.opaque_alpha, c.opaque_alpha, e.opaque_alpha);
      around_if += t.block_area_if_opaque[q];
    }
    t.opaque_alpha = saved;
    // The current area: each block texel's quarter toward the block's centre.
    for (int q = 0; q < 4; ++q) {
      const auto [bx, by] = block_origin(x, y, q);
      around += ((at(bx, by).corner_area[bottom_right] + at(bx + 1, by).corner_area[bottom_left]) +
                 (at(bx, by + 1).corner_area[top_right] + at(bx + 1, by + 1).corner_area[top_left]));
    }
    t.area_around_if_opaque = around_if;
    t.area_around = around;
  }

  // Region pyramid.
  uint32_t region_width(uint64_t level) const { return (width > 1 ? width / 2 : 1) >> level; }
  uint32_t region_height(uint64_t level) const { return (height > 1 ? height / 2 : 1) >> level; }

  void region0(uint32_t rx, uint32_t ry) {
    const int64_t x0 = 2 * int64_t(rx), x1 = width == 1 ? x0 : x0 + 1;
    const int64_t y0 = 2 * int64_t(ry), y1 = height == 1 ? y0 : y0 + 1;
    const texel_area_data_t* t[4] = {&at(x0, y0), &at(x1, y0), &at(x0, y1), &at(x1, y1)};
    float area = 0.0f, target = 0.0f;
    bool candidate = false;
    for (const texel_area_data_t* r : t) {
      area += area_of(*r);
      target += r->target_area;
      candidate = candidate || r->candidate_alpha != 0.0f;
    }
    regions[0][uint64_t(ry) * region_width(0) + rx] = {area, candidate ? target : -target};
  }

  void region_up(uint64_t level, uint32_t rx, uint32_t ry) {
    const uint32_t cw = region_width(level - 1);
    const pyramid_region_data_t* child = regions[level - 1].data();
    const uint64_t c[4] = {uint64_t(2 * ry) * cw + 2 * rx, uint64_t(2 * ry) * cw + 2 * rx + 1,
                           uint64_t(2 * ry + 1) * cw + 2 * rx, uint64_t(2 * ry + 1) * cw + 2 * rx + 1};
    float area = 0.0f, target = 0.0f;
    bool open = false;
    for (uint64_t i : c) {
      area += child[i].area;
      target += std::fabs(child[i].target);
      open = open || child[i].target > 0.0f;
    }
    regions[level][uint64_t(ry) * region_width(level) + rx] = {area, open ? target : -target};
  }

  bool build_regions() {
    const uint32_t side = width < height ? width : height;
    const uint32_t count = side > 1 ? uint32_t(__builtin_ctz(side)) : 1;
    regions.clear();
    for (uint32_t j = 0; j < count; ++j) {
      array_dyn_t<pyramid_region_data_t> level;
      if (!level.resize(uint64_t(region_width(j)) * region_height(j))) return false;
      if (regions.append_move(std::move(level)) == nullptr) return false;
      for (uint32_t ry = 0; ry < region_height(j); ++ry) {
        for (uint32_t rx = 0; rx < region_width(j); ++rx) j == 0 ? region0(rx, ry) : region_up(j, rx, ry);
      }
    }
    return true;
  }

  // The level-0 region of texel (x, y), already wrapped.
  std::pair<uint32_t, uint32_t> region_of(int64_t x, int64_t y) const {
    return {uint32_t(wrap(x, width) / 2), uint32_t(wrap(y, height) / 2)};
  }

  void flip(int64_t x, int64_t y) {
    texel_area_data_t& t = at(x, y);
    t.opaque_alpha = t.candidate_alpha;
    t.candidate_alpha = 0.0f;
    // Only corners that touch (x, y) change; recomputing whole neighbours
    // gives the same values for the others.
    for (int64_t dy = -1; dy <= 1; ++dy) {
      for (int64_t dx = -1; dx <= 1; ++dx) corners(x + dx, y + dy);
    }
    for (int64_t dy = -1; dy <= 1; ++dy) {
      for (int64_t dx = -1; dx <= 1; ++dx) {
        if (dx != 0 || dy != 0) if_opaque(x + dx, y + dy);
      }
    }
    // The regions holding changed texels, then their ancestors.
    std::pair<uint32_t, uint32_t> touched[9];
    int count = 0;
    for (int64_t dy = -1; dy <= 1; ++dy) {
      for (int64_t dx = -1; dx <= 1; ++dx) {
        const auto r = region_of(x + dx, y + dy);
        bool seen = false;
        for (int i = 0; i < count; ++i) seen = seen || touched[i] == r;
        if (!seen) touched[count++] = r;
      }
    }
    for (int i = 0; i < count; ++i) region0(touched[i].first, touched[i].second);
    for (uint64_t level = 1; level < regions.size(); ++level) {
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
    const uint64_t top = regions.size() - 1;
    float a = 0.0f, b = 0.0f;
    for (uint64_t i = 0; i < regions[top].size(); ++i) a += regions[top][i].area, b += std::fabs(regions[top][i].target);
    while (a < b) {
      int64_t best = -1;
      float best_gap = 0.0f;
      for (uint64_t i = 0; i < regions[top].size(); ++i) {
        const pyramid_region_data_t& r = regions[top][i];
        if (r.target > 0.0f && r.target - r.area > best_gap) best = int64_t(i), best_gap = r.target - r.area;
      }
      if (best < 0) return;
      uint32_t rx = uint32_t(uint64_t(best) % region_width(top)), ry = uint32_t(uint64_t(best) / region_width(top));
      for (uint64_t level = top; level > 0; --level) {
        const uint32_t cw = region_width(level - 1);
        bool found = false;
        uint32_t bx = 0, by = 0;
        float gap = 0.0f;
        for (int c = 0; c < 4; ++c) {
          const uint32_t cx = 2 * rx + (c & 1), cy = 2 * ry + (c >> 1);
          const pyramid_region_data_t& r = regions[level - 1][uint64_t(cy) * cw + cx];
          if (r.target > 0.0f && (!found || r.target - r.area > gap)) found = true, bx = cx, by = cy, gap = r.target - r.area;
        }
        if (!found) return;
        rx = bx, ry = by;
      }
      const int64_t x0 = 2 * int64_t(rx), x1 = width == 1 ? x0 : x0 + 1;
      const int64_t y0 = 2 * int64_t(ry), y1 = height == 1 ? y0 : y0 + 1;
      const std::pair<int64_t, int64_t> texels[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      int chosen = -1;
      float score = 0.0f;
      for (int i = 0; i < 4; ++i) {
        const texel_area_data_t& r = at(texels[i].first, texels[i].second);
        if (r.candidate_alpha == 0.0f) continue;
        const float s = std::fabs(r.target_area_around - r.area_around) -
                        std::fabs(r.target_area_around - r.area_around_if_opaque);
        if (chosen < 0 || s > score) chosen = i, score = s;
      }
      if (chosen < 0) return;
      const texel_area_data_t& r = at(texels[chosen].first, texels[chosen].second);
      if (b - a <= (a - r.area_around + r.area_around_if_opaque) - b) return;
      a += r.area_around_if_opaque - r.area_around;
      flip(texels[chosen].first, texels[chosen].second);
    }
  }

  // Makes level `level` (width x height) from `parents` (pw x ph).
  bool make_level(const array_dyn_t<texel_area_data_t>& parents, uint32_t pw, uint32_t ph, float* texels) {
    const auto parent = [&](int64_t px, int64_t py) -> const texel_area_data_t& {
      return parents[uint64_t(py) * pw + uint64_t(px)];
    };
    const auto parent_col = [&](int64_t block, bool right) -> int64_t {
      return pw == 1 ? 0 : 2 * wrap(block, width) + (right ? 1 : 0);
    };
    const auto parent_row = [&](int64_t block, bool lower) -> int64_t {
      return ph == 1 ? 0 : 2 * wrap(block, height) + (lower ? 1 : 0);
    };
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        texel_area_data_t& t = records[uint64_t(y) * width + x];
        t = {};
        const int64_t x0 = parent_col(x, false), x1 = parent_col(x, true);
        const int64_t y0 = parent_row(y, false), y1 = parent_row(y, true);
        const texel_area_data_t* p[4] = {&parent(x0, y0), &parent(x1, y0), &parent(x0, y1), &parent(x1, y1)};
        uint32_t count = 0;
        float sum = 0.0f;
        for (const texel_area_data_t* q : p) {
          if (opaque(q->opaque_alpha)) ++count, sum += q->opaque_alpha;
        }
        if (count == 4) {
          t.opaque_alpha = sum * 0.25f;
        } else if (count > 0) {
          t.candidate_alpha = sum / float(count);
        }
        t.target_area = (area_of(*p[3]) + area_of(*p[2]) + (area_of(*p[1]) + area_of(*p[0]))) * 0.25f;
        if (t.candidate_alpha != 0.0f) {
          const int64_t cols[4] = {parent_col(int64_t(x) - 1, true), x0, x1, parent_col(int64_t(x) + 1, false)};
          const int64_t rows[4] = {parent_row(int64_t(y) - 1, true), y0, y1, parent_row(int64_t(y) + 1, false)};
          float around = 0.0f;
          for (int64_t row : rows) {
            for (int64_t col : cols) around += area_of(parent(col, row));
          }
          t.target_area_around = around * 0.25f;
        }
      }
    }
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) corners(x, y);
    }
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) if_opaque(x, y);
    }
    if (!build_regions()) return false;
    balance();
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        texel_area_data_t& t = records[uint64_t(y) * width + x];
        if (t.opaque_alpha == 0.0f) {
          const int64_t x0 = parent_col(x, false), x1 = parent_col(x, true);
          const int64_t y0 = parent_row(y, false), y1 = parent_row(y, true);
          const float p[4] = {parent(x0, y0).opaque_alpha, parent(x1, y0).opaque_alpha, parent(x0, y1).opaque_alpha,
                              parent(x1, y1).opaque_alpha};
          uint32_t above = 0, partial = 0;
          bool some_below = false;
          float sum = 0.0f;
          for (float v : p) {
            if (v > 0.0f) ++above, some_below = some_below || v < threshold;
            if (v > 0.0f && v < threshold) ++partial, sum += v;
          }
          t.opaque_alpha = above > 2 && some_below ? sum / float(partial) : 0.0f;
        }
        texels[(uint64_t(y) * width + x) * 4 + 3] = t.opaque_alpha;
      }
    }
    return true;
  }

  void run(array_dyn_t<array_dyn_t<float>>& levels, uint32_t level0_width, uint32_t level0_height) {
    if (levels.size() < 2) return;
    width = level0_width, height = level0_height;
    const uint64_t count0 = uint64_t(width) * height;
    if (!records.resize(count0)) return;
    for (uint64_t i = 0; i < count0; ++i) records[i] = {}, records[i].opaque_alpha = levels[0][i * 4 + 3];
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) corners(x, y);
    }
    array_dyn_t<texel_area_data_t> parents;
    for (uint64_t i = 1; i < levels.size(); ++i) {
      const uint32_t pw = width, ph = height;
      std::swap(parents, records);
      width = mip_next_side(pw), height = mip_next_side(ph);
      if (!records.resize(uint64_t(width) * height)) return;
      if (!make_level(parents, pw, ph, levels[i].data())) return;
    }
  }
};

float cube(float v) { return (v * v) * v; }

}  // namespace

float area_corner(uint32_t kind, float t, float v, float h, float d) {
  const float theta = alpha_coverage_threshold(kind);
  const uint32_t pattern = (t >= theta ? 1u : 0u) | (v >= theta ? 2u : 0u) | (h >= theta ? 4u : 0u) |
                           (d >= theta ? 8u : 0u);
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

float area_block(uint32_t kind, float a, float b, float c, float e) {
  const float theta = alpha_coverage_threshold(kind);
  const uint32_t pattern = (a >= theta ? 1u : 0u) | (b >= theta ? 2u : 0u) | (c >= theta ? 4u : 0u) |
                           (e >= theta ? 8u : 0u);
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

void mipgen_alpha_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t method;
  method.kind = texobj_mipgen_alpha;
  method.threshold = alpha_coverage_threshold(texobj_mipgen_alpha);
  method.run(levels, width, height);
}

void mipgen_alphaspec_area(array_dyn_t<array_dyn_t<float>>& levels, uint32_t width, uint32_t height) {
  area_method_t method;
  method.kind = texobj_mipgen_alphaspec;
  method.threshold = alpha_coverage_threshold(texobj_mipgen_alphaspec);
  method.run(levels, width, height);
}

}  // namespace zarun
