// Ken Shoemake's polar matrix decomposition ("Polar Matrix Decomposition",
// Graphics Gems IV, 1994), in its original form: single precision with the
// double-precision chains the original uses. Two deliberate changes: a NaN
// determinant takes the rank-2 path, and a determinant that is not at least 0
// (NaN included) gives f = -1. The build disables fused multiply-add, so every
// single operation below rounds as written and the results are the same on
// every machine.
#include "qvcore/math/decompose_affine.h"

#include <cmath>
#include <utility>

namespace zarun {
namespace {

struct hmat_t {
  float m[4][4];
};

// Quaternion in the order the routines below use: x, y, z, w.
struct hquat_t {
  float x, y, z, w;
};

constexpr double tolerance = 1.0e-6;
constexpr float sqrt_half_f = 0.70710677f;
constexpr double sqrt_half_d = 0.7071067811865476;

hmat_t identity() {
  hmat_t r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

void pad(hmat_t& a) {
  for (int i = 0; i < 3; ++i) a.m[i][3] = a.m[3][i] = 0.0f;
  a.m[3][3] = 1.0f;
}

void cross(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

float dot(const float* a, const float* b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// Largest column sum of magnitudes (one-norm) or largest row sum
// (infinity-norm) of the 3x3 block; a NaN sum is never taken.
float norm(const hmat_t& a, bool rows) {
  float max = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float sum = rows ? static_cast<float>(static_cast<double>(std::fabs(a.m[i][0])) + std::fabs(a.m[i][1]) +
                                                std::fabs(a.m[i][2]))
                           : static_cast<float>(static_cast<double>(std::fabs(a.m[0][i])) + std::fabs(a.m[1][i]) +
                                                std::fabs(a.m[2][i]));
    if (max < sum) max = sum;
  }
  return max;
}
float norm_one(const hmat_t& a) { return norm(a, false); }
float norm_inf(const hmat_t& a) { return norm(a, true); }

// Rows of the cofactor matrix: row i is the cross product of the other two.
void adjoint_transpose(const hmat_t& a, hmat_t& out) {
  cross(a.m[1], a.m[2], out.m[0]);
  cross(a.m[2], a.m[0], out.m[1]);
  cross(a.m[0], a.m[1], out.m[2]);
}

// Column of the first element of largest magnitude, -1 when all are 0 or NaN.
int find_max_col(const hmat_t& a) {
  float max = 0.0f;
  int col = -1;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float abs = a.m[i][j];
      if (abs < 0.0f) abs = -abs;
      if (abs > max) {
        max = abs;
        col = j;
      }
    }
  }
  return col;
}

// Householder vector u such that I - u u^T carries v onto the z axis.
void make_reflector(const float* v, float* u) {
  const float s = static_cast<float>(std::sqrt(static_cast<double>(dot(v, v))));
  u[0] = v[0];
  u[1] = v[1];
  u[2] = v[2] + ((v[2] < 0.0f) ? -s : s);
  const float len = static_cast<float>(std::sqrt(2.0 / static_cast<double>(dot(u, u))));
  u[0] = u[0] * len;
  u[1] = u[1] * len;
  u[2] = u[2] * len;
}

void reflect_cols(hmat_t& a, const float* u) {
  for (int i = 0; i < 3; ++i) {
    const float s = (u[0] * a.m[0][i] + u[1] * a.m[1][i]) + u[2] * a.m[2][i];
    for (int j = 0; j < 3; ++j) a.m[j][i] -= u[j] * s;
  }
}

void reflect_rows(hmat_t& a, const float* u) {
  for (int i = 0; i < 3; ++i) {
    const float s = dot(u, a.m[i]);
    for (int j = 0; j < 3; ++j) a.m[i][j] -= u[j] * s;
  }
}

// `m` and `q` may be the same matrix (the polar iteration passes its iterate
// as both); q is then reset to the identity before m is looked at.
void do_rank1(hmat_t& m, hmat_t& q) {
  q = identity();
  const int col = find_max_col(m);
  if (col < 0) return;
  float v1[3] = {m.m[0][col], m.m[1][col], m.m[2][col]};
  make_reflector(v1, v1);
  reflect_cols(m, v1);
  float v2[3] = {m.m[2][0], m.m[2][1], m.m[2][2]};
  make_reflector(v2, v2);
  reflect_rows(m, v2);
  if (m.m[2][2] < 0.0f) q.m[2][2] = -1.0f;
  reflect_cols(q, v1);
  reflect_rows(q, v2);
}

// `m` and `q` may be the same matrix, as in `do_rank1`.
void do_rank2(hmat_t& m, const hmat_t& madj, hmat_t& q) {
  const int col = find_max_col(madj);
  if (col < 0) {
    do_rank1(m, q);
    return;
  }
  float v1[3] = {madj.m[0][col], madj.m[1][col], madj.m[2][col]};
  make_reflector(v1, v1);
  reflect_cols(m, v1);
  float v2[3];
  cross(m.m[0], m.m[1], v2);
  make_reflector(v2, v2);
  reflect_rows(m, v2);
  const float w = m.m[0][0], x = m.m[0][1], y = m.m[1][0], z = m.m[1][1];
  float c, s, d;
  if (w * z > x * y) {
    c = z + w;
    s = y - x;
    d = static_cast<float>(std::sqrt(static_cast<double>(c * c + s * s)));
    c = c / d;
    s = s / d;
    q.m[0][0] = q.m[1][1] = c;
    q.m[0][1] = -s;
    q.m[1][0] = s;
  } else {
    c = z - w;
    s = y + x;
    d = static_cast<float>(std::sqrt(static_cast<double>(c * c + s * s)));
    c = c / d;
    s = s / d;
    q.m[0][0] = -c;
    q.m[1][1] = c;
    q.m[0][1] = q.m[1][0] = s;
  }
  q.m[0][2] = q.m[2][0] = q.m[1][2] = q.m[2][1] = 0.0f;
  q.m[2][2] = 1.0f;
  reflect_cols(q, v1);
  reflect_rows(q, v2);
}

// Polar factor Q (orthogonal) and symmetric S with L = Q S for the linear
// block L of m; returns the determinant of the last iterate before its update.
float polar_decomp(const hmat_t& m, hmat_t& q, hmat_t& s) {
  hmat_t mk{}, madj{}, ek{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mk.m[i][j] = m.m[j][i];
  float m_one = norm_one(mk), m_inf = norm_inf(mk);
  float det;
  float e_one;
  do {
    adjoint_transpose(mk, madj);
    det = dot(mk.m[0], madj.m[0]);
    if (det == 0.0f || std::isnan(det)) {
      do_rank2(mk, madj, mk);
      break;
    }
    const float madj_one = norm_one(madj), madj_inf = norm_inf(madj);
    const float ratio = (madj_one * madj_inf) / (m_one * m_inf);
    const float gamma =
        static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(ratio)) / std::fabs(static_cast<double>(det))));
    const float g1 = gamma * 0.5f;
    const float g2 = 0.5f / (gamma * det);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const float x = mk.m[i][j];
        mk.m[i][j] = g1 * x + g2 * madj.m[i][j];
        ek.m[i][j] = x - mk.m[i][j];
      }
    }
    e_one = norm_one(ek);
    m_one = norm_one(mk);
    m_inf = norm_inf(mk);
  } while (static_cast<double>(e_one) > static_cast<double>(m_one) * tolerance);
  q = hmat_t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) q.m[i][j] = mk.m[j][i];
  pad(q);
  s = hmat_t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.m[i][j] = (mk.m[i][0] * m.m[0][j] + mk.m[i][1] * m.m[1][j]) + mk.m[i][2] * m.m[2][j];
  pad(s);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) s.m[i][j] = s.m[j][i] = 0.5f * (s.m[i][j] + s.m[j][i]);
  return det;
}

