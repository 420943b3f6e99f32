// BC1 colour-block encoder.
//
// One colour: optimal single-colour tables (for every 8-bit value, the pair
// of 5- or 6-bit endpoints whose one-third point, or for three-colour blocks
// whose midpoint, comes closest), so a solid block reaches the best any
// endpoint pair can give. Otherwise: the principal axis of the texels
// (covariance and power iteration), endpoints at the extreme projections,
// then least-squares refinement of the endpoints for the chosen indices,
// and a descent over the 565 neighbourhood of both endpoints. At the best
// effort a cluster search over the orderings along the axis (every split of
// the sorted texels into consecutive groups per palette entry, endpoints by
// least squares) adds its result as another start. Three-colour blocks are
// tried too where the format allows them. Every candidate is measured as a
// decoder shows it: integer squared errors over the block's palette.
#include "texkit/bc1_encode.h"

#include <cmath>

#include "texkit/block_decode.h"

namespace zarun {

namespace {

// Search limits per effort (default, best). The refinement rounds and the
// descent passes stop earlier when nothing improves. Chosen on the anchor
// mosaic (bench/texkit/anchors.sh): at the default effort more rounds or
// passes gained under 0.01 dB; the cluster search gains about 0.1 dB but
// costs three times the rest of the encoder, so the default effort runs it
// only on blocks whose error after the descent is at least 1000 (a mean
// squared error of about 21 per channel value). That keeps BC1 and BC3 at
// or above libsquish's cluster fit at about bc7enc -L10's speed; 1500 lost
// 0.015 dB on BC3, 3000 another 0.02 dB. A three-colour start whose refined
// error is not below the four-colour result (100%) is not searched further.
struct effort_limits_t {
  uint32_t refine_rounds;
  uint32_t descent_passes;
  bool cluster_search;
  uint32_t rival_ratio_percent;
  uint32_t cluster_min_error;  // the cluster search runs only on blocks with at least this error
};
constexpr effort_limits_t effort_limits[2] = {
    {2, 16, true, 100, 1000},
    {8, 32, true, ~0u / 100, 0},
};

// Power iterations for the principal axis; 8 settle the direction well past
// what a 565 endpoint can resolve.
constexpr uint32_t axis_iterations = 8;

struct solid_entry_t {
  uint8_t a, b;    // endpoints (5- or 6-bit)
  uint16_t error;  // squared error of the decoded value against the 8-bit value
};

struct solid_tables_t {
  solid_entry_t third5[256], third6[256], half5[256], half6[256];
  uint8_t nearest5[256], nearest6[256];
};

solid_tables_t build_solid_tables() {
  solid_tables_t t{};
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t bits = 5; bits <= 6; ++bits) {
      const uint32_t top = (1u << bits) - 1;
      solid_entry_t third{0, 0, 0xFFFF}, half{0, 0, 0xFFFF};
      uint32_t nearest = 0, nearest_error = ~0u;
      for (uint32_t a = 0; a <= top; ++a) {
        const int32_t ea = int32_t(bits == 5 ? texkit_expand5(a) : texkit_expand6(a));
        const uint32_t de = uint32_t((ea - int32_t(v)) * (ea - int32_t(v)));
        if (de < nearest_error) {
          nearest_error = de;
          nearest = a;
        }
        for (uint32_t b = 0; b <= top; ++b) {
          const int32_t eb = int32_t(bits == 5 ? texkit_expand5(b) : texkit_expand6(b));
          const int32_t d3 = (2 * ea + eb + 1) / 3 - int32_t(v);
          const int32_t d2 = (ea + eb + 1) / 2 - int32_t(v);
          if (uint32_t(d3 * d3) < third.error) third = {uint8_t(a), uint8_t(b), uint16_t(d3 * d3)};
          if (uint32_t(d2 * d2) < half.error) half = {uint8_t(a), uint8_t(b), uint16_t(d2 * d2)};
        }
      }
      (bits == 5 ? t.third5 : t.third6)[v] = third;
      (bits == 5 ? t.half5 : t.half6)[v] = half;
      (bits == 5 ? t.nearest5 : t.nearest6)[v] = uint8_t(nearest);
    }
  }
  return t;
}

