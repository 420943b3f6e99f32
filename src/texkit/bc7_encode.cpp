// BC7 encoder for modes 0-5.
//
// One colour: every allowed mode is tried with, per channel, the endpoint
// pair whose interpolated value at one index comes closest (every index
// below the anchor limit and every p-bit combination), so mode 5 reaches
// every 8-bit value exactly. Otherwise the partitions are ranked once per
// subset count by how far their subsets' texels lie from each subset's
// principal line (the scatter off the largest eigenvalue, from moment sums
// of the texels), and per allowed mode the best few are encoded with
// endpoints at the extreme projections on that line, the p-bits that
// quantise them best (every combination at the best effort), the nearest
// palette entry per texel, and least-squares passes over the endpoints for
// the chosen indices. The two-subset modes go first; a partition whose
// scatter alone already reaches the best error so far is not tried, a fit
// stops as soon as its running error does, and at the default effort the
// three-subset modes are skipped when two subsets already fit closely.
// Modes 4 and 5 try the four rotations and mode 4 its index selector; a
// channel group that is one value over the block is fitted like a solid
// colour, so it stays exact where the mode reaches it. A block with any
// alpha below 255 uses modes 4 and 5 only when the mask has one of them.
// The winner is fitted once more with its stored endpoint values moved a
// step at a time while that lowers the error. Errors are measured on the
// values a decoder gives; ties go to the lower mode.
#include "texkit/bc7_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texkit/bc7_decode.h"
#include "texkit/bc7_tables.h"

namespace zarun {

namespace {

// Search limits per effort (default, best). Chosen on the mosaic of the
// texkit benchmark: past four partitions the default gains little next to
// the time it costs; a second least-squares pass and every p-bit
// combination help little for their cost. The three-subset modes, with
// their 5-bit endpoints, rarely beat two subsets that already come within
// 12 (summed over R, G, B) per texel; the default does not try them then.
// The final polish gains about 0.17 dB on the RGBA mosaic (modes 4 and 5)
// for a tenth more time, but only 0.1 dB on the RGB mosaic (modes 0-3) for
// a fifth more; the default polishes modes 4 and 5 only. A second
// least-squares pass costs modes 4 and 5 little (one subset, no p-bits).
struct effort_limits_t {
  uint32_t partitions;  // kept per mode after the ranking
  uint32_t refine_passes;
  uint32_t separate_alpha_refine_passes;  // modes 4 and 5
  bool every_pbit_combination;
  uint64_t three_subset_threshold;  // block error (colour) at or under which modes 0 and 2 are skipped
  uint32_t polished_modes;          // mask of the modes whose winner is polished
};
constexpr effort_limits_t effort_limits[2] = {
    {4, 1, 2, false, 16 * 12, 0x30},
    {64, 2, 2, true, 0, 0x3F},
};

// Power iterations for a principal axis, started from the covariance
// column of the largest variance.
constexpr uint32_t axis_iterations = 3;
constexpr uint32_t ranking_iterations = 2;

// Sweeps of the final endpoint polish; it rarely improves after two.
constexpr uint32_t polish_sweeps = 4;

struct block_t {
  uint32_t mode = 0, partition = 0, rotation = 0, selector = 0;
  uint32_t colour[6][3] = {};  // stored values
  uint32_t alpha[2] = {};      // stored values (modes 4 and 5)
  uint32_t pbit[6] = {};       // per endpoint; shared p-bits repeat the subset's
  uint8_t colour_index[16] = {}, alpha_index[16] = {};
};

struct bit_writer_t {
  uint8_t* out;
  uint32_t pos = 0;
  void write(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++pos) out[pos >> 3] |= uint8_t(((value >> i) & 1) << (pos & 7));
  }
};

uint32_t colour_index_bits(const block_t& b) {
  return b.mode == 4 && b.selector ? 3 : texkit_bc7_modes[b.mode].index_bits;
}
uint32_t alpha_index_bits(const block_t& b) {
  return b.mode == 4 ? (b.selector ? 2 : 3) : b.mode == 5 ? 2 : 0;
}

// Packs the block, first flipping every index set whose anchor has its top
// bit set (endpoints swapped, indices mirrored: the decoded texels stay).
void write_block(block_t b, uint8_t out[16]) {
  const texkit_bc7_mode_t& m = texkit_bc7_modes[b.mode];
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  const uint8_t* subset = table.subset[m.subsets - 1][b.partition];
  const uint8_t* anchor = table.anchor[m.subsets - 1][b.partition];
  const uint32_t cib = colour_index_bits(b), aib = alpha_index_bits(b);
  for (uint32_t s = 0; s < m.subsets; ++s) {
    if (!(b.colour_index[anchor[s]] >> (cib - 1))) continue;
    for (uint32_t c = 0; c < 3; ++c) {
      const uint32_t t = b.colour[2 * s][c];
      b.colour[2 * s][c] = b.colour[2 * s + 1][c];
      b.colour[2 * s + 1][c] = t;
    }
    if (m.unique_pbits) {
      const uint32_t t = b.pbit[2 * s];
      b.pbit[2 * s] = b.pbit[2 * s + 1];
      b.pbit[2 * s + 1] = t;
    }
    for (uint32_t i = 0; i < 16; ++i)
      if (subset[i] == s) b.colour_index[i] = uint8_t((1u << cib) - 1 - b.colour_index[i]);
  }
  if (aib && (b.alpha_index[0] >> (aib - 1))) {
    const uint32_t t = b.alpha[0];
    b.alpha[0] = b.alpha[1];
    b.alpha[1] = t;
    for (uint32_t i = 0; i < 16; ++i) b.alpha_index[i] = uint8_t((1u << aib) - 1 - b.alpha_index[i]);
  }
  for (uint32_t i = 0; i < 16; ++i) out[i] = 0;
  bit_writer_t w{out};
  w.write(1u << b.mode, b.mode + 1);
  w.write(b.partition, m.partition_bits);
  w.write(b.rotation, m.rotation_bits);
  w.write(b.selector, m.selector_bits);
  const uint32_t endpoints = 2u * m.subsets;
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t k = 0; k < endpoints; ++k) w.write(b.colour[k][c], m.colour_bits);
  if (m.alpha_bits)
    for (uint32_t k = 0; k < 2; ++k) w.write(b.alpha[k], m.alpha_bits);
  if (m.unique_pbits)
    for (uint32_t k = 0; k < endpoints; ++k) w.write(b.pbit[k], 1);
  if (m.shared_pbits)
    for (uint32_t s = 0; s < m.subsets; ++s) w.write(b.pbit[2 * s], 1);
  // Mode 4 with the selector set keeps the alpha indices in the primary set.
  const uint8_t* primary = b.mode == 4 && b.selector ? b.alpha_index : b.colour_index;
  const uint8_t* secondary = b.mode == 4 && b.selector ? b.colour_index : b.alpha_index;
  for (uint32_t t = 0; t < 16; ++t) {
    bool is_anchor = false;
    for (uint32_t s = 0; s < m.subsets; ++s) is_anchor |= anchor[s] == t;
    w.write(primary[t], is_anchor ? m.index_bits - 1u : m.index_bits);
  }
  if (m.index2_bits)
    for (uint32_t t = 0; t < 16; ++t) w.write(secondary[t], t == 0 ? m.index2_bits - 1u : m.index2_bits);
}