// Jacobi eigen-solver for the symmetric s: columns of u are the axes of the
// returned eigenvalues.
vec_t<float, 3> spect_decomp(const hmat_t& s, hmat_t& u) {
  static constexpr int next[3] = {1, 2, 0};
  u = identity();
  double diag[3] = {s.m[0][0], s.m[1][1], s.m[2][2]};
  double off[3] = {s.m[1][2], s.m[2][0], s.m[0][1]};
  for (int sweep = 20; sweep > 0; --sweep) {
    const float sum = static_cast<float>(std::fabs(off[0]) + std::fabs(off[1]) + std::fabs(off[2]));
    if (sum == 0.0f) break;
    for (int i = 2; i >= 0; --i) {
      const int p = next[i], q = next[p];
      const double fabs_off = std::fabs(off[i]);
      const double g = 100.0 * fabs_off;
      if (!(fabs_off > 0.0)) continue;
      const double h = diag[q] - diag[p];
      const double fabs_h = std::fabs(h);
      double t;
      if (fabs_h + g == fabs_h) {
        t = off[i] / h;
      } else {
        const double theta = 0.5 * h / off[i];
        t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        if (theta < 0.0) t = -t;
      }
      const double c = 1.0 / std::sqrt(t * t + 1.0);
      const double sn = t * c;
      const double tau = sn / (c + 1.0);
      const double ta = t * off[i];
      off[i] = 0.0;
      diag[p] -= ta;
      diag[q] += ta;
      const double off_q = off[q];
      off[q] -= sn * (off[p] + tau * off[q]);
      off[p] += sn * (off_q - tau * off[p]);
      for (int j = 2; j >= 0; --j) {
        const double a = u.m[j][p], b = u.m[j][q];
        u.m[j][p] = static_cast<float>(a - sn * (b + tau * a));
        u.m[j][q] = static_cast<float>(b + sn * (a - tau * b));
      }
    }
  }
  return {static_cast<float>(diag[0]), static_cast<float>(diag[1]), static_cast<float>(diag[2])};
}