const solid_tables_t& solid_tables() {
  static const solid_tables_t tables = build_solid_tables();
  return tables;
}

uint32_t pack565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

// The opaque texels being fitted, structure of arrays.
struct points_t {
  int32_t r[16], g[16], b[16];
  uint32_t count;
};

struct candidate_t {
  uint32_t c0, c1;   // 565, in the order the mode needs (four: c0 >= c1, three: c0 <= c1)
  bool four;
  uint32_t error;
  uint8_t indices[16];  // per opaque point
};

// Puts the pair in the mode's order and measures it with the decoder's palette.
void evaluate(const points_t& p, uint32_t e0, uint32_t e1, bool four, candidate_t& out) {
  out.four = four;
  out.c0 = four ? (e0 > e1 ? e0 : e1) : (e0 < e1 ? e0 : e1);
  out.c1 = four ? (e0 > e1 ? e1 : e0) : (e0 < e1 ? e1 : e0);
  uint8_t palette[16];
  texkit_bc1_palette(out.c0, out.c1, four, palette);
  const uint32_t entries = four ? 4 : 3;
  int32_t pr[4], pg[4], pb[4];
  for (uint32_t k = 0; k < 4; ++k) {
    pr[k] = palette[k * 4];
    pg[k] = palette[k * 4 + 1];
    pb[k] = palette[k * 4 + 2];
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    uint32_t best = ~0u, best_index = 0;
    for (uint32_t k = 0; k < entries; ++k) {
      const int32_t dr = p.r[i] - pr[k], dg = p.g[i] - pg[k], db = p.b[i] - pb[k];
      const uint32_t e = uint32_t(dr * dr + dg * dg + db * db);
      if (e < best) {
        best = e;
        best_index = k;
      }
    }
    total += best;
    out.indices[i] = uint8_t(best_index);
  }
  out.error = total;
}

// The error alone, given up as soon as it reaches `limit` (the caller's best
// so far): most candidates of a search are worse, and most are found out
// after a few texels.
uint32_t error_below(const points_t& p, uint32_t e0, uint32_t e1, bool four, uint32_t limit) {
  const uint32_t c0 = four ? (e0 > e1 ? e0 : e1) : (e0 < e1 ? e0 : e1);
  const uint32_t c1 = four ? (e0 > e1 ? e1 : e0) : (e0 < e1 ? e1 : e0);
  uint8_t palette[16];
  texkit_bc1_palette(c0, c1, four, palette);
  const uint32_t entries = four ? 4 : 3;
  int32_t pr[4], pg[4], pb[4];
  for (uint32_t k = 0; k < 4; ++k) {
    pr[k] = palette[k * 4];
    pg[k] = palette[k * 4 + 1];
    pb[k] = palette[k * 4 + 2];
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    uint32_t best = ~0u;
    for (uint32_t k = 0; k < entries; ++k) {
      const int32_t dr = p.r[i] - pr[k], dg = p.g[i] - pg[k], db = p.b[i] - pb[k];
      const uint32_t e = uint32_t(dr * dr + dg * dg + db * db);
      best = e < best ? e : best;
    }
    total += best;
    if (total >= limit) return total;
  }
  return total;
}

int32_t clamp255(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return int32_t(v + 0.5);
}

uint32_t quantize(const solid_tables_t& t, int32_t r, int32_t g, int32_t b) {
  return pack565(t.nearest5[r], t.nearest6[g], t.nearest5[b]);
}

// Palette weights of endpoint c0, scaled to integers: four colours in
// thirds, three colours in halves.
constexpr int32_t weights4[4] = {3, 0, 2, 1};
constexpr int32_t weights3[4] = {2, 0, 1, 0};