// The 8-bit endpoint value of stored value q with p-bit p (has_p: 0 or 1).
constexpr uint32_t endpoint_value(uint32_t q, uint32_t p, uint32_t bits, uint32_t has_p) {
  const uint32_t v = has_p ? (q << 1 | p) : q, n = bits + has_p;
  return n == 8 ? v : (v << (8 - n)) | (v >> (2 * n - 8));
}

// nearest[bits - 1][kind][x]: the stored value whose endpoint comes closest
// to x (the lowest on ties) for `bits` stored bits and kind 0 (no p-bit),
// 1 (p-bit 0) or 2 (p-bit 1).
struct quantise_table_t {
  uint8_t nearest[8][3][256];
};

// The endpoint values rise with the stored value, so the nearest one (the
// lowest on ties) never moves down as x rises: one walk per table.
constexpr quantise_table_t build_quantise_table() {
  quantise_table_t t{};
  for (uint32_t bits = 4; bits <= 8; ++bits)
    for (uint32_t kind = 0; kind < 3; ++kind) {
      const uint32_t has_p = kind ? 1 : 0, p = kind == 2 ? 1 : 0;
      if (bits + has_p > 8) continue;
      uint32_t q = 0;
      for (uint32_t x = 0; x < 256; ++x) {
        const auto distance = [&](uint32_t v) {
          const uint32_t e = endpoint_value(v, p, bits, has_p);
          return e > x ? e - x : x - e;
        };
        while (q + 1 < (1u << bits) && distance(q + 1) < distance(q)) ++q;
        t.nearest[bits - 1][kind][x] = uint8_t(q);
      }
    }
  return t;
}

constexpr quantise_table_t quantise_table = build_quantise_table();

inline uint32_t to_byte(float x) { return uint32_t(std::min(255.0f, std::max(0.0f, x)) + 0.5f); }

// The stored value whose endpoint comes closest to x (0..255).
inline uint32_t quantise(float x, uint32_t p, uint32_t bits, uint32_t has_p) {
  return quantise_table.nearest[bits - 1][has_p ? 1 + p : 0][to_byte(x)];
}

// One endpoint line of `channels` channels over `count` texels.
struct fit_t {
  uint32_t q0[3], q1[3];
  uint32_t p0, p1;
  uint8_t index[16];
  uint32_t error;
};

// Four lanes in the compiler's vector type: four texels, or four groups of
// texels in the partition ranking (integers below 2^24, so exact).
typedef float float4_t __attribute__((vector_size(16)));

inline float4_t max4(float4_t a, float4_t b) { return a > b ? a : b; }

// The texel values of one fit by channel, four texels per vector (lanes past
// the count hold zeros and are never read back).
struct texel_columns_t {
  float4_t lanes[3][4];
};

texel_columns_t columns_of(const int values[16][4], uint32_t count, uint32_t channels) {
  texel_columns_t columns{};
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t t = 0; t < count; ++t) columns.lanes[c][t / 4][t % 4] = float(values[t][c]);
  return columns;
}

struct fit_input_t {
  const int (*values)[4];  // texel values; channels 0 .. channels-1 are fitted
  uint32_t count;
  uint32_t channels;
  uint32_t bits;       // stored bits per channel
  uint32_t pbit_kind;  // 0 none, 1 shared, 2 unique
  uint32_t index_bits;
  const texel_columns_t* columns;  // the same values by channel
};

