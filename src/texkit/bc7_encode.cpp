// BC7 encoder for modes 0-5.
//
// One colour: every allowed mode is tried with, per channel, the endpoint
// pair whose interpolated value at one index comes closest (every index
// below the anchor limit and every p-bit combination), so mode 5 reaches
// every 8-bit value exactly. Otherwise, per allowed mode: the partitions are
// ranked by how far their subsets' texels lie from each subset's principal
// line (the scatter off the largest eigenvalue), the best few are encoded
// with endpoints at the extreme projections on that line, every p-bit
// combination, the nearest palette entry per texel, and least-squares
// passes over the endpoints for the chosen indices. Modes 4 and 5 try the
// four rotations and mode 4 its index selector. A block with any alpha
// below 255 uses modes 4 and 5 only when the mask has one of them. Every
// candidate is written, decoded and measured as a decoder shows it; ties go
// to the lower mode.
#include "texkit/bc7_encode.h"

#include <cmath>

#include "texkit/bc7_decode.h"
#include "texkit/bc7_tables.h"

namespace zarun {

namespace {

// Search limits per effort (default, best). Chosen on the mosaic of the
// texkit tests: past four partitions the default gained little next to the
// time it costs; a second least-squares pass helps only the best effort.
struct effort_limits_t {
  uint32_t partitions;  // kept per mode after the ranking
  uint32_t refine_passes;
};
constexpr effort_limits_t effort_limits[2] = {
    {4, 1},
    {64, 2},
};

// Power iterations for a principal axis; 8 settle the direction well past
// what a 7-bit endpoint resolves.
constexpr uint32_t axis_iterations = 8;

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

uint32_t widen(uint32_t v, uint32_t bits) { return bits == 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// The 8-bit endpoint value of stored value q with p-bit p (has_p: 0 or 1).
uint32_t endpoint_value(uint32_t q, uint32_t p, uint32_t bits, uint32_t has_p) {
  return widen(has_p ? (q << 1 | p) : q, bits + has_p);
}

// The stored value whose endpoint comes closest to x (0..255).
uint32_t quantise(float x, uint32_t p, uint32_t bits, uint32_t has_p) {
  const uint32_t n = bits + has_p, top = (1u << bits) - 1;
  float full = x * float((1u << n) - 1) / 255.0f;
  if (has_p) full = (full - float(p)) * 0.5f;
  int guess = int(std::floor(full + 0.5f));
  uint32_t best = 0, best_error = ~0u;
  for (int q = guess - 1; q <= guess + 1; ++q) {
    if (q < 0 || q > int(top)) continue;
    const int d = int(endpoint_value(uint32_t(q), p, bits, has_p)) - int(std::floor(x + 0.5f));
    if (uint32_t(d * d) < best_error) {
      best_error = uint32_t(d * d);
      best = uint32_t(q);
    }
  }
  return best;
}

// One endpoint line of `channels` channels over `count` texels.
struct fit_t {
  uint32_t q0[3], q1[3];
  uint32_t p0, p1;
  uint8_t index[16];
  uint64_t error;
};

struct fit_input_t {
  const int (*values)[4];  // texel values; channels 0 .. channels-1 are fitted
  uint32_t count;
  uint32_t channels;
  uint32_t bits;       // stored bits per channel
  uint32_t pbit_kind;  // 0 none, 1 shared, 2 unique
  uint32_t index_bits;
};

// Quantises the endpoints lo, hi under every p-bit combination, picks the
// nearest palette entry per texel and keeps the best result in `best`.
void try_endpoints(const fit_input_t& in, const float lo[3], const float hi[3], fit_t& best) {
  const uint32_t has_p = in.pbit_kind ? 1 : 0;
  const uint32_t combos = in.pbit_kind == 2 ? 4 : in.pbit_kind == 1 ? 2 : 1;
  const uint8_t* weights = texkit_bc7_weights(in.index_bits);
  const uint32_t entries = 1u << in.index_bits;
  for (uint32_t combo = 0; combo < combos; ++combo) {
    fit_t f;
    f.p0 = combo & 1;
    f.p1 = in.pbit_kind == 2 ? combo >> 1 : combo & 1;
    uint32_t palette[16][3];
    for (uint32_t c = 0; c < in.channels; ++c) {
      f.q0[c] = quantise(lo[c], f.p0, in.bits, has_p);
      f.q1[c] = quantise(hi[c], f.p1, in.bits, has_p);
      const uint32_t e0 = endpoint_value(f.q0[c], f.p0, in.bits, has_p);
      const uint32_t e1 = endpoint_value(f.q1[c], f.p1, in.bits, has_p);
      for (uint32_t i = 0; i < entries; ++i) palette[i][c] = texkit_bc7_interpolate(e0, e1, weights[i]);
    }
    f.error = 0;
    for (uint32_t t = 0; t < in.count; ++t) {
      uint32_t best_i = 0, best_e = ~0u;
      for (uint32_t i = 0; i < entries; ++i) {
        uint32_t e = 0;
        for (uint32_t c = 0; c < in.channels; ++c) {
          const int d = int(palette[i][c]) - in.values[t][c];
          e += uint32_t(d * d);
        }
        if (e < best_e) {
          best_e = e;
          best_i = i;
        }
      }
      f.index[t] = uint8_t(best_i);
      f.error += best_e;
    }
    if (f.error < best.error) best = f;
  }
}

void principal_axis(const fit_input_t& in, float mean[3], float axis[3]) {
  for (uint32_t c = 0; c < 3; ++c) mean[c] = axis[c] = 0;
  for (uint32_t t = 0; t < in.count; ++t)
    for (uint32_t c = 0; c < in.channels; ++c) mean[c] += float(in.values[t][c]);
  for (uint32_t c = 0; c < in.channels; ++c) mean[c] /= float(in.count);
  float cov[3][3] = {};
  for (uint32_t t = 0; t < in.count; ++t)
    for (uint32_t a = 0; a < in.channels; ++a)
      for (uint32_t b = 0; b < in.channels; ++b)
        cov[a][b] += (float(in.values[t][a]) - mean[a]) * (float(in.values[t][b]) - mean[b]);
  float v[3] = {1, 1, 1};
  for (uint32_t it = 0; it < axis_iterations; ++it) {
    float next[3] = {};
    for (uint32_t a = 0; a < in.channels; ++a)
      for (uint32_t b = 0; b < in.channels; ++b) next[a] += cov[a][b] * v[b];
    float length = 0;
    for (uint32_t a = 0; a < in.channels; ++a) length = std::fmax(length, std::fabs(next[a]));
    if (!(length > 0)) break;
    for (uint32_t a = 0; a < in.channels; ++a) v[a] = next[a] / length;
  }
  float norm = 0;
  for (uint32_t a = 0; a < in.channels; ++a) norm += v[a] * v[a];
  norm = std::sqrt(norm);
  for (uint32_t a = 0; a < in.channels; ++a) axis[a] = v[a] / norm;
}

fit_t fit_line(const fit_input_t& in, uint32_t refine_passes) {
  fit_t best;
  best.error = ~uint64_t(0);
  float mean[3], axis[3];
  principal_axis(in, mean, axis);
  float tmin = 0, tmax = 0;
  for (uint32_t t = 0; t < in.count; ++t) {
    float p = 0;
    for (uint32_t c = 0; c < in.channels; ++c) p += (float(in.values[t][c]) - mean[c]) * axis[c];
    if (t == 0 || p < tmin) tmin = p;
    if (t == 0 || p > tmax) tmax = p;
  }
  float lo[3] = {}, hi[3] = {};
  for (uint32_t c = 0; c < in.channels; ++c) {
    lo[c] = std::fmin(255.0f, std::fmax(0.0f, mean[c] + tmin * axis[c]));
    hi[c] = std::fmin(255.0f, std::fmax(0.0f, mean[c] + tmax * axis[c]));
  }
  try_endpoints(in, lo, hi, best);
  const uint8_t* weights = texkit_bc7_weights(in.index_bits);
  for (uint32_t pass = 0; pass < refine_passes && best.error > 0; ++pass) {
    // Least squares for the endpoints given the indices.
    float a = 0, b = 0, c2 = 0, x0[3] = {}, x1[3] = {};
    for (uint32_t t = 0; t < in.count; ++t) {
      const float w = float(weights[best.index[t]]) / 64.0f;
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
    for (uint32_t c = 0; c < in.channels; ++c) {
      lo[c] = std::fmin(255.0f, std::fmax(0.0f, (c2 * x0[c] - b * x1[c]) / det));
      hi[c] = std::fmin(255.0f, std::fmax(0.0f, (a * x1[c] - b * x0[c]) / det));
    }
    const uint64_t before = best.error;
    try_endpoints(in, lo, hi, best);
    if (best.error >= before) break;
  }
  return best;
}

// The scatter of the texels off their principal line: how badly one line
// per subset fits them.
float line_residual(const int (*values)[4], uint32_t count) {
  if (count < 2) return 0;
  const fit_input_t in{values, count, 3, 0, 0, 0};
  float mean[3], axis[3];
  principal_axis(in, mean, axis);
  float residual = 0;
  for (uint32_t t = 0; t < count; ++t) {
    float d[3], p = 0;
    for (uint32_t c = 0; c < 3; ++c) {
      d[c] = float(values[t][c]) - mean[c];
      p += d[c] * axis[c];
    }
    residual += d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - p * p;
  }
  return residual;
}

struct best_t {
  uint8_t block[16];
  uint64_t error = ~uint64_t(0);
};

void consider(const block_t& b, const uint8_t rgba[64], best_t& best) {
  uint8_t block[16];
  write_block(b, block);
  const uint64_t error = block_error(block, rgba);
  if (error < best.error) {
    best.error = error;
    for (uint32_t i = 0; i < 16; ++i) best.block[i] = block[i];
  }
}

void encode_partitioned(uint32_t mode, const uint8_t rgba[64], const effort_limits_t& limits, best_t& best) {
  const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  const uint32_t partitions = m.subsets == 1 ? 1 : 1u << m.partition_bits;
  // Rank the partitions; keep the best few (lowest residual, lower number first on ties).
  uint32_t order[64];
  float residual[64];
  for (uint32_t p = 0; p < partitions; ++p) {
    residual[p] = 0;
    for (uint32_t s = 0; s < m.subsets; ++s) {
      int values[16][4];
      uint32_t count = 0;
      for (uint32_t t = 0; t < 16; ++t)
        if (table.subset[m.subsets - 1][p][t] == s) {
          for (uint32_t c = 0; c < 4; ++c) values[count][c] = rgba[t * 4 + c];
          ++count;
        }
      residual[p] += line_residual(values, count);
    }
    uint32_t k = p;
    while (k > 0 && residual[order[k - 1]] > residual[p]) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = p;
  }
  const uint32_t kept = partitions < limits.partitions ? partitions : limits.partitions;
  for (uint32_t r = 0; r < kept; ++r) {
    block_t b;
    b.mode = mode;
    b.partition = order[r];
    for (uint32_t s = 0; s < m.subsets; ++s) {
      int values[16][4];
      uint32_t texel[16], count = 0;
      for (uint32_t t = 0; t < 16; ++t)
        if (table.subset[m.subsets - 1][b.partition][t] == s) {
          for (uint32_t c = 0; c < 4; ++c) values[count][c] = rgba[t * 4 + c];
          texel[count++] = t;
        }
      const fit_input_t in{values, count, 3, m.colour_bits, m.unique_pbits ? 2u : m.shared_pbits ? 1u : 0u,
                           m.index_bits};
      const fit_t f = fit_line(in, limits.refine_passes);
      for (uint32_t c = 0; c < 3; ++c) {
        b.colour[2 * s][c] = f.q0[c];
        b.colour[2 * s + 1][c] = f.q1[c];
      }
      b.pbit[2 * s] = f.p0;
      b.pbit[2 * s + 1] = f.p1;
      for (uint32_t i = 0; i < count; ++i) b.colour_index[texel[i]] = f.index[i];
    }
    consider(b, rgba, best);
  }
}

void encode_separate_alpha(uint32_t mode, const uint8_t rgba[64], const effort_limits_t& limits, best_t& best) {
  const texkit_bc7_mode_t& m = texkit_bc7_modes[mode];
  for (uint32_t rotation = 0; rotation < 4; ++rotation)
    for (uint32_t selector = 0; selector < (mode == 4 ? 2u : 1u); ++selector) {
      block_t b;
      b.mode = mode;
      b.rotation = rotation;
      b.selector = selector;
      int colour[16][4], alpha[16][4];
      for (uint32_t t = 0; t < 16; ++t) {
        for (uint32_t c = 0; c < 4; ++c) colour[t][c] = rgba[t * 4 + c];
        if (rotation) {
          colour[t][rotation - 1] = rgba[t * 4 + 3];
          colour[t][3] = rgba[t * 4 + rotation - 1];
        }
        alpha[t][0] = colour[t][3];
      }
      const fit_t fc = fit_line({colour, 16, 3, m.colour_bits, 0, colour_index_bits(b)}, limits.refine_passes);
      const fit_t fa = fit_line({alpha, 16, 1, m.alpha_bits, 0, alpha_index_bits(b)}, limits.refine_passes);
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
      consider(b, rgba, best);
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
    for (uint32_t combo = 0; combo < combos; ++combo) {
      const uint32_t p0 = combo & 1, p1 = m.unique_pbits ? combo >> 1 : combo & 1;
      for (uint32_t i = 0; i < (1u << (cib - 1)); ++i) {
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
      for (uint32_t i = 0; i < (1u << (aib - 1)); ++i) {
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
    consider(best_block, rgba, best);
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
  for (uint32_t mode = 0; mode < 6; ++mode) {
    if (!((mask >> mode) & 1)) continue;
    if (solid)
      encode_solid(mode, rgba, best);
    else if (mode < 4)
      encode_partitioned(mode, rgba, limits, best);
    else
      encode_separate_alpha(mode, rgba, limits, best);
  }
  for (uint32_t i = 0; i < 16; ++i) out[i] = best.block[i];
}

}  // namespace zarun