// Least-squares endpoints for the candidate's indices; false when every
// point sits on one palette weight (the system is singular).
bool least_squares(const points_t& p, const candidate_t& c, const solid_tables_t& t, uint32_t& e0, uint32_t& e1) {
  const int32_t scale = c.four ? 3 : 2;
  const int32_t* weights = c.four ? weights4 : weights3;
  int64_t aa = 0, bb = 0, ab = 0, ax[3] = {0, 0, 0}, bx[3] = {0, 0, 0};
  for (uint32_t i = 0; i < p.count; ++i) {
    const int64_t w = weights[c.indices[i]], v = scale - w;
    aa += w * w;
    bb += v * v;
    ab += w * v;
    ax[0] += w * p.r[i];
    ax[1] += w * p.g[i];
    ax[2] += w * p.b[i];
    bx[0] += v * p.r[i];
    bx[1] += v * p.g[i];
    bx[2] += v * p.b[i];
  }
  const int64_t det = aa * bb - ab * ab;
  if (det == 0) return false;
  int32_t a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = clamp255(double(scale) * double(ax[k] * bb - bx[k] * ab) / double(det));
    b[k] = clamp255(double(scale) * double(bx[k] * aa - ax[k] * ab) / double(det));
  }
  e0 = quantize(t, a[0], a[1], a[2]);
  e1 = quantize(t, b[0], b[1], b[2]);
  return true;
}

void refine(const points_t& p, const solid_tables_t& t, uint32_t rounds, candidate_t& best) {
  for (uint32_t round = 0; round < rounds && best.error > 0; ++round) {
    uint32_t e0, e1;
    if (!least_squares(p, best, t, e0, e1)) return;
    candidate_t next;
    evaluate(p, e0, e1, best.four, next);
    if (next.error >= best.error) return;
    best = next;
  }
}

// Moves 5/6-bit components of the endpoints by ±1 while the error falls:
// one endpoint's channel alone, or one channel of both endpoints together
// (shifting or stretching the segment, which single moves reach only through
// a worse step).
void descend(const points_t& p, uint32_t passes, candidate_t& best) {
  struct field_t {
    uint32_t shift, top;
  };
  static constexpr field_t fields[3] = {{11, 31}, {5, 63}, {0, 31}};
  static constexpr int32_t moves[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
  for (uint32_t pass = 0; pass < passes && best.error > 0; ++pass) {
    bool improved = false;
    for (const field_t& f : fields)
      for (const auto& move : moves) {
        uint32_t e[2] = {best.c0, best.c1};
        bool inside = true;
        for (uint32_t endpoint = 0; endpoint < 2; ++endpoint) {
          const int32_t v = int32_t((e[endpoint] >> f.shift) & f.top) + move[endpoint];
          if (v < 0 || v > int32_t(f.top)) inside = false;
          e[endpoint] = (e[endpoint] & ~(f.top << f.shift)) | (uint32_t(v) & f.top) << f.shift;
        }
        if (!inside || error_below(p, e[0], e[1], best.four, best.error) >= best.error) continue;
        evaluate(p, e[0], e[1], best.four, best);
        improved = true;
      }
    if (!improved) break;
  }
}

// The principal axis of the points (unit length), or false when they do not
// spread.
bool principal_axis(const points_t& p, double mean[3], double axis[3]) {
  int64_t sum[3] = {0, 0, 0};
  for (uint32_t i = 0; i < p.count; ++i) {
    sum[0] += p.r[i];
    sum[1] += p.g[i];
    sum[2] += p.b[i];
  }
  const double n = double(p.count);
  for (int k = 0; k < 3; ++k) mean[k] = double(sum[k]) / n;
  double cov[3][3] = {};
  for (uint32_t i = 0; i < p.count; ++i) {
    const double d[3] = {p.r[i] - mean[0], p.g[i] - mean[1], p.b[i] - mean[2]};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) cov[r][c] = cov[r][c] + d[r] * d[c];
  }
  // Start from the covariance row of the widest channel: it leans toward the
  // principal direction even when that is orthogonal to grey.
  int widest = 0;
  for (int k = 1; k < 3; ++k)
    if (cov[k][k] > cov[widest][widest]) widest = k;
  double v[3] = {cov[widest][0], cov[widest][1], cov[widest][2]};
  for (uint32_t it = 0; it < axis_iterations; ++it) {
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = cov[r][0] * v[0] + cov[r][1] * v[1] + cov[r][2] * v[2];
    double largest = std::fabs(w[0]);
    if (std::fabs(w[1]) > largest) largest = std::fabs(w[1]);
    if (std::fabs(w[2]) > largest) largest = std::fabs(w[2]);
    if (!(largest > 0.0)) return false;
    for (int r = 0; r < 3; ++r) v[r] = w[r] / largest;
  }
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0)) return false;
  for (int k = 0; k < 3; ++k) axis[k] = v[k] / length;
  return true;
}