hquat_t quat_from_matrix(const hmat_t& a) {
  hquat_t r{};
  const double tr = (a.m[0][0] + a.m[1][1]) + a.m[2][2];
  if (tr >= 0.0) {
    double s = std::sqrt(tr + a.m[3][3]);
    r.w = static_cast<float>(s * 0.5);
    s = 0.5 / s;
    r.x = static_cast<float>((a.m[2][1] - a.m[1][2]) * s);
    r.y = static_cast<float>((a.m[0][2] - a.m[2][0]) * s);
    r.z = static_cast<float>((a.m[1][0] - a.m[0][1]) * s);
  } else {
    int h = 0;
    if (a.m[1][1] > a.m[0][0]) h = 1;
    if (a.m[2][2] > a.m[h][h]) h = 2;
    const int i = h, j = (i + 1) % 3, k = (j + 1) % 3;
    float* c[3] = {&r.x, &r.y, &r.z};
    double s = std::sqrt(static_cast<double>((a.m[i][i] - (a.m[j][j] + a.m[k][k])) + a.m[3][3]));
    *c[i] = static_cast<float>(s * 0.5);
    s = 0.5 / s;
    *c[j] = static_cast<float>((a.m[i][j] + a.m[j][i]) * s);
    *c[k] = static_cast<float>((a.m[k][i] + a.m[i][k]) * s);
    r.w = static_cast<float>((a.m[k][j] - a.m[j][k]) * s);
  }
  if (a.m[3][3] != 1.0f) {
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(a.m[3][3])));
    r.x *= scale;
    r.y *= scale;
    r.z *= scale;
    r.w *= scale;
  }
  return r;
}

hquat_t mul(const hquat_t& a, const hquat_t& b) {
  hquat_t r;
  r.w = ((a.w * b.w - a.x * b.x) - a.y * b.y) - a.z * b.z;
  r.x = ((a.w * b.x + a.x * b.w) + a.y * b.z) - a.z * b.y;
  r.y = ((a.w * b.y + a.y * b.w) + a.z * b.x) - a.x * b.z;
  r.z = ((a.w * b.z + a.z * b.w) + a.x * b.y) - a.y * b.x;
  return r;
}

hquat_t conj(const hquat_t& a) { return {-a.x, -a.y, -a.z, a.w}; }

// Cycles the scale factors: 0 gives (kz, kx, ky), 1 gives (ky, kz, kx).
void cycle(float* k, int direction) {
  if (direction == 0) {
    const float z = k[2];
    k[2] = k[1];
    k[1] = k[0];
    k[0] = z;
  } else {
    const float x = k[0];
    k[0] = k[1];
    k[1] = k[2];
    k[2] = x;
  }
}

