/*
 * Decomposes affine matrices into translation, rotation, stretch axes, scale factors and sign, and
 * checks the parts in two ways. Fixed matrices are expanded to 16 floats, decomposed and compared
 * part by part with the values listed beside them, under a tolerance that each case picks. A
 * second test takes two of those cases by index and compares their scale factors exactly, so the
 * order of the table matters. The random test lists no expected parts: it multiplies them back
 * together in double precision and compares the product with the input.
 */
#include "qvcore/math/decompose_affine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace zarun {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Three top rows of the matrix (linear block and translation column); the
// bottom row is (0, 0, 0, 1).
struct rows_t {
  float r[3][4];
};

// The layout is row-major, so the translation column lands in m[3], m[7] and m[11]. All 16
// elements are written, which lets callers pass an uninitialised array or reuse one.
void to_matrix(const rows_t& rows, float (&m)[16]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[4 * i + j] = rows.r[i][j];
  m[12] = m[13] = m[14] = 0.0f;
  m[15] = 1.0f;
}

// Expected results as (w, x, y, z) quaternions. A component is compared
// within `abs_tol`, or, when that is 0, within six significant digits (an
// expected 0 must then be exactly 0, whatever its sign; NaN expects NaN).
struct case_t {
  const char* name;
  rows_t a;
  // q and u are listed w first, the order in which the test copies them out. k holds the factors
  // along the axes given by u, and f is a sign, 1 or -1.
  float t[3], q[4], u[4], k[3], f;
  float abs_tol;
};

void expect_component(const char* what, float actual, float expected, float abs_tol) {
  SCOPED_TRACE(what);
  // NaN has to be sorted out first: it compares false with everything, so it would fall through to
  // an EXPECT_NEAR that even a NaN result cannot pass.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (abs_tol > 0.0f) {
    EXPECT_NEAR(actual, expected, abs_tol);
  } else if (expected == 0.0f) {
    // A relative tolerance would shrink to nothing here, so zero has a branch of its own; -0.0f
    // compares equal to 0.0f and passes.
    EXPECT_EQ(actual, 0.0f);
  } else {
    // Rounding a literal to six digits costs at most 5e-6 of its value, the worst case being a
    // leading 1, so 6e-6 leaves a little room. For 0.707107 the margin is about 4.2e-6.
    EXPECT_NEAR(actual, expected, 6e-6 * std::fabs(expected));
  }
}