// Cluster search over the orderings along the axis: the sorted points are
// split into consecutive groups, one per palette weight, and the split
// whose least-squares endpoints leave the least error (before quantisation)
// gives the quantised endpoints. With the weights of c0 scaled to integers
// (3, 2, 1, 0 for four colours; 2, 1, 0 for three) and prefix sums P of the
// sorted points, a split at i <= j (<= k) has the right-hand sides
// ax = P[i] + P[j] (+ P[k]) and bx = scale · P[n] − ax, and its least error is
// a constant minus Σ (ax²·bb − 2·ax·bx·ab + bx²·aa) / det over the channels,
// so each split costs a few integer operations and one division.
void cluster_search(const points_t& p, const double axis[3], bool four, const solid_tables_t& t, uint32_t& e0,
                    uint32_t& e1) {
  uint32_t order[16];
  double key[16];
  for (uint32_t i = 0; i < p.count; ++i) {
    key[i] = p.r[i] * axis[0] + p.g[i] * axis[1] + p.b[i] * axis[2];
    order[i] = i;
  }
  // Insertion sort: stable, so equal projections keep texel order.
  for (uint32_t i = 1; i < p.count; ++i)
    for (uint32_t j = i; j > 0 && key[order[j]] < key[order[j - 1]]; --j) {
      const uint32_t s = order[j];
      order[j] = order[j - 1];
      order[j - 1] = s;
    }
  const int64_t n = p.count;
  int64_t prefix[3][17];
  prefix[0][0] = prefix[1][0] = prefix[2][0] = 0;
  for (int64_t i = 0; i < n; ++i) {
    prefix[0][i + 1] = prefix[0][i] + p.r[order[i]];
    prefix[1][i + 1] = prefix[1][i] + p.g[order[i]];
    prefix[2][i + 1] = prefix[2][i] + p.b[order[i]];
  }
  const int64_t scale = four ? 3 : 2;
  double best_gain = -1;
  int64_t best_ax[3] = {0, 0, 0}, best_aa = 0, best_bb = 0, best_ab = 0;
  auto try_split = [&](int64_t aa, int64_t bb, int64_t ab, const int64_t ax[3]) {
    const int64_t det = aa * bb - ab * ab;
    if (det == 0) return;
    int64_t numerator = 0;
    for (int c = 0; c < 3; ++c) {
      const int64_t bx = scale * prefix[c][n] - ax[c];
      numerator += ax[c] * ax[c] * bb - 2 * ax[c] * bx * ab + bx * bx * aa;
    }
    const double gain = double(numerator) / double(det);
    if (gain > best_gain) {
      best_gain = gain;
      for (int c = 0; c < 3; ++c) best_ax[c] = ax[c];
      best_aa = aa;
      best_bb = bb;
      best_ab = ab;
    }
  };
  int64_t ax[3];
  if (four) {
    // Group sizes n0..n3 with weights 3, 2, 1, 0: aa = 9·n0 + 4·n1 + n2,
    // bb = n1 + 4·n2 + 9·n3, ab = 2·n1 + 2·n2.
    for (int64_t i = 0; i <= n; ++i)
      for (int64_t j = i; j <= n; ++j)
        for (int64_t k = j; k <= n; ++k) {
          const int64_t n0 = i, n1 = j - i, n2 = k - j, n3 = n - k;
          for (int c = 0; c < 3; ++c) ax[c] = prefix[c][i] + prefix[c][j] + prefix[c][k];
          try_split(9 * n0 + 4 * n1 + n2, n1 + 4 * n2 + 9 * n3, 2 * n1 + 2 * n2, ax);
        }
  } else {
    // Weights 2, 1, 0: aa = 4·n0 + n1, bb = n1 + 4·n2, ab = n1.
    for (int64_t i = 0; i <= n; ++i)
      for (int64_t j = i; j <= n; ++j) {
        const int64_t n0 = i, n1 = j - i, n2 = n - j;
        for (int c = 0; c < 3; ++c) ax[c] = prefix[c][i] + prefix[c][j];
        try_split(4 * n0 + n1, n1 + 4 * n2, n1, ax);
      }
  }
  const int64_t det = best_aa * best_bb - best_ab * best_ab;
  int32_t a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
  if (det != 0)
    for (int c = 0; c < 3; ++c) {
      const int64_t bx = scale * prefix[c][n] - best_ax[c];
      a[c] = clamp255(double(scale) * double(best_ax[c] * best_bb - bx * best_ab) / double(det));
      b[c] = clamp255(double(scale) * double(bx * best_aa - best_ax[c] * best_ab) / double(det));
    }
  e0 = quantize(t, a[0], a[1], a[2]);
  e1 = quantize(t, b[0], b[1], b[2]);
}