// Picks the nearest palette entry per texel (the lowest index on ties) and
// returns the error, or any value >= limit as soon as the running error
// reaches it.
uint32_t select_indices(const fit_input_t& in, const int palette[16][3], uint32_t entries, uint32_t limit,
                        uint8_t index[16]) {
  uint32_t error = 0;
  const float huge = 1e30f;
  for (uint32_t g = 0; g * 4 < in.count; ++g) {
    float4_t best_e = {huge, huge, huge, huge}, best_i = {0, 0, 0, 0};
    for (uint32_t i = 0; i < entries; ++i) {
      float4_t e;
      if (in.channels == 3) {
        const float4_t d0 = in.columns->lanes[0][g] - float(palette[i][0]);
        const float4_t d1 = in.columns->lanes[1][g] - float(palette[i][1]);
        const float4_t d2 = in.columns->lanes[2][g] - float(palette[i][2]);
        e = d0 * d0 + d1 * d1 + d2 * d2;
      } else {
        const float4_t d = in.columns->lanes[0][g] - float(palette[i][0]);
        e = d * d;
      }
      const auto lower = e < best_e;
      best_e = lower ? e : best_e;
      best_i = lower ? float4_t{} + float(i) : best_i;
    }
    for (uint32_t j = 0; j < 4 && g * 4 + j < in.count; ++j) {
      index[g * 4 + j] = uint8_t(best_i[j]);
      error += uint32_t(best_e[j]);
    }
    if (error >= limit) return error;
  }
  return error;
}

// The palette of f's stored endpoints, the nearest entry per texel and the
// error; f replaces `best` when it is lower.
void evaluate(const fit_input_t& in, fit_t& f, fit_t& best) {
  const uint32_t has_p = in.pbit_kind ? 1 : 0;
  const uint8_t* weights = texkit_bc7_weights(in.index_bits);
  const uint32_t entries = 1u << in.index_bits;
  int palette[16][3];
  for (uint32_t c = 0; c < in.channels; ++c) {
    const uint32_t e0 = endpoint_value(f.q0[c], f.p0, in.bits, has_p);
    const uint32_t e1 = endpoint_value(f.q1[c], f.p1, in.bits, has_p);
    for (uint32_t i = 0; i < entries; ++i) palette[i][c] = int(texkit_bc7_interpolate(e0, e1, weights[i]));
  }
  f.error = select_indices(in, palette, entries, best.error, f.index);
  if (f.error < best.error) best = f;
}

// Quantises the endpoints lo, hi under the chosen p-bit combinations, picks
// the nearest palette entry per texel and keeps the result in `best` when
// it beats it.
// `measured`: best holds a measured fit (its codes are known).
void try_endpoints(const fit_input_t& in, const float lo[3], const float hi[3], bool every_combination,
                   bool measured, fit_t& best) {
  const uint32_t has_p = in.pbit_kind ? 1 : 0;
  uint32_t combos = in.pbit_kind == 2 ? 4 : in.pbit_kind == 1 ? 2 : 1;
  uint32_t only = 0;
  if (has_p && !every_combination) {
    // The p-bits whose endpoints land nearest the unquantised ones.
    uint32_t error[2][2] = {};  // [endpoint][p]
    for (uint32_t p = 0; p < 2; ++p)
      for (uint32_t c = 0; c < in.channels; ++c) {
        const int x0 = int(to_byte(lo[c])), x1 = int(to_byte(hi[c]));
        const int d0 = int(endpoint_value(quantise(lo[c], p, in.bits, 1), p, in.bits, 1)) - x0;
        const int d1 = int(endpoint_value(quantise(hi[c], p, in.bits, 1), p, in.bits, 1)) - x1;
        error[0][p] += uint32_t(d0 * d0);
        error[1][p] += uint32_t(d1 * d1);
      }
    if (in.pbit_kind == 2)
      only = (error[0][1] < error[0][0] ? 1u : 0u) | (error[1][1] < error[1][0] ? 2u : 0u);
    else
      only = error[0][1] + error[1][1] < error[0][0] + error[1][0] ? 1u : 0u;
    combos = 1;
  }
  for (uint32_t k = 0; k < combos; ++k) {
    const uint32_t combo = has_p && !every_combination ? only : k;
    fit_t f;
    f.p0 = combo & 1;
    f.p1 = in.pbit_kind == 2 ? combo >> 1 : combo & 1;
    bool same = measured;
    for (uint32_t c = 0; c < in.channels; ++c) {
      f.q0[c] = quantise(lo[c], f.p0, in.bits, has_p);
      f.q1[c] = quantise(hi[c], f.p1, in.bits, has_p);
      same &= f.q0[c] == best.q0[c] && f.q1[c] == best.q1[c];
    }
    // The codes `best` already holds give its error again: nothing to gain.
    if (same && f.p0 == best.p0 && f.p1 == best.p1) continue;
    evaluate(in, f, best);
  }
}

// Moves one stored endpoint value at a time by one step while that lowers
// the error: rounding each value to the nearest alone misses pairs whose
// palette sits better as a whole.
void polish(const fit_input_t& in, fit_t& best) {
  const uint32_t top = (1u << in.bits) - 1;
  for (uint32_t sweep = 0; sweep < polish_sweeps; ++sweep) {
    const uint32_t before = best.error;
    for (uint32_t c = 0; c < in.channels && best.error > 0; ++c)
      for (uint32_t end = 0; end < 2; ++end)
        for (int step : {-1, 1}) {
          fit_t f = best;
          uint32_t& q = end ? f.q1[c] : f.q0[c];
          if ((step < 0 && q == 0) || (step > 0 && q == top)) continue;
          q = uint32_t(int(q) + step);
          evaluate(in, f, best);
        }
    if (best.error >= before) break;
  }
}

