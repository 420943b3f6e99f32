// BC4 encoder. Both palettes are tried: eight values between the endpoints
// (a0 > a1), and six values plus exact 0 and 255 (a0 <= a1), which wins when
// a block holds both extremes and a cluster between them. Each starts from
// the block's minimum and maximum (for the six-value palette, of the values
// that 0 and 255 do not already serve) and moves the endpoints one step at a
// time while the summed squared error falls; every candidate is measured
// with the decoder's own palette.
#include "texkit/bc4_encode.h"

#include "texkit/block_decode.h"

namespace zarun {

namespace {

// How far the endpoint descent may walk from the starting pair, per effort
// (default, best). The descent stops earlier when no step improves; the
// limits only bound a block's worst case.
constexpr uint32_t descent_steps[2] = {8, 64};

struct fit_t {
  uint32_t error;
  uint32_t a0, a1;
};

// Summed squared error of the best palette entry per value; writes the
// chosen indices when `indices` is not null.
uint32_t block_error(const uint32_t v[16], uint32_t a0, uint32_t a1, uint8_t* indices) {
  uint8_t palette[8];
  texkit_bc4_palette(a0, a1, palette);
  uint32_t total = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t best = ~0u, best_index = 0;
    for (uint32_t p = 0; p < 8; ++p) {
      const int32_t d = int32_t(v[i]) - int32_t(palette[p]);
      const uint32_t e = uint32_t(d * d);
      if (e < best) {
        best = e;
        best_index = p;
      }
    }
    total += best;
    if (indices) indices[i] = uint8_t(best_index);
  }
  return total;
}

// Walks (a0, a1) one step at a time, keeping the palette's mode (a0 > a1 for
// eight values, a0 < a1 for six), while the error falls.
fit_t descend(const uint32_t v[16], fit_t fit, bool eight, uint32_t steps) {
  static constexpr int32_t moves[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (uint32_t step = 0; step < steps && fit.error > 0; ++step) {
    fit_t best = fit;
    for (const auto& m : moves) {
      const int32_t a0 = int32_t(fit.a0) + m[0], a1 = int32_t(fit.a1) + m[1];
      if (a0 < 0 || a0 > 255 || a1 < 0 || a1 > 255) continue;
      if (eight ? a0 <= a1 : a0 >= a1) continue;
      const uint32_t e = block_error(v, uint32_t(a0), uint32_t(a1), nullptr);
      if (e < best.error) best = {e, uint32_t(a0), uint32_t(a1)};
    }
    if (best.error == fit.error) break;
    fit = best;
  }
  return fit;
}

}  // namespace

void texkit_bc4_encode_block(const uint8_t* values, uint32_t stride, texkit_effort_t effort, uint8_t out[8]) {
  uint32_t v[16];
  uint32_t lo = 255, hi = 0, inner_lo = 255, inner_hi = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    v[i] = values[i * stride];
    lo = v[i] < lo ? v[i] : lo;
    hi = v[i] > hi ? v[i] : hi;
    if (v[i] != 0 && v[i] != 255) {
      inner_lo = v[i] < inner_lo ? v[i] : inner_lo;
      inner_hi = v[i] > inner_hi ? v[i] : inner_hi;
    }
  }
  fit_t best;
  if (lo == hi) {
    // One value: both endpoints on it, every index 0; exact in either mode.
    best = {0, lo, lo};
  } else {
    const uint32_t steps = descent_steps[effort == texkit_effort_t::best ? 1 : 0];
    best = descend(v, {block_error(v, hi, lo, nullptr), hi, lo}, true, steps);
    if (best.error > 0) {
      // Six values: the endpoints span what 0 and 255 do not serve.
      uint32_t a0 = inner_lo <= inner_hi ? inner_lo : 0, a1 = inner_lo <= inner_hi ? inner_hi : 255;
      if (a0 == a1) {
        if (a1 < 255) ++a1; else --a0;
      }
      const fit_t six = descend(v, {block_error(v, a0, a1, nullptr), a0, a1}, false, steps);
      if (six.error < best.error) best = six;
    }
  }
  uint8_t indices[16];
  block_error(v, best.a0, best.a1, indices);
  if (best.a0 == best.a1)
    for (uint8_t& index : indices) index = 0;
  out[0] = uint8_t(best.a0);
  out[1] = uint8_t(best.a1);
  uint64_t bits = 0;
  for (uint32_t i = 0; i < 16; ++i) bits |= uint64_t(indices[i]) << (3 * i);
  for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
}

}  // namespace zarun