// Entries 6 and 11 are also read by index in RoundingOfTheScaleFactors, so new cases belong after
// those two. The sign can be followed in "mirror in x": q is a half turn about x, which is diag(1,
// -1, -1), and f = -1 turns that into diag(-1, 1, 1).
const case_t cases[] = {
    {"identity", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, {0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}, 1, 1e-6f},
    {"uniform scale 2, translation",
     {{{2, 0, 0, 3}, {0, 2, 0, 4}, {0, 0, 2, 5}}},
     {3, 4, 5},
     {1, 0, 0, 0},
     {1, 0, 0, 0},
     {2, 2, 2},
     1,
     1e-6f},
    {"mirror in x", {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, {0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}, -1, 1e-6f},
    {"quarter turn about z",
     {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}},
     {0, 0, 0},
     {0.7071068f, 0, 0, 0.7071068f},
     {1, 0, 0, 0},
     {1, 1, 1},
     1,
     1e-6f},
    // Rank 2: the rank-2 path swaps x and y as a reflection and keeps f = +1.
    {"rank 2 swap",
     {{{0, 3, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}}},
     {0, 0, 0},
     {0.7071068f, 0, 0, 0},
     {1, 0, 0, 0},
     {2, 3, 0},
     1,
     1e-6f},
    // Rank 0: the cofactors vanish too, the rank-1 path leaves Q = I.
    {"zero block", {{{0, 0, 0, 7}, {0, 0, 0, 8}, {0, 0, 0, 9}}}, {7, 8, 9}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, 1, 1e-6f},
    // Worked examples that fix the rounding of every step.
    {"rotation, unequal unit factors",
     {{{-0.6f, 0, 0.8f, 1}, {0.64f, -0.6f, 0.48f, -2}, {0.48f, 0.8f, 0.36f, 3}}},
     {1, -2, 3},
     {0.2f, 0.4f, 0.4f, 0.8f},
     {0.923724f, -0.00767996f, -0.0886703f, -0.372577f},
     {0.99999994f, 1, 1.0000001f},
     1,
     0},
    {"stretch then quarter turn",
     {{{0, -2.36f, 0.48f, 0}, {1, 0, 0, 0}, {0, -0.48f, 2.64f, 0}}},
     {0, 0, 0},
     {0.707107f, 1.25607e-15f, -1.25607e-15f, 0.707107f},
     {0.948683f, 0.316228f, 0, 0},
     {1, 2, 3},
     1,
     0},
    {"candidate two",
     {{{0.5f, 0, 0.5f, 0}, {0, 2, -1, 0}, {-0.5f, 0, 0, 0}}},
     {0, 0, 0},
     {0.837985f, 0.174003f, 0.509729f, -0.0876436f},
     {0.942584f, -0.230189f, -0.23158f, 0.0701336f},
     {0.783884f, 2.24834f, 0.283698f},
     1,
     0},
    {"mirror x-y, scale 3",
     {{{0, 3, 0, 1}, {3, 0, 0, 2}, {0, 0, 3, 3}}},
     {1, 2, 3},
     {0, 0.707107f, -0.707107f, 0},
     {1, 0, 0, 0},
     {3, 3, 3},
     -1,
     0},
    {"candidate all",
     {{{-1, 0, 0, 0}, {0, 1, 0.5f, 0}, {0.5f, 0, 1, 0}}},
     {0, 0, 0},
     {0.122927f, 0.984322f, 0.0298014f, -0.122927f},
     {0.875283f, -0.304019f, 0.20812f, -0.313272f},
     {1.06244f, 0.681664f, 1.38078f},
     -1,
     0},
    {"turn about z",
     {{{1.5f, 1, 2.5f, 0}, {-0.5f, 1, 1.5f, 0}, {-1, -2, -1, 0}}},
     {0, 0, 0},
     {0.719109f, -0.5317f, 0.395877f, -0.208468f},
     {0.933483f, -0.298391f, 0.198927f, 0},
     {1.2247448f, 1.2247448f, 3.9999998f},
     1,
     0},
    {"turn about x, reflection",
     {{{2, 0, 0.5f, 0}, {0, 0.5f, -2, 0}, {-0.5f, -2, 0, 0}}},
     {0, 0, 0},
     {-0.0775016f, 0, 0.665163f, 0.742665f},
     {0.888074f, -2.98023e-08f, 0.325058f, -0.325058f},
     {1.5f, 2.29129f, 2.29129f},
     -1,
     0},
    {"rank 2, reflection branch",
     {{{1, 2, 3, 10}, {4, 5, 6, 20}, {7, 8, 9, 30}}},
     {10, 20, 30},
     {0.707107f, 4.21468e-08f, 8.42937e-08f, 4.21468e-08f},
     {0.902531f, -0.271629f, 0.306081f, 0.134049f},
     {1.06837f, 7.94728e-08f, 16.8481f},
     1,
     0},
    {"rank 1",
     {{{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 3, 0, 0}}},
     {0, 0, 0},
     {1, 0, 0, 0},
     {0.884238f, -0.366263f, 0.110896f, -0.267726f},
     {3.40982e-16f, -1.80278f, 1.80278f},
     1,
     0},
    // A NaN determinant takes the rank-2 path and counts as negative.
    {"NaN element",
     {{{1, 0, 0, 0}, {0, nan_f, 0, 0}, {0, 0, 1, 0}}},
     {0, 0, 0},
     {nan_f, nan_f, nan_f, nan_f},
     {1, 0, 0, 0},
     {nan_f, nan_f, nan_f},
     -1,
     0},
};

TEST(DecomposeAffine, KnownMatrices) {
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    float m[16];
    to_matrix(c.a, m);
    affine_parts_t p;
    decompose_affine(m, p);
    const float t[3] = {p.t.x, p.t.y, p.t.z};
    // The fields are copied into arrays in the order of the table, w first, so that one loop can
    // compare them by index.
    const float q[4] = {p.q.w, p.q.x, p.q.y, p.q.z};
    const float u[4] = {p.u.w, p.u.x, p.u.y, p.u.z};
    const float k[3] = {p.k.x, p.k.y, p.k.z};
    for (int i = 0; i < 3; ++i) expect_component("t", t[i], c.t[i], c.abs_tol);
    for (int i = 0; i < 4; ++i) expect_component("q", q[i], c.q[i], c.abs_tol);
    for (int i = 0; i < 4; ++i) expect_component("u", u[i], c.u[i], c.abs_tol);
    for (int i = 0; i < 3; ++i) expect_component("k", k[i], c.k[i], c.abs_tol);
    // The sign is compared exactly even in cases with a tolerance, because no rounding enters into
    // it.
    EXPECT_EQ(p.f, c.f);
  }
}