// Among the rotations that map the stretch axes onto one another (and, when
// two scale factors are equal, the turns about the remaining axis), finds the
// one that brings q closest to the identity; reorders k to match and returns
// the correcting quaternion.
hquat_t snuggle(hquat_t q, float* k) {
  enum { turn_x, turn_y, turn_z, turn_none, turn_all };
  int turn;
  if (k[0] == k[1]) {
    turn = (k[0] == k[2]) ? turn_all : turn_z;
  } else if (k[0] == k[2]) {
    turn = turn_y;
  } else {
    turn = (k[1] == k[2]) ? turn_x : turn_none;
  }
  if (turn == turn_all) return conj(q);
  if (turn != turn_none) {
    static constexpr hquat_t qxtoz = {0.0f, sqrt_half_f, 0.0f, sqrt_half_f};
    static constexpr hquat_t qytoz = {sqrt_half_f, 0.0f, 0.0f, sqrt_half_f};
    static constexpr hquat_t q0001 = {0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr hquat_t q1000 = {1.0f, 0.0f, 0.0f, 0.0f};
    static constexpr hquat_t qpppp = {0.5f, 0.5f, 0.5f, 0.5f};
    static constexpr hquat_t qppmm = {0.5f, 0.5f, -0.5f, -0.5f};
    static constexpr hquat_t qpppm = {0.5f, 0.5f, 0.5f, -0.5f};
    static constexpr hquat_t qmpmm = {-0.5f, 0.5f, -0.5f, -0.5f};
    hquat_t qtoz;
    if (turn == turn_x) {
      q = mul(q, qxtoz);
      qtoz = qxtoz;
      std::swap(k[0], k[2]);
    } else if (turn == turn_y) {
      q = mul(q, qytoz);
      qtoz = qytoz;
      std::swap(k[1], k[2]);
    } else {
      qtoz = q0001;
    }
    q = conj(q);
    double mag[3];
    mag[0] = (static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w) - 0.5;
    mag[1] = static_cast<double>(q.x) * q.z - static_cast<double>(q.y) * q.w;
    mag[2] = static_cast<double>(q.y) * q.z + static_cast<double>(q.x) * q.w;
    bool neg[3];
    for (int i = 0; i < 3; ++i) {
      neg[i] = mag[i] < 0.0;
      mag[i] = std::fabs(mag[i]);
    }
    int win;
    if (mag[0] > mag[1]) {
      win = (mag[0] > mag[2]) ? 0 : 2;
    } else {
      win = (mag[1] > mag[2]) ? 1 : 2;
    }
    hquat_t p;
    if (win == 0) {
      p = neg[0] ? q1000 : q0001;
    } else if (win == 1) {
      p = neg[1] ? qppmm : qpppp;
      cycle(k, 0);
    } else {
      p = neg[2] ? qmpmm : qpppm;
      cycle(k, 1);
    }
    const hquat_t qp = mul(q, p);
    const double t = std::sqrt(mag[win] + 0.5);
    const hquat_t turn_about_z = {0.0f, 0.0f, static_cast<float>(-qp.z / t), static_cast<float>(qp.w / t)};
    p = mul(p, turn_about_z);
    return mul(qtoz, conj(p));
  }

  // Three different factors: the closest of the 24 axis rotations.
  float qa[4] = {q.x, q.y, q.z, q.w};
  bool neg[4];
  int par = 0;
  for (int i = 0; i < 4; ++i) {
    neg[i] = qa[i] < 0.0f;
    if (neg[i]) qa[i] = -qa[i];
    par ^= neg[i] ? 1 : 0;
  }
  int hi, lo;
  const int a = (qa[0] > qa[1]) ? 0 : 1;
  const int b = (qa[2] > qa[3]) ? 2 : 3;
  if (qa[a] > qa[b]) {
    hi = a;
    lo = (qa[a ^ 1] > qa[b]) ? (a ^ 1) : b;
  } else {
    hi = b;
    lo = (qa[b ^ 1] > qa[a]) ? (b ^ 1) : a;
  }
  const double all = static_cast<double>(((qa[0] + qa[1]) + qa[2]) + qa[3]) * 0.5;
  const double two = static_cast<double>(qa[hi] + qa[lo]) * sqrt_half_d;
  const double big = qa[hi];
  float pa[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (all > two && all > big) {
    for (int i = 0; i < 4; ++i) pa[i] = neg[i] ? -0.5f : 0.5f;
    cycle(k, par);
  } else if (!(all > two) && two > big) {
    pa[hi] = neg[hi] ? -sqrt_half_f : sqrt_half_f;
    pa[lo] = neg[lo] ? -sqrt_half_f : sqrt_half_f;
    const int first = lo < hi ? lo : hi, second = lo < hi ? hi : lo;
    static constexpr int swaps[4][4][2] = {
        {{0, 0}, {0, 1}, {0, 2}, {1, 2}},
        {{0, 0}, {0, 0}, {1, 2}, {2, 0}},
        {{0, 0}, {0, 0}, {0, 0}, {0, 1}},
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
    };
    std::swap(k[swaps[first][second][0]], k[swaps[first][second][1]]);
  } else {
    pa[hi] = neg[hi] ? -1.0f : 1.0f;
  }
  return conj(hquat_t{pa[0], pa[1], pa[2], pa[3]});
}

quat_t to_stored(const hquat_t& a) { return {a.w, a.x, a.y, a.z}; }

}  // namespace

void decompose_affine(const float (&m)[16], affine_parts_t& out) {
  hmat_t a;
  for (int i = 0; i < 16; ++i) a.m[i / 4][i % 4] = m[i];
  out.t = {a.m[0][3], a.m[1][3], a.m[2][3]};
  hmat_t q, s, u;
  const float det = polar_decomp(a, q, s);
  if (!(det >= 0.0f)) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q.m[i][j] = -q.m[i][j];
    out.f = -1.0f;
  } else {
    out.f = 1.0f;
  }
  out.q = to_stored(quat_from_matrix(q));
  const vec_t<float, 3> scale = spect_decomp(s, u);
  float k[3] = {scale.x, scale.y, scale.z};
  hquat_t stretch = quat_from_matrix(u);
  const hquat_t p = snuggle(stretch, k);
  stretch = mul(stretch, p);
  out.u = to_stored(stretch);
  out.k = {k[0], k[1], k[2]};
}

}  // namespace zarun