// `rival` is the error another mode already reached: a start that refines
// to more than rival_ratio_percent of it is not searched further.
candidate_t fit_mode(const points_t& p, const double mean[3], const double axis[3], bool four,
                     const effort_limits_t& limits, const solid_tables_t& t, uint32_t rival) {
  double lo = 0, hi = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const double s = (p.r[i] - mean[0]) * axis[0] + (p.g[i] - mean[1]) * axis[1] + (p.b[i] - mean[2]) * axis[2];
    if (i == 0 || s < lo) lo = s;
    if (i == 0 || s > hi) hi = s;
  }
  const uint32_t e0 = quantize(t, clamp255(mean[0] + hi * axis[0]), clamp255(mean[1] + hi * axis[1]),
                               clamp255(mean[2] + hi * axis[2]));
  const uint32_t e1 = quantize(t, clamp255(mean[0] + lo * axis[0]), clamp255(mean[1] + lo * axis[1]),
                               clamp255(mean[2] + lo * axis[2]));
  candidate_t best;
  evaluate(p, e0, e1, four, best);
  refine(p, t, limits.refine_rounds, best);
  if (uint64_t(best.error) * 100 > uint64_t(rival) * limits.rival_ratio_percent) return best;
  descend(p, limits.descent_passes, best);
  if (limits.cluster_search && best.error >= limits.cluster_min_error && best.error > 0) {
    uint32_t c0, c1;
    cluster_search(p, axis, four, t, c0, c1);
    candidate_t other;
    evaluate(p, c0, c1, four, other);
    refine(p, t, limits.refine_rounds, other);
    descend(p, limits.descent_passes, other);
    if (other.error < best.error) best = other;
  }
  return best;
}

void write_block(uint32_t c0, uint32_t c1, const uint8_t indices[16], uint8_t out[8]) {
  out[0] = uint8_t(c0);
  out[1] = uint8_t(c0 >> 8);
  out[2] = uint8_t(c1);
  out[3] = uint8_t(c1 >> 8);
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 16; ++i) bits |= uint32_t(indices[i]) << (2 * i);
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(bits >> (8 * i));
}