// Mean and principal axis of the fitted channels.
void principal_axis(const fit_input_t& in, float mean[3], float axis[3]) {
  mean[0] = mean[1] = mean[2] = 0;
  axis[0] = 1;
  axis[1] = axis[2] = 0;
  if (in.channels == 1) {
    int sum = 0;
    for (uint32_t t = 0; t < in.count; ++t) sum += in.values[t][0];
    mean[0] = float(sum) / float(in.count);
    return;
  }
  int sum[3] = {}, prod[6] = {};  // rr gg bb rg rb gb
  for (uint32_t t = 0; t < in.count; ++t) {
    const int* v = in.values[t];
    sum[0] += v[0];
    sum[1] += v[1];
    sum[2] += v[2];
    prod[0] += v[0] * v[0];
    prod[1] += v[1] * v[1];
    prod[2] += v[2] * v[2];
    prod[3] += v[0] * v[1];
    prod[4] += v[0] * v[2];
    prod[5] += v[1] * v[2];
  }
  const float n = float(in.count);
  for (uint32_t c = 0; c < 3; ++c) mean[c] = float(sum[c]) / n;
  const float cov[3][3] = {
      {float(prod[0]) - float(sum[0]) * mean[0], float(prod[3]) - float(sum[0]) * mean[1],
       float(prod[4]) - float(sum[0]) * mean[2]},
      {float(prod[3]) - float(sum[0]) * mean[1], float(prod[1]) - float(sum[1]) * mean[1],
       float(prod[5]) - float(sum[1]) * mean[2]},
      {float(prod[4]) - float(sum[0]) * mean[2], float(prod[5]) - float(sum[1]) * mean[2],
       float(prod[2]) - float(sum[2]) * mean[2]},
  };
  uint32_t k = 0;
  if (cov[1][1] > cov[k][k]) k = 1;
  if (cov[2][2] > cov[k][k]) k = 2;
  float v[3] = {cov[0][k], cov[1][k], cov[2][k]};
  for (uint32_t it = 0; it < axis_iterations; ++it) {
    const float next[3] = {cov[0][0] * v[0] + cov[0][1] * v[1] + cov[0][2] * v[2],
                           cov[1][0] * v[0] + cov[1][1] * v[1] + cov[1][2] * v[2],
                           cov[2][0] * v[0] + cov[2][1] * v[1] + cov[2][2] * v[2]};
    const float length = std::max(std::fabs(next[0]), std::max(std::fabs(next[1]), std::fabs(next[2])));
    if (!(length > 0)) break;
    const float scale = 1.0f / length;
    for (uint32_t a = 0; a < 3; ++a) v[a] = next[a] * scale;
  }
  const float norm2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (!(norm2 > 0)) return;
  const float scale = 1.0f / std::sqrt(norm2);
  for (uint32_t a = 0; a < 3; ++a) axis[a] = v[a] * scale;
}

// The unquantised endpoints: the extreme projections on the principal line.
struct line_t {
  float lo[3], hi[3];
};

line_t principal_line(const fit_input_t& in) {
  float mean[3], axis[3];
  principal_axis(in, mean, axis);
  float tmin = 0, tmax = 0;
  for (uint32_t t = 0; t < in.count; ++t) {
    float p = 0;
    for (uint32_t c = 0; c < in.channels; ++c) p += (float(in.values[t][c]) - mean[c]) * axis[c];
    tmin = std::min(tmin, p);
    tmax = std::max(tmax, p);
  }
  line_t line{};
  for (uint32_t c = 0; c < in.channels; ++c) {
    line.lo[c] = mean[c] + tmin * axis[c];
    line.hi[c] = mean[c] + tmax * axis[c];
  }
  return line;
}

fit_t fit_line(const fit_input_t& in, const line_t& line, const effort_limits_t& limits, uint32_t limit,
               bool polished) {
  fit_t best;
  best.error = limit;
  float lo[3], hi[3];
  for (uint32_t c = 0; c < 3; ++c) lo[c] = line.lo[c], hi[c] = line.hi[c];
  try_endpoints(in, lo, hi, limits.every_pbit_combination, false, best);
  if (best.error >= limit) return best;
  const uint8_t* weights = texkit_bc7_weights(in.index_bits);
  for (uint32_t pass = 0; pass < limits.refine_passes && best.error > 0; ++pass) {
    // Least squares for the endpoints given the indices.
    float a = 0, b = 0, c2 = 0, x0[3] = {}, x1[3] = {};
    for (uint32_t t = 0; t < in.count; ++t) {
      const float w = float(weights[best.index[t]]) * (1.0f / 64.0f);
      a += (1 - w) * (1 - w);
      b += (1 - w) * w;
      c2 += w * w;
      for (uint32_t c = 0; c < in.channels; ++c) {
        x0[c] += (1 - w) * float(in.values[t][c]);
        x1[c] += w * float(in.values[t][c]);
      }
    }
    const float det = a * c2 - b * b;
    if (!(std::fabs(det) > 1e-6f)) break;
    const float inverse = 1.0f / det;
    for (uint32_t c = 0; c < in.channels; ++c) {
      lo[c] = (c2 * x0[c] - b * x1[c]) * inverse;
      hi[c] = (a * x1[c] - b * x0[c]) * inverse;
    }
    const uint32_t before = best.error;
    try_endpoints(in, lo, hi, limits.every_pbit_combination, true, best);
    if (best.error >= before) break;
  }
  if (polished && best.error < limit) polish(in, best);
  return best;
}

uint64_t block_error(const uint8_t block[16], const uint8_t rgba[64]) {
  uint8_t decoded[64];
  texkit_decode_bc7_block(block, decoded);
  uint64_t error = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    const int d = int(decoded[i]) - int(rgba[i]);
    error += uint64_t(d * d);
  }
  return error;
}

struct best_t {
  block_t block;
  uint64_t error = ~uint64_t(0) >> 1;
  uint32_t mode = 8;
  // The least error a candidate of `mode` must stay under to win: ties go
  // to the lower mode, whatever order the modes are tried in.
  uint64_t limit(uint32_t candidate_mode) const { return error + (candidate_mode < mode ? 1 : 0); }
};

