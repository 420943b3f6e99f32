// BC6H UF16 encoder.
//
// Endpoints are fitted where the decoder interpolates: in its unquantised
// 16-bit values u, where a half pattern h is reached by u = ceil(64·h / 31).
// One colour: mode 15 (16-bit endpoints, equal, so the delta is 0) reaches
// every half pattern exactly. Otherwise the two-region partitions are
// ranked by how far each region's texels lie from its principal line. The
// default effort encodes one region, and each of the few best partitions,
// in the finest mode (most endpoint bits) whose deltas fit their widths;
// the best effort tries every mode over one region and all 32 partitions.
// Per candidate: endpoints at the extreme projections, each quantised to
// the nearest code, the anchor rule kept by swapping a region's endpoints,
// deltas clamped into their widths (the block stays valid; the error says
// what it cost), the nearest palette entry per texel (the anchors only from
// the lower half). Every candidate is written, decoded and measured on the
// decoded half patterns; the first of equal errors in the order tried wins.
// Reserved modes are never written.
#include "texkit/bc6h_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texkit/bc6h_decode.h"
#include "texkit/bc6h_tables.h"
#include "texkit/bc7_tables.h"

namespace zarun {

namespace {

// Two-region partitions kept per mode after the ranking (default, best).
// Four found nearly all the gain of 32 on the tests' mosaic at an eighth of
// the time.
constexpr uint32_t partitions_kept[2] = {4, 32};

// Power iterations for a principal axis, as in the BC7 encoder.
constexpr uint32_t axis_iterations = 8;

uint32_t unquantise(uint32_t x, uint32_t bits) {
  if (bits >= 15) return x;
  if (x == 0) return 0;
  if (x == (1u << bits) - 1) return 0xFFFF;
  return ((x << 15) + 0x4000) >> (bits - 1);
}

// The code whose unquantised value comes closest to u.
uint32_t quantise(float u, uint32_t bits) {
  const uint32_t top = (1u << bits) - 1;
  const float step = float(1u << (16 - (bits < 16 ? bits : 16)));
  const int guess = int(std::floor(u / step));
  uint32_t best = 0;
  float best_d = 1e30f;
  for (int x = guess - 1; x <= guess + 1; ++x) {
    if (x < 0 || x > int(top)) continue;
    const float d = std::fabs(float(unquantise(uint32_t(x), bits)) - u);
    if (d < best_d) {
      best_d = d;
      best = uint32_t(x);
    }
  }
  return best;
}

struct candidate_t {
  const texkit_bc6h_mode_t* mode;
  uint32_t partition;
  uint32_t e[12];  // EPB-bit endpoint codes E0-E3 (R, G, B)
  uint8_t index[16];
};

void write_block(const candidate_t& c, uint8_t out[16]) {
  const texkit_bc6h_mode_t& m = *c.mode;
  uint32_t stored[12];
  for (uint32_t k = 0; k < 12; ++k) stored[k] = c.e[k];
  if (m.transformed)
    for (uint32_t k = 3; k < 6u * m.regions; ++k) stored[k] = uint32_t(int32_t(c.e[k]) - int32_t(c.e[k % 3]));
  std::memset(out, 0, 16);
  uint32_t pos = 0;
  auto put = [&](uint32_t bit) {
    out[pos >> 3] |= uint8_t((bit & 1) << (pos & 7));
    ++pos;
  };
  for (uint32_t i = 0; i < m.mode_bits; ++i) put(m.value >> i);
  for (uint32_t f = 0; f < m.field_count; ++f) {
    const texkit_bc6h_field_t& field = m.fields[f];
    const int step = field.first <= field.last ? 1 : -1;
    for (int b = field.first;; b += step) {
      put(stored[field.endpoint] >> b);
      if (b == field.last) break;
    }
  }
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  const uint32_t anchor = m.regions == 2 ? table.anchor[1][c.partition][1] : 0;
  const uint32_t index_bits = m.regions == 2 ? 3 : 4;
  if (m.regions == 2)
    for (uint32_t i = 0; i < 5; ++i) put(c.partition >> i);
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t n = t == 0 || t == anchor ? index_bits - 1 : index_bits;
    for (uint32_t i = 0; i < n; ++i) put(c.index[t] >> i);
  }
}

uint64_t block_error(const uint8_t block[16], const uint16_t rgb[48]) {
  uint16_t decoded[48];
  texkit_decode_bc6h_block(block, decoded);
  uint64_t error = 0;
  for (uint32_t i = 0; i < 48; ++i) {
    const int64_t d = int64_t(decoded[i]) - int64_t(rgb[i]);
    error += uint64_t(d * d);
  }
  return error;
}

// Principal line of `count` points (3 channels): mean and unit axis.
void principal_axis(const float (*p)[3], uint32_t count, float mean[3], float axis[3]) {
  for (uint32_t c = 0; c < 3; ++c) mean[c] = 0;
  for (uint32_t t = 0; t < count; ++t)
    for (uint32_t c = 0; c < 3; ++c) mean[c] += p[t][c];
  for (uint32_t c = 0; c < 3; ++c) mean[c] /= float(count);
  float cov[3][3] = {};
  for (uint32_t t = 0; t < count; ++t)
    for (uint32_t a = 0; a < 3; ++a)
      for (uint32_t b = 0; b < 3; ++b) cov[a][b] += (p[t][a] - mean[a]) * (p[t][b] - mean[b]);
  float v[3] = {1, 1, 1};
  for (uint32_t it = 0; it < axis_iterations; ++it) {
    float next[3] = {};
    for (uint32_t a = 0; a < 3; ++a)
      for (uint32_t b = 0; b < 3; ++b) next[a] += cov[a][b] * v[b];
    const float length = std::fmax(std::fabs(next[0]), std::fmax(std::fabs(next[1]), std::fabs(next[2])));
    if (!(length > 0)) break;
    for (uint32_t a = 0; a < 3; ++a) v[a] = next[a] / length;
  }
  const float norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (uint32_t a = 0; a < 3; ++a) axis[a] = v[a] / norm;
}

// How far the points lie from their principal line: the total variance
// less the largest eigenvalue of the covariance, as a Rayleigh quotient
// after a few power iterations from the column of the largest variance
// (enough to rank partitions).
float line_residual(const float (*p)[3], uint32_t count) {
  float mean[3] = {};
  for (uint32_t t = 0; t < count; ++t)
    for (uint32_t c = 0; c < 3; ++c) mean[c] += p[t][c];
  for (uint32_t c = 0; c < 3; ++c) mean[c] /= float(count);
  float c00 = 0, c11 = 0, c22 = 0, c01 = 0, c02 = 0, c12 = 0;
  for (uint32_t t = 0; t < count; ++t) {
    const float d0 = p[t][0] - mean[0], d1 = p[t][1] - mean[1], d2 = p[t][2] - mean[2];
    c00 += d0 * d0, c11 += d1 * d1, c22 += d2 * d2, c01 += d0 * d1, c02 += d0 * d2, c12 += d1 * d2;
  }
  const float trace = c00 + c11 + c22;
  if (!(trace > 0)) return 0;
  float v0 = c00, v1 = c01, v2 = c02;
  if (c11 > c00 && c11 >= c22) v0 = c01, v1 = c11, v2 = c12;
  if (c22 > c00 && c22 > c11) v0 = c02, v1 = c12, v2 = c22;
  float n0 = 0, n1 = 0, n2 = 0;
  for (uint32_t it = 0; it < 3; ++it) {
    const float scale = 1.0f / std::max(std::fabs(v0), std::max(std::fabs(v1), std::fabs(v2)));
    v0 *= scale, v1 *= scale, v2 *= scale;
    n0 = c00 * v0 + c01 * v1 + c02 * v2;
    n1 = c01 * v0 + c11 * v1 + c12 * v2;
    n2 = c02 * v0 + c12 * v1 + c22 * v2;
    v0 = n0, v1 = n1, v2 = n2;
  }
  const float scale = 1.0f / std::max(std::fabs(v0), std::max(std::fabs(v1), std::fabs(v2)));
  v0 *= scale, v1 *= scale, v2 *= scale;
  n0 = c00 * v0 + c01 * v1 + c02 * v2;
  n1 = c01 * v0 + c11 * v1 + c12 * v2;
  n2 = c02 * v0 + c12 * v1 + c22 * v2;
  const float lambda = (v0 * n0 + v1 * n1 + v2 * n2) / (v0 * v0 + v1 * v1 + v2 * v2);
  return std::max(0.0f, trace - lambda);
}

// The palette of a region's two codes, as decoded half patterns.
void region_palette(const uint32_t* e0, const uint32_t* e1, uint32_t bits, uint32_t index_bits,
                    uint32_t palette[16][3]) {
  const uint8_t* weights = texkit_bc7_weights(index_bits);
  for (uint32_t i = 0; i < (1u << index_bits); ++i)
    for (uint32_t c = 0; c < 3; ++c) {
      const uint32_t u0 = unquantise(e0[c], bits), u1 = unquantise(e1[c], bits);
      palette[i][c] = ((((64 - weights[i]) * u0 + weights[i] * u1 + 32) >> 6) * 31) >> 6;
    }
}

// Encodes one candidate and keeps it when its error is lower. With
// `only_if_fitting`, a candidate whose deltas do not fit their widths is
// dropped unmeasured; the result says whether they fit.
bool encode_candidate(const texkit_bc6h_mode_t& m, uint32_t partition, const uint16_t rgb[48], const float u[16][3],
                      bool only_if_fitting, uint8_t best_block[16], uint64_t& best_error) {
  const texkit_bc7_partitions_t& table = texkit_bc7_partition_table();
  const uint8_t* region = table.subset[m.regions - 1][partition];
  const uint32_t anchor[2] = {0, m.regions == 2 ? table.anchor[1][partition][1] : 0u};
  const uint32_t index_bits = m.regions == 2 ? 3 : 4, half_entries = 1u << (index_bits - 1);
  const uint32_t bits = m.endpoint_bits;
  candidate_t c{&m, partition, {}, {}};
  for (uint32_t r = 0; r < m.regions; ++r) {
    float p[16][3];
    uint32_t count = 0;
    for (uint32_t t = 0; t < 16; ++t)
      if (region[t] == r) {
        for (uint32_t ch = 0; ch < 3; ++ch) p[count][ch] = u[t][ch];
        ++count;
      }
    float mean[3], axis[3];
    principal_axis(p, count, mean, axis);
    float tmin = 0, tmax = 0;
    for (uint32_t t = 0; t < count; ++t) {
      const float along = (p[t][0] - mean[0]) * axis[0] + (p[t][1] - mean[1]) * axis[1] + (p[t][2] - mean[2]) * axis[2];
      if (t == 0 || along < tmin) tmin = along;
      if (t == 0 || along > tmax) tmax = along;
    }
    for (uint32_t ch = 0; ch < 3; ++ch) {
      c.e[6 * r + ch] = quantise(std::fmin(65535.0f, std::fmax(0.0f, mean[ch] + tmin * axis[ch])), bits);
      c.e[6 * r + 3 + ch] = quantise(std::fmin(65535.0f, std::fmax(0.0f, mean[ch] + tmax * axis[ch])), bits);
    }
  }
  // Indices for the unclamped codes; swap a region whose anchor lands in the
  // upper half (the same line, the other way round).
  for (uint32_t r = 0; r < m.regions; ++r) {
    uint32_t palette[16][3];
    region_palette(&c.e[6 * r], &c.e[6 * r + 3], bits, index_bits, palette);
    const uint32_t t = anchor[r];
    uint32_t best_i = 0;
    uint64_t best_d = ~uint64_t(0);
    for (uint32_t i = 0; i < (1u << index_bits); ++i) {
      uint64_t d = 0;
      for (uint32_t ch = 0; ch < 3; ++ch) {
        const int64_t x = int64_t(palette[i][ch]) - int64_t(rgb[t * 3 + ch]);
        d += uint64_t(x * x);
      }
      if (d < best_d) {
        best_d = d;
        best_i = i;
      }
    }
    if (best_i >= half_entries)
      for (uint32_t ch = 0; ch < 3; ++ch) {
        const uint32_t swap = c.e[6 * r + ch];
        c.e[6 * r + ch] = c.e[6 * r + 3 + ch];
        c.e[6 * r + 3 + ch] = swap;
      }
  }
  // Deltas clamped into their widths.
  bool fits = true;
  if (m.transformed)
    for (uint32_t k = 3; k < 6u * m.regions; ++k) {
      const int32_t width = m.delta_bits[k % 3];
      const int32_t low = -(1 << (width - 1)), high = (1 << (width - 1)) - 1;
      int32_t delta = int32_t(c.e[k]) - int32_t(c.e[k % 3]);
      fits &= delta >= low && delta <= high;
      delta = delta < low ? low : delta > high ? high : delta;
      c.e[k] = uint32_t(int32_t(c.e[k % 3]) + delta);
    }
  if (!fits && only_if_fitting) return false;
  for (uint32_t r = 0; r < m.regions; ++r) {
    uint32_t palette[16][3];
    region_palette(&c.e[6 * r], &c.e[6 * r + 3], bits, index_bits, palette);
    for (uint32_t t = 0; t < 16; ++t) {
      if (region[t] != r) continue;
      const uint32_t entries = t == anchor[r] ? half_entries : 1u << index_bits;
      uint64_t best_d = ~uint64_t(0);
      for (uint32_t i = 0; i < entries; ++i) {
        uint64_t d = 0;
        for (uint32_t ch = 0; ch < 3; ++ch) {
          const int64_t x = int64_t(palette[i][ch]) - int64_t(rgb[t * 3 + ch]);
          d += uint64_t(x * x);
        }
        if (d < best_d) {
          best_d = d;
          c.index[t] = uint8_t(i);
        }
      }
    }
  }
  uint8_t block[16];
  write_block(c, block);
  const uint64_t error = block_error(block, rgb);
  if (error < best_error) {
    best_error = error;
    std::memcpy(best_block, block, 16);
  }
  return fits;
}

// The modes of `regions` regions from the most endpoint bits to the fewest
// (table order among equals).
uint32_t modes_by_precision(uint32_t regions, const texkit_bc6h_mode_t* order[texkit_bc6h_mode_count]) {
  const texkit_bc6h_mode_t* modes = texkit_bc6h_mode_table();
  uint32_t n = 0;
  for (uint32_t bits = 16; bits > 0; --bits)
    for (uint32_t i = 0; i < texkit_bc6h_mode_count; ++i)
      if (modes[i].regions == regions && modes[i].endpoint_bits == bits) order[n++] = &modes[i];
  return n;
}

}  // namespace