// A block of one colour from the single-colour tables.
bool encode_solid(const int32_t rgb[3], bool three_colour_allowed, uint8_t indices_out[16], uint32_t& c0,
                  uint32_t& c1) {
  const solid_tables_t& t = solid_tables();
  const solid_entry_t* third[3] = {&t.third5[rgb[0]], &t.third6[rgb[1]], &t.third5[rgb[2]]};
  const solid_entry_t* half[3] = {&t.half5[rgb[0]], &t.half6[rgb[1]], &t.half5[rgb[2]]};
  const uint32_t third_error = uint32_t(third[0]->error) + third[1]->error + third[2]->error;
  const uint32_t half_error = uint32_t(half[0]->error) + half[1]->error + half[2]->error;
  uint8_t index;
  if (three_colour_allowed && half_error < third_error) {
    const uint32_t a = pack565(half[0]->a, half[1]->a, half[2]->a), b = pack565(half[0]->b, half[1]->b, half[2]->b);
    c0 = a < b ? a : b;
    c1 = a < b ? b : a;
    index = 2;
  } else {
    const uint32_t a = pack565(third[0]->a, third[1]->a, third[2]->a),
                   b = pack565(third[0]->b, third[1]->b, third[2]->b);
    c0 = a > b ? a : b;
    c1 = a > b ? b : a;
    index = a > b ? 2 : 3;  // the one-third point lies next to endpoint a
  }
  if (c0 == c1) index = 0;
  for (uint32_t i = 0; i < 16; ++i) indices_out[i] = index;
  return true;
}

}  // namespace

void texkit_bc1_encode_block(const uint8_t rgba[64], const texkit_bc1_params_t& params, uint8_t out[8]) {
  const solid_tables_t& t = solid_tables();
  const bool alpha_used = params.three_colour_allowed && params.alpha_threshold > 0;
  points_t p;
  p.count = 0;
  uint8_t slot[16];  // point of each texel, or 16 when transparent
  bool solid = true;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* texel = rgba + i * 4;
    if (alpha_used && texel[3] < params.alpha_threshold) {
      slot[i] = 16;
      continue;
    }
    slot[i] = uint8_t(p.count);
    p.r[p.count] = texel[0];
    p.g[p.count] = texel[1];
    p.b[p.count] = texel[2];
    if (p.count > 0 && (p.r[p.count] != p.r[0] || p.g[p.count] != p.g[0] || p.b[p.count] != p.b[0])) solid = false;
    ++p.count;
  }
  const bool transparent = p.count < 16;
  uint8_t indices[16];
  if (p.count == 0) {
    for (uint8_t& index : indices) index = 3;
    write_block(0, 0, indices, out);
    return;
  }
  if (solid) {
    const int32_t rgb[3] = {p.r[0], p.g[0], p.b[0]};
    uint32_t c0, c1;
    uint8_t solid_indices[16];
    if (!transparent) {
      encode_solid(rgb, params.three_colour_allowed, solid_indices, c0, c1);
      write_block(c0, c1, solid_indices, out);
      return;
    }
    // With transparent texels only the three-colour half point and the
    // endpoints are available.
    const solid_entry_t* half[3] = {&t.half5[rgb[0]], &t.half6[rgb[1]], &t.half5[rgb[2]]};
    const uint32_t a = pack565(half[0]->a, half[1]->a, half[2]->a), b = pack565(half[0]->b, half[1]->b, half[2]->b);
    c0 = a < b ? a : b;
    c1 = a < b ? b : a;
    for (uint32_t i = 0; i < 16; ++i) indices[i] = slot[i] == 16 ? 3 : (c0 == c1 ? 0 : 2);
    write_block(c0, c1, indices, out);
    return;
  }
  const effort_limits_t& limits = effort_limits[params.effort == texkit_effort_t::best ? 1 : 0];
  double mean[3], axis[3] = {0.57735026918962573, 0.57735026918962573, 0.57735026918962573};
  principal_axis(p, mean, axis);
  candidate_t best;
  if (!transparent) {
    best = fit_mode(p, mean, axis, true, limits, t, ~0u);
    if (params.three_colour_allowed && best.error > 0) {
      const candidate_t three = fit_mode(p, mean, axis, false, limits, t, best.error);
      if (three.error < best.error) best = three;
    }
  } else {
    best = fit_mode(p, mean, axis, false, limits, t, ~0u);
  }
  if (best.c0 == best.c1)
    for (uint32_t i = 0; i < p.count; ++i) best.indices[i] = 0;
  for (uint32_t i = 0; i < 16; ++i) indices[i] = slot[i] == 16 ? 3 : best.indices[slot[i]];
  write_block(best.c0, best.c1, indices, out);
}

}  // namespace zarun