// Keeps b when its error (over all four channels) wins over the best so far.
void consider(const block_t& b, uint64_t error, best_t& best) {
  if (error < best.limit(b.mode)) {
    best.error = error;
    best.mode = b.mode;
    best.block = b;
  }
}

// The stored pair (q0, q1) whose value at weight w comes closest to x.
uint32_t solid_channel(uint32_t x, uint32_t w, uint32_t bits, uint32_t has_p, uint32_t p0, uint32_t p1,
                       uint32_t& q0_out, uint32_t& q1_out) {
  const uint32_t n = bits + has_p;
  uint32_t best = ~0u;
  for (uint32_t q0 = 0; q0 < (1u << bits); ++q0) {
    const uint32_t e0 = endpoint_value(q0, p0, bits, has_p);
    int guess = 0;
    if (w > 0) {
      const int e1 = (64 * int(x) - (64 - int(w)) * int(e0)) / int(w);
      int full = e1 * int((1u << n) - 1) / 255;
      guess = has_p ? (full - int(p1)) / 2 : full;
    }
    for (int q1 = guess - 1; q1 <= guess + 2; ++q1) {
      if (q1 < 0 || q1 >= int(1u << bits)) continue;
      const uint32_t v = texkit_bc7_interpolate(e0, endpoint_value(uint32_t(q1), p1, bits, has_p), w);
      const uint32_t d = v > x ? v - x : x - v;
      if (d < best) {
        best = d;
        q0_out = q0;
        q1_out = uint32_t(q1);
      }
    }
    if (best == 0) break;  // nothing later can be strictly better
  }
  return best * best;
}

// One colour in `mode`: every p-bit combination and every index allowed at
// the anchor, the same for every texel and channel.
void encode_solid(uint32_t mode, const uint8_t rgba[64], best_t& best) {
  const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
  const uint32_t has_p = m.unique_pbits | m.shared_pbits;
  const uint32_t combos = m.unique_pbits ? 4 : m.shared_pbits ? 2 : 1;
  for (uint32_t selector = 0; selector < (mode == 4 ? 2u : 1u); ++selector) {
    block_t b;
    b.mode = mode;
    b.selector = selector;
    const uint32_t cib = colour_index_bits(b);
    const uint8_t* weights = texkit_bc7_weights(cib);
    uint32_t best_error = ~0u;
    block_t best_block = b;
    for (uint32_t combo = 0; combo < combos && best_error > 0; ++combo) {
      const uint32_t p0 = combo & 1, p1 = m.unique_pbits ? combo >> 1 : combo & 1;
      for (uint32_t i = 0; i < (1u << (cib - 1)) && best_error > 0; ++i) {
        block_t c = b;
        uint32_t error = 0;
        for (uint32_t ch = 0; ch < 3; ++ch) {
          uint32_t q0 = 0, q1 = 0;
          error += solid_channel(rgba[ch], weights[i], m.colour_bits, has_p, p0, p1, q0, q1);
          for (uint32_t s = 0; s < m.subsets; ++s) {
            c.colour[2 * s][ch] = q0;
            c.colour[2 * s + 1][ch] = q1;
          }
        }
        for (uint32_t s = 0; s < m.subsets; ++s) {
          c.pbit[2 * s] = p0;
          c.pbit[2 * s + 1] = p1;
        }
        for (uint32_t t = 0; t < 16; ++t) c.colour_index[t] = uint8_t(i);
        if (error < best_error) {
          best_error = error;
          best_block = c;
        }
      }
    }
    const uint32_t aib = alpha_index_bits(b);
    if (aib) {
      const uint8_t* alpha_weights = texkit_bc7_weights(aib);
      uint32_t alpha_error = ~0u;
      for (uint32_t i = 0; i < (1u << (aib - 1)) && alpha_error > 0; ++i) {
        uint32_t q0 = 0, q1 = 0;
        const uint32_t e = solid_channel(rgba[3], alpha_weights[i], m.alpha_bits, 0, 0, 0, q0, q1);
        if (e < alpha_error) {
          alpha_error = e;
          best_block.alpha[0] = q0;
          best_block.alpha[1] = q1;
          for (uint32_t t = 0; t < 16; ++t) best_block.alpha_index[t] = uint8_t(i);
        }
      }
    }
    uint8_t block[16];
    write_block(best_block, block);
    consider(best_block, block_error(block, rgba), best);
  }
}


// A channel group that holds one value over the block: every index below
// the anchor limit with, per channel, the endpoint pair that comes closest
// to the value there (no p-bits: modes 4 and 5 only).
fit_t fit_constant(const fit_input_t& in) {
  const uint8_t* weights = texkit_bc7_weights(in.index_bits);
  fit_t best;
  best.error = ~0u;
  best.p0 = best.p1 = 0;
  for (uint32_t i = 0; i < (1u << (in.index_bits - 1)); ++i) {
    fit_t f;
    f.p0 = f.p1 = 0;
    f.error = 0;
    for (uint32_t c = 0; c < in.channels; ++c)
      f.error += solid_channel(uint32_t(in.values[0][c]), weights[i], in.bits, 0, 0, 0, f.q0[c], f.q1[c]);
    if (f.error < best.error) {
      best = f;
      for (uint32_t t = 0; t < 16; ++t) best.index[t] = uint8_t(i);
    }
  }
  best.error *= in.count;
  return best;
}

bool constant_group(const int values[16][4], uint32_t channels) {
  for (uint32_t t = 1; t < 16; ++t)
    for (uint32_t c = 0; c < channels; ++c)
      if (values[t][c] != values[0][c]) return false;
  return true;
}

// The moment sums of a group of texels: count, r, g, b, rr, gg, bb, rg, rb, gb.
struct moments_t {
  int m[10];
};