uint16_t texkit_unsigned_half(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 65504.0f) return 0x7BFF;
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  const uint32_t exponent = bits >> 23;
  if (exponent < 113) return uint16_t(std::nearbyint(v * 16777216.0f));  // below 2^-14: steps of 2^-24
  const uint32_t mantissa = bits & 0x7FFFFF;
  uint32_t h = ((exponent - 112) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
  return uint16_t(h > 0x7BFF ? 0x7BFF : h);
}

void texkit_bc6h_encode_block(const uint16_t rgb[48], texkit_effort_t effort, uint8_t out[16]) {
  bool solid = true;
  for (uint32_t i = 3; i < 48; ++i) solid &= rgb[i] == rgb[i % 3];
  float u[16][3];
  for (uint32_t t = 0; t < 16; ++t)
    for (uint32_t c = 0; c < 3; ++c) u[t][c] = float((uint32_t(rgb[t * 3 + c]) * 64 + 30) / 31);
  uint64_t best_error = ~uint64_t(0);
  if (solid) {
    candidate_t c{texkit_bc6h_find_mode(15), 0, {}, {}};
    for (uint32_t ch = 0; ch < 3; ++ch) c.e[ch] = c.e[3 + ch] = (uint32_t(rgb[ch]) * 64 + 30) / 31;
    write_block(c, out);
    return;
  }
  const uint32_t kept = partitions_kept[effort == texkit_effort_t::best ? 1 : 0];
  const texkit_bc6h_mode_t* modes = texkit_bc6h_mode_table();
  // Partitions ranked once for every two-region mode.
  uint32_t order[32];
  float residual[32];
  for (uint32_t p = 0; p < 32; ++p) {
    residual[p] = 0;
    for (uint32_t r = 0; r < 2; ++r) {
      float points[16][3];
      uint32_t count = 0;
      for (uint32_t t = 0; t < 16; ++t)
        if (texkit_bc7_partition_table().subset[1][p][t] == r) {
          for (uint32_t ch = 0; ch < 3; ++ch) points[count][ch] = u[t][ch];
          ++count;
        }
      residual[p] += line_residual(points, count);
    }
    uint32_t k = p;
    while (k > 0 && residual[order[k - 1]] > residual[p]) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = p;
  }
  if (effort == texkit_effort_t::best) {
    for (uint32_t i = 0; i < texkit_bc6h_mode_count; ++i) {
      const texkit_bc6h_mode_t& m = modes[i];
      if (m.regions == 1)
        encode_candidate(m, 0, rgb, u, false, out, best_error);
      else
        for (uint32_t r = 0; r < kept; ++r) encode_candidate(m, order[r], rgb, u, false, out, best_error);
    }
    return;
  }
  // The finest mode whose deltas fit, for one region and for each kept
  // partition (the untransformed modes, last, always fit).
  const texkit_bc6h_mode_t* by_precision[texkit_bc6h_mode_count];
  for (uint32_t regions = 1; regions <= 2; ++regions) {
    const uint32_t count = modes_by_precision(regions, by_precision);
    for (uint32_t r = 0; r < (regions == 1 ? 1 : kept); ++r)
      for (uint32_t i = 0; i < count; ++i)
        if (encode_candidate(*by_precision[i], regions == 1 ? 0 : order[r], rgb, u, i + 1 < count, out, best_error))
          break;
  }
}

}  // namespace zarun