// The unequal unit factors above must come out bit for bit: they decide
// which branch of the axis adjustment runs.
TEST(DecomposeAffine, RoundingOfTheScaleFactors) {
  float m[16];
  to_matrix(cases[6].a, m);
  affine_parts_t p;
  decompose_affine(m, p);
  // These are 1 and its nearest float neighbours below and above. The relative tolerance of the
  // table test is far wider than those gaps and would accept 1 for all three.
  EXPECT_EQ(p.k.x, 0.99999994f);
  EXPECT_EQ(p.k.y, 1.0f);
  EXPECT_EQ(p.k.z, 1.0000001f);
  to_matrix(cases[11].a, m);
  decompose_affine(m, p);
  // Here only equality counts, down to the last bit; the table test already checks the value,
  // about 1.2247448, within its tolerance.
  EXPECT_EQ(p.k.x, p.k.y);
}

using mat3_t = double[3][3];

// The usual matrix of a unit quaternion, for column vectors; the formula holds only at length 1.
// With w = z = 0.7071 and x = y = 0 it gives r[0][1] = -1 and r[1][0] = 1, the quarter turn about
// z from the table.
void rotation_of(const quat_t& q, mat3_t& r) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  r[0][0] = 1 - 2 * (y * y + z * z);
  r[0][1] = 2 * (x * y - w * z);
  r[0][2] = 2 * (x * z + w * y);
  r[1][0] = 2 * (x * y + w * z);
  r[1][1] = 1 - 2 * (x * x + z * z);
  r[1][2] = 2 * (y * z - w * x);
  r[2][0] = 2 * (x * z - w * y);
  r[2][1] = 2 * (y * z + w * x);
  r[2][2] = 1 - 2 * (x * x + y * y);
}

// Rotation times positive scale plus translation: recomposing the parts
// (T R f U K U^T) gives the matrix back.
TEST(DecomposeAffine, RecomposesRandomRotationScaleTranslation) {
  // A fixed seed repeats the same matrices on each run with the same standard library, so the
  // number in a failure report identifies its matrix.
  std::mt19937 rng(12345);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Drawing the logarithm evenly makes shrinking as frequent as stretching, since 0.05 is 1 / 20.
  std::uniform_real_distribution<double> log_scale(std::log(0.05), std::log(20.0));
  std::uniform_real_distribution<double> shift(-100.0, 100.0);
  int failures = 0;
  for (int n = 0; n < 4000 && failures < 5; ++n) {
    quat_t rq;
    // Four independent normal values scaled to length 1 favour no direction, so the rotations are
    // spread evenly.
    double qw = normal(rng), qx = normal(rng), qy = normal(rng), qz = normal(rng);
    const double len = std::sqrt(qw * qw + qx * qx + qy * qy + qz * qz);
    rq.w = static_cast<float>(qw / len);
    rq.x = static_cast<float>(qx / len);
    rq.y = static_cast<float>(qy / len);
    rq.z = static_cast<float>(qz / len);
    mat3_t r;
    rotation_of(rq, r);
    const double s[3] = {std::exp(log_scale(rng)), std::exp(log_scale(rng)), std::exp(log_scale(rng))};
    float m[16] = {};
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Column j is multiplied by s[j], which makes the block R S: the scale acts first, the
        // rotation after it.
        m[4 * i + j] = static_cast<float>(r[i][j] * s[j]);
        largest = std::fmax(largest, std::fabs(m[4 * i + j]));
      }
      m[4 * i + 3] = static_cast<float>(shift(rng));
    }
    m[15] = 1.0f;
    affine_parts_t p;
    decompose_affine(m, p);
    mat3_t rr, uu;
    rotation_of(p.q, rr);
    rotation_of(p.u, uu);
    const double k[3] = {p.k.x, p.k.y, p.k.z};
    // A rotation times positive factors has a positive determinant, so f must be 1. The
    // translation takes part in no arithmetic and has to come back bit for bit.
    bool ok = p.f == 1.0f && p.t.x == m[3] && p.t.y == m[7] && p.t.z == m[11];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double stretch_row[3];
        for (int c = 0; c < 3; ++c) {
          stretch_row[c] = 0.0;
          // Builds column j of U K U^T, the symmetric stretch, one element per c.
          for (int a = 0; a < 3; ++a) stretch_row[c] += uu[c][a] * k[a] * uu[j][a];
        }
        double v = 0.0;
        for (int c = 0; c < 3; ++c) v += rr[i][c] * p.f * stretch_row[c];
        // The error is measured against the largest element of the linear block, because small
        // elements inherit rounding from large ones. With a largest element of 20 the limit is
        // 0.002.
        if (std::fabs(v - m[4 * i + j]) > 1e-4 * largest) ok = false;
      }
    }
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "matrix " << n << " does not recompose";
    }
  }
}

}  // namespace
}  // namespace zarun