// How far each group lies off its best line: the total variance less the
// largest eigenvalue of the covariance (a Rayleigh quotient after a few
// power iterations from the column of the largest variance, so a slight
// overestimate at worst). Groups side by side so the loop runs on vectors.
constexpr uint32_t max_groups = 192;

struct group_sums_t {
  float m[10][max_groups];  // count, r, g, b, rr, gg, bb, rg, rb, gb
};

void group_scatter(const group_sums_t& s, uint32_t groups, float out[max_groups]) {
  for (uint32_t k = 0; k < groups; k += 4) {
    float4_t m[10];
    for (uint32_t i = 0; i < 10; ++i) std::memcpy(&m[i], &s.m[i][k], sizeof(float4_t));
    const float4_t one = {1, 1, 1, 1}, zero = {0, 0, 0, 0}, tiny = {1e-12f, 1e-12f, 1e-12f, 1e-12f};
    const float4_t inv_n = one / max4(one, m[0]);
    const float4_t r = m[1], g = m[2], b = m[3];
    const float4_t c00 = m[4] - r * r * inv_n, c11 = m[5] - g * g * inv_n, c22 = m[6] - b * b * inv_n,
                   c01 = m[7] - r * g * inv_n, c02 = m[8] - r * b * inv_n, c12 = m[9] - g * b * inv_n;
    // On the covariance scaled to a trace of 1 the iterations neither
    // overflow nor need normalising.
    const float4_t trace = c00 + c11 + c22, scale = one / max4(tiny, trace);
    const float4_t s00 = c00 * scale, s11 = c11 * scale, s22 = c22 * scale, s01 = c01 * scale, s02 = c02 * scale,
                   s12 = c12 * scale;
    const auto green = s11 > s00 && s11 >= s22, blue = s22 > s00 && s22 > s11;
    float4_t v0 = green ? s01 : blue ? s02 : s00;
    float4_t v1 = green ? s11 : blue ? s12 : s01;
    float4_t v2 = green ? s12 : blue ? s22 : s02;
    for (uint32_t it = 0; it < ranking_iterations; ++it) {
      const float4_t n0 = s00 * v0 + s01 * v1 + s02 * v2;
      const float4_t n1 = s01 * v0 + s11 * v1 + s12 * v2;
      const float4_t n2 = s02 * v0 + s12 * v1 + s22 * v2;
      v0 = n0, v1 = n1, v2 = n2;
    }
    const float4_t n0 = s00 * v0 + s01 * v1 + s02 * v2;
    const float4_t n1 = s01 * v0 + s11 * v1 + s12 * v2;
    const float4_t n2 = s02 * v0 + s12 * v1 + s22 * v2;
    const float4_t vv = v0 * v0 + v1 * v1 + v2 * v2;
    const float4_t lambda = vv > tiny * tiny ? (v0 * n0 + v1 * n1 + v2 * n2) / max4(tiny * tiny, vv) : zero;
    const float4_t result = max4(zero, trace * (one - lambda));
    std::memcpy(&out[k], &result, sizeof(float4_t));
  }
}

// Per texel, an all-ones lane for every group it belongs to: groups
// 64·(s − 1) + p are subsets s ≥ 1 of partition p, for two subsets and
// for three.
typedef int int4_t __attribute__((vector_size(16)));

struct group_lanes_t {
  int lane[2][16][128];
};

group_lanes_t build_group_lanes() {
  group_lanes_t g{};
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  for (uint32_t k = 0; k < 2; ++k)
    for (uint32_t p = 0; p < 64; ++p)
      for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t s = table.subset[k + 1][p][t];
        if (s) g.lane[k][t][64 * (s - 1) + p] = -1;
      }
  return g;
}

// The scatter of every partition of one subset count, summed over its subsets.
void rank_partitions(const moments_t texel[16], uint32_t subsets, float out[64]) {
  static const group_lanes_t lanes = build_group_lanes();
  const uint32_t groups = 64 * (subsets - 1);
  int4_t value[16][10];
  for (uint32_t t = 0; t < 16; ++t)
    for (uint32_t i = 0; i < 10; ++i) value[t][i] = int4_t{texel[t].m[i], texel[t].m[i], texel[t].m[i], texel[t].m[i]};
  int4_t sums[32][10];
  for (uint32_t k = 0; k < groups / 4; ++k) {
    // Ten named sums keep the accumulators in registers.
    int4_t a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {}, a8 = {}, a9 = {};
    for (uint32_t t = 0; t < 16; ++t) {
      int4_t l;
      std::memcpy(&l, lanes.lane[subsets - 2][t] + 4 * k, sizeof(l));
      const int4_t* v = value[t];
      a0 += v[0] & l, a1 += v[1] & l, a2 += v[2] & l, a3 += v[3] & l, a4 += v[4] & l;
      a5 += v[5] & l, a6 += v[6] & l, a7 += v[7] & l, a8 += v[8] & l, a9 += v[9] & l;
    }
    int4_t* out_k = sums[k];
    out_k[0] = a0, out_k[1] = a1, out_k[2] = a2, out_k[3] = a3, out_k[4] = a4;
    out_k[5] = a5, out_k[6] = a6, out_k[7] = a7, out_k[8] = a8, out_k[9] = a9;
  }
  moments_t total{};
  for (uint32_t t = 0; t < 16; ++t)
    for (uint32_t i = 0; i < 10; ++i) total.m[i] += texel[t].m[i];
  group_sums_t group;
  for (uint32_t k = 0; k < groups / 4; ++k)
    for (uint32_t i = 0; i < 10; ++i) {
      const float4_t f = __builtin_convertvector(sums[k][i], float4_t);
      std::memcpy(&group.m[i][64 + 4 * k], &f, sizeof(f));
    }
  for (uint32_t k = 0; k < 16; ++k)
    for (uint32_t i = 0; i < 10; ++i) {
      int4_t rest = int4_t{} + total.m[i] - sums[k][i];
      if (subsets == 3) rest -= sums[16 + k][i];
      const float4_t f = __builtin_convertvector(rest, float4_t);
      std::memcpy(&group.m[i][4 * k], &f, sizeof(f));
    }
  float scatter_of[max_groups];
  group_scatter(group, 64 + groups, scatter_of);
  for (uint32_t p = 0; p < 64; ++p)
    out[p] = scatter_of[p] + scatter_of[64 + p] + (subsets == 3 ? scatter_of[128 + p] : 0.0f);
}

