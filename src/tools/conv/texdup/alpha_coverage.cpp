/*
 * Rewrites the alpha channel of levels 1 and up, one level at a time, so each level reads the
 * already changed alphas of the level above it. Both steps gather up to four source alphas per new
 * texel and raise counted ones to the threshold. One then decides texel by texel, carrying the
 * rounding error along; the other collects a whole level's coverage and has it rounded through a
 * pyramid of block sums. Colour is left as it is.
 */
#include "alpha_coverage.h"

#include <algorithm>
#include <cmath>

#include "mip_chain.h"

namespace zarun {

namespace {

// Below this a source alpha does not count at all.
constexpr float alpha_counted = 0.05f;

// The four source alphas of new texel (j, k), in the order (2j, 2k),
// (2j, 2k + 1), (2j + 1, 2k), (2j + 1, 2k + 1); a previous side of 1 reuses
// its one column or row.
void source_alphas(const float* previous, uint32_t pw, uint32_t ph, uint32_t j, uint32_t k, float out[4]) {
  // A side of 1 has only index 0, so the second index falls back to the first and the same alpha
  // is read twice. The four quarters of coverage then still add up to 1.
  const uint32_t x0 = 2 * j, x1 = pw == 1 ? x0 : x0 + 1;
  const uint32_t y0 = 2 * k, y1 = ph == 1 ? y0 : y0 + 1;
  out[0] = previous[(uint64_t(y0) * pw + x0) * 4 + 3];
  out[1] = previous[(uint64_t(y1) * pw + x0) * 4 + 3];
  out[2] = previous[(uint64_t(y0) * pw + x1) * 4 + 3];
  out[3] = previous[(uint64_t(y1) * pw + x1) * 4 + 3];
}

}  // namespace

float alpha_coverage_threshold(uint32_t kind) {
  const float one_255 = 0.003921569f;
  return kind == texobj_mipgen_alpha ? 255.0f * one_255 : 32.0f * one_255;
}

coverage_generator_t::coverage_generator_t(uint32_t seed) {
  // A zero seed would make all four words zero, and a xorshift never leaves that state: every draw
  // would be 0.
  x = seed == 0 ? 0x2E35D5FFu : seed;
  y = x + (x >> 3);
  z = x + (x >> 5);
  w = x * 129u;
}

uint32_t coverage_generator_t::draw() {
  // The oldest word is mixed into the newest while the others move up one place.
  const uint32_t t = x ^ (x << 11);
  x = y, y = z, z = w;
  w = w ^ (w >> 19) ^ t ^ (t >> 8);
  return w;
}

// Error diffusion with the Floyd-Steinberg weights 7, 3, 5 and 1 sixteenths, each row running left
// to right. Two counted sources of four give 0.5: the texel turns opaque and leaves -0.5, of which
// -0.21875 goes right. A like neighbour then reaches only 0.28125 and turns transparent.
bool mipgen_alpha_distribute(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command,
                             uint32_t width, uint32_t height) {
  const float threshold = alpha_coverage_threshold(command.kind);
  uint32_t pw = width, ph = height;
  for (uint64_t e = 1; e < levels.size(); ++e) {
    const uint32_t w = mip_next_side(pw), h = mip_next_side(ph);
    array_dyn_t<float> rows;
    if (!rows.resize(uint64_t(w) * 2)) return false;
    float* current = rows.data();
    // Both error rows share one allocation and swap roles after each row of texels.
    float* next = current + w;
    const float* previous = levels[e - 1].data();
    float* level = levels[e].data();
    for (uint32_t k = 0; k < h; ++k) {
      // After a swap this row still holds errors already used, so its first cell is cleared here
      // and the others are overwritten one by one below.
      next[0] = 0.0f;
      for (uint32_t j = 0; j < w; ++j) {
        float alphas[4];
        source_alphas(previous, pw, ph, j, k, alphas);
        float error = current[j], sum = 0.0f;
        uint32_t count = 0;
        for (float a : alphas) {
          if (a >= alpha_counted) {
            error += 0.25f;
            ++count;
            // Raising each counted alpha to the threshold keeps the mean from falling below it.
            // With the 32/255 threshold, 0.1 and 0.5 average about 0.313.
            sum += std::max(threshold, a);
          }
        }
        float& alpha = level[(uint64_t(k) * w + j) * 4 + 3];
        if (error >= 0.5f) {
          // Carried error alone can turn a texel opaque that has no counted source; the threshold
          // then stands in for the missing mean.
          alpha = count != 0 ? sum / float(count) : threshold;
          error -= 1.0f;
        } else {
          alpha = 0.0f;
        }
        const bool last = j + 1 == w;
        if (!last) current[j + 1] += error * 0.4375f;
        if (j > 0) next[j - 1] += error * 0.1875f;
        next[j] += error * 0.3125f;
        // An assignment, not a sum: this is the first write to that cell for the coming row, and
        // it replaces the stale value. Shares that would fall outside the level are dropped.
        if (!last) next[j + 1] = error * 0.0625f;
      }
      std::swap(current, next);
    }
    pw = w, ph = h;
  }
  return true;
}

bool mipgen_alpha_pyramid(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command,
                          uint32_t width, uint32_t height, uint32_t seed) {
  const float threshold = alpha_coverage_threshold(command.kind);
  uint32_t pw = width, ph = height;
  for (uint64_t e = 1; e < levels.size(); ++e) {
    const uint32_t w = mip_next_side(pw), h = mip_next_side(ph);
    array_dyn_t<float> coverage;
    if (!coverage.resize(uint64_t(w) * h)) return false;
    const float* previous = levels[e - 1].data();
    float* level = levels[e].data();
    for (uint32_t k = 0; k < h; ++k) {
      for (uint32_t j = 0; j < w; ++j) {
        float alphas[4];
        source_alphas(previous, pw, ph, j, k, alphas);
        float sum = 0.0f;
        uint32_t count = 0;
        for (float a : alphas) {
          if (a >= alpha_counted) ++count, sum += std::max(threshold, a);
        }
        coverage[uint64_t(k) * w + j] = 0.25f * float(count);
        // The alpha is provisional, as the rounding is not known yet. A texel without counted
        // sources gets the threshold because quantize_coverage may still give it a 1.
        level[(uint64_t(k) * w + j) * 4 + 3] = count != 0 ? sum / float(count) : threshold;
      }
    }
    // Each level starts the generator again from the same seed.
    if (!quantize_coverage(coverage.data(), w, h, seed)) return false;
    for (uint64_t i = 0; i < uint64_t(w) * h; ++i) {
      if (coverage[i] == 0.0f) level[i * 4 + 3] = 0.0f;
    }
    pw = w, ph = h;
  }
  return true;
}

bool quantize_coverage(float* coverage, uint32_t width, uint32_t height, uint32_t seed) {
  // The number of times the smaller side can be halved evenly: 2 for 8 x 4, whose coarsest sums
  // are then 2 x 1. The larger side must divide as often for the blocks to cover the map, as it
  // does with powers of two.
  const uint32_t k = uint32_t(__builtin_ctz(std::min(width, height)));
  if (k == 0) {
    // With no 2x2 blocks to share a total, each value is rounded alone, one half going up.
    for (uint64_t i = 0; i < uint64_t(width) * height; ++i) coverage[i] = std::floor(coverage[i] + 0.5f);
    return true;
  }
  // sums[j - 1] is S_j: (width >> j) x (height >> j) cells, each the sum of
  // its 2x2 block one level finer (S_0 being the coverage itself).
  array_dyn_t<array_dyn_t<float>> sums;
  for (uint32_t j = 1; j <= k; ++j) {
    const uint32_t w = width >> j, h = height >> j, fw = width >> (j - 1);
    const float* finer = j == 1 ? coverage : sums[j - 2].data();
    array_dyn_t<float> s;
    if (!s.resize(uint64_t(w) * h)) return false;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const float* c = finer + uint64_t(2 * y) * fw + 2 * x;
        s[uint64_t(y) * w + x] = ((c[0] + c[1]) + c[fw]) + c[fw + 1];
      }
    }
    if (sums.append_move(std::move(s)) == nullptr) return false;
  }
  // Only the coarsest sums are rounded directly; the finer ones are fitted to them on the way
  // down.
  for (uint64_t i = 0; i < sums[k - 1].size(); ++i) sums[k - 1][i] = std::floor(sums[k - 1][i] + 0.5f);

  coverage_generator_t generator(seed);
  // Coarse to fine: the parents must already be whole numbers when their children are fitted.
  // Children of 1.25, 0.75, 0.5 and 0.5 under a parent of 3 are floored to 1, 0, 0 and 0, and the
  // missing 2 goes to the second, which has the largest fraction.
  for (uint32_t j = k; j >= 2; --j) {
    const uint32_t w = width >> j, h = height >> j, cw = width >> (j - 1);
    const float* parents = sums[j - 1].data();
    float* children = sums[j - 2].data();
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        float* child[4] = {&children[uint64_t(2 * y) * cw + 2 * x], &children[uint64_t(2 * y) * cw + 2 * x + 1],
                           &children[uint64_t(2 * y + 1) * cw + 2 * x],
                           &children[uint64_t(2 * y + 1) * cw + 2 * x + 1]};
        float fraction[4], floors = 0.0f, largest = -1.0f;
        for (int c = 0; c < 4; ++c) {
          const float whole = std::floor(*child[c]);
          fraction[c] = *child[c] - whole;
          *child[c] = whole;
          floors += whole;
          largest = std::max(largest, fraction[c]);
        }
        int tied[4], count = 0;
        for (int c = 0; c < 4; ++c) {
          if (fraction[c] == largest) tied[count++] = c;
        }
        // The product's upper 32 bits give an index from 0 to count - 1. Draws happen only on
        // ties, so changing the visiting order would change the pattern for a given seed.
        const int chosen = count == 1 ? tied[0] : tied[(uint64_t(count) * generator.draw()) >> 32];
        *child[chosen] += parents[uint64_t(y) * w + x] - floors;
      }
    }
  }

  const uint32_t w1 = width >> 1, h1 = height >> 1;
  for (uint32_t y = 0; y < h1; ++y) {
    for (uint32_t x = 0; x < w1; ++x) {
      float* child[4] = {&coverage[uint64_t(2 * y) * width + 2 * x], &coverage[uint64_t(2 * y) * width + 2 * x + 1],
                         &coverage[uint64_t(2 * y + 1) * width + 2 * x],
                         &coverage[uint64_t(2 * y + 1) * width + 2 * x + 1]};
      // The highest coverages get the ones. The stable sort leaves equal values in raster order,
      // so no draw is needed here.
      std::stable_sort(std::begin(child), std::end(child), [](const float* a, const float* b) { return *a > *b; });
      const float ones = sums[0][uint64_t(y) * w1 + x];
      for (int c = 0; c < 4; ++c) *child[c] = float(c) < ones ? 1.0f : 0.0f;
    }
  }
  return true;
}

}  // namespace zarun