// The `kept` partitions below `count` with the least scatter, least first
// (the lower number first on ties).
uint32_t best_partitions(const float scatter_of[64], uint32_t count, uint32_t kept, uint8_t order[64]) {
  uint32_t n = 0;
  for (uint32_t p = 0; p < count; ++p) {
    if (n == kept && !(scatter_of[p] < scatter_of[order[n - 1]])) continue;
    uint32_t k = n < kept ? n++ : n - 1;
    while (k > 0 && scatter_of[order[k - 1]] > scatter_of[p]) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = uint8_t(p);
  }
  return n;
}

// One partition's subsets gathered for fitting, with their principal
// lines; shared by the modes of one subset count.
struct partition_fit_t {
  uint32_t partition = 64;
  int values[3][16][4];
  uint32_t texel[3][16], count[3];
  texel_columns_t columns[3];
  line_t line[3];
};

const partition_fit_t& prepare_partition(uint32_t subsets, uint32_t partition, const int texels[16][4],
                                         partition_fit_t cache[8]) {
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  uint32_t slot = 0;
  for (; slot < 8 && cache[slot].partition != 64; ++slot)
    if (cache[slot].partition == partition) return cache[slot];
  partition_fit_t& f = cache[slot < 8 ? slot : 7];
  f.partition = partition;
  for (uint32_t s = 0; s < subsets; ++s) f.count[s] = 0;
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = table.subset[subsets - 1][partition][t];
    for (uint32_t c = 0; c < 4; ++c) f.values[s][f.count[s]][c] = texels[t][c];
    f.texel[s][f.count[s]++] = t;
  }
  for (uint32_t s = 0; s < subsets; ++s) {
    f.columns[s] = columns_of(f.values[s], f.count[s], 3);
    f.line[s] = principal_line({f.values[s], f.count[s], 3, 0, 0, 0, &f.columns[s]});
  }
  return f;
}

void encode_partition(uint32_t mode, uint32_t partition, const int texels[16][4], uint64_t base,
                      const effort_limits_t& limits, partition_fit_t cache[8], bool polished, best_t& best);

// Modes 0-3 over the best-ranked partitions. `base` is the error every
// candidate carries anyway (alpha, which these modes decode as 255).
void encode_partitioned(uint32_t mode, const int texels[16][4], const float scatter_of[64], uint64_t base,
                        const effort_limits_t& limits, partition_fit_t cache[8], best_t& best) {
  const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
  uint8_t order[64];
  const uint32_t kept = best_partitions(scatter_of, 1u << m.partition_bits, limits.partitions, order);
  for (uint32_t r = 0; r < kept; ++r) {
    const uint64_t limit = best.limit(mode);
    if (double(scatter_of[order[r]]) + double(base) >= double(limit)) break;
    encode_partition(mode, order[r], texels, base, limits, cache, false, best);
  }
}

// Partition `partition` of `mode`, kept in `best` when it wins.
void encode_partition(uint32_t mode, uint32_t partition, const int texels[16][4], uint64_t base,
                      const effort_limits_t& limits, partition_fit_t cache[8], bool polished, best_t& best) {
  const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
  const uint64_t limit = best.limit(mode);
  const partition_fit_t& part = prepare_partition(m.subsets, partition, texels, cache);
  block_t b;
  b.mode = mode;
  b.partition = partition;
  uint64_t error = base;
  for (uint32_t s = 0; s < m.subsets && error < limit; ++s) {
    const fit_input_t in{part.values[s], part.count[s], 3, m.colour_bits,
                         m.unique_pbits ? 2u : m.shared_pbits ? 1u : 0u, m.index_bits, &part.columns[s]};
    const fit_t f =
        fit_line(in, part.line[s], limits, uint32_t(std::min<uint64_t>(limit - error, ~0u)), polished);
    error += f.error;
    if (error >= limit) break;
    for (uint32_t c = 0; c < 3; ++c) {
      b.colour[2 * s][c] = f.q0[c];
      b.colour[2 * s + 1][c] = f.q1[c];
    }
    b.pbit[2 * s] = f.p0;
    b.pbit[2 * s + 1] = f.p1;
    for (uint32_t i = 0; i < part.count[s]; ++i) b.colour_index[part.texel[s][i]] = f.index[i];
  }
  consider(b, error, best);
}

fit_t fit_group(const fit_input_t& in, const line_t& line, bool constant, const effort_limits_t& limits,
                uint64_t limit, bool polished) {
  if (constant) return fit_constant(in);
  return fit_line(in, line, limits, limit > ~0u ? ~0u : uint32_t(limit), polished);
}

// Modes 4 and 5 (those in `modes`, a mask): colour and alpha on their own
// index sets, under every rotation and both index selections of mode 4.
// `only` limits the search to one rotation and selector (4 · selector +
// rotation); any larger value tries them all.
void encode_separate_alpha(uint32_t modes, const int texels[16][4], const effort_limits_t& effort, uint32_t only,
                           bool polished, best_t& best) {
  effort_limits_t limits = effort;
  limits.refine_passes = effort.separate_alpha_refine_passes;
  for (uint32_t rotation = 0; rotation < 4; ++rotation) {
    if (only < 8 && rotation != only % 4) continue;
    int colour[16][4], alpha[16][4];
    for (uint32_t t = 0; t < 16; ++t) {
      for (uint32_t c = 0; c < 4; ++c) colour[t][c] = texels[t][c];
      if (rotation) {
        colour[t][rotation - 1] = texels[t][3];
        colour[t][3] = texels[t][rotation - 1];
      }
      alpha[t][0] = colour[t][3];
    }
    const bool constant_colour = constant_group(colour, 3), constant_alpha = constant_group(alpha, 1);
    const texel_columns_t colour_columns = columns_of(colour, 16, 3), alpha_columns = columns_of(alpha, 16, 1);
    // The lines depend on the texels only: one per group for every mode.
    const line_t colour_line = principal_line({colour, 16, 3, 0, 0, 0, &colour_columns});
    const line_t alpha_line = principal_line({alpha, 16, 1, 0, 0, 0, &alpha_columns});
    for (uint32_t mode = 4; mode < 6; ++mode) {
      if (!((modes >> mode) & 1)) continue;
      const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
      for (uint32_t selector = 0; selector < (mode == 4 ? 2u : 1u); ++selector) {
        if (only < 8 && selector != only / 4) continue;
        block_t b;
        b.mode = mode;
        b.rotation = rotation;
        b.selector = selector;
        const uint64_t limit = best.limit(mode);
        const fit_t fc = fit_group({colour, 16, 3, m.colour_bits, 0, colour_index_bits(b), &colour_columns},
                                   colour_line, constant_colour, limits, limit, polished);
        if (fc.error >= limit) continue;
        const fit_t fa = fit_group({alpha, 16, 1, m.alpha_bits, 0, alpha_index_bits(b), &alpha_columns}, alpha_line,
                                   constant_alpha, limits, limit - fc.error, polished);
        if (uint64_t(fc.error) + fa.error >= limit) continue;
        for (uint32_t c = 0; c < 3; ++c) {
          b.colour[0][c] = fc.q0[c];
          b.colour[1][c] = fc.q1[c];
        }
        b.alpha[0] = fa.q0[0];
        b.alpha[1] = fa.q1[0];
        for (uint32_t t = 0; t < 16; ++t) {
          b.colour_index[t] = fc.index[t];
          b.alpha_index[t] = fa.index[t];
        }
        consider(b, uint64_t(fc.error) + fa.error, best);
      }
    }
  }
}

}  // namespace

void texkit_bc7_encode_block(const uint8_t rgba[64], const texkit_bc7_params_t& params, uint8_t out[16]) {
  uint32_t mask = params.mode_mask & 0x3F;
  if (mask == 0) mask = 1u << 5;
  bool solid = true, opaque = true;
  for (uint32_t t = 0; t < 16; ++t) {
    for (uint32_t c = 0; c < 4; ++c) solid &= rgba[t * 4 + c] == rgba[c];
    opaque &= rgba[t * 4 + 3] == 255;
  }
  if (!opaque && (mask & 0x30)) mask &= 0x30;
  const effort_limits_t& limits = effort_limits[params.effort == texkit_effort_t::best ? 1 : 0];
  best_t best;
  if (solid) {
    for (uint32_t mode = 0; mode < 6 && best.error > 0; ++mode)
      if ((mask >> mode) & 1) encode_solid(mode, rgba, best);
    write_block(best.block, out);
    return;
  }
  int texels[16][4];
  moments_t moments[16];
  uint64_t alpha_error = 0;  // of modes 0-3, which decode alpha as 255
  for (uint32_t t = 0; t < 16; ++t) {
    const int r = rgba[t * 4], g = rgba[t * 4 + 1], b = rgba[t * 4 + 2], a = rgba[t * 4 + 3];
    texels[t][0] = r, texels[t][1] = g, texels[t][2] = b, texels[t][3] = a;
    moments[t] = {{1, r, g, b, r * r, g * g, b * b, r * g, r * b, g * b}};
    alpha_error += uint64_t((255 - a) * (255 - a));
  }
  // Two-subset modes first: they win most blocks, and their error lets the
  // three-subset modes stop early or not start.
  float scatter_of[64];
  partition_fit_t cache[2][8];  // two and three subsets
  if (mask & 0x0A) {
    rank_partitions(moments, 2, scatter_of);
    for (uint32_t mode : {1u, 3u})
      if ((mask >> mode) & 1) encode_partitioned(mode, texels, scatter_of, alpha_error, limits, cache[0], best);
  }
  if ((mask & 0x05) && best.error - alpha_error > limits.three_subset_threshold) {
    rank_partitions(moments, 3, scatter_of);
    for (uint32_t mode : {0u, 2u})
      if ((mask >> mode) & 1) encode_partitioned(mode, texels, scatter_of, alpha_error, limits, cache[1], best);
  }
  if (mask & 0x30) encode_separate_alpha(mask & 0x30, texels, limits, 8, false, best);
  // The winner once more with its endpoints polished.
  if (best.error > 0 && ((limits.polished_modes >> best.mode) & 1)) {
    if (best.mode < 4)
      encode_partition(best.mode, best.block.partition, texels, alpha_error, limits,
                       cache[texkit_bc7_modes[best.mode].subsets - 2], true, best);
    else
      encode_separate_alpha(1u << best.mode, texels, limits, 4 * best.block.selector + best.block.rotation, true,
                            best);
  }
  write_block(best.block, out);
}

}  // namespace zarun
