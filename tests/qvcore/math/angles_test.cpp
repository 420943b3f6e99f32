#include "qvcore/math/angles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace zarun {
namespace {

// A few ulps of values near 1: the helpers round once per operation.
constexpr float tolerance = 4 * FLT_EPSILON;

constexpr float pi = 3.1415927f;
const float c45 = std::cos(pi / 4), s45 = std::sin(pi / 4);

TEST(EulerToQuaternion, SingleAxisRotations) {
  struct case_t {
    vec_t<float, 3> angles;
    quat_t expected;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0, 0}},
      {{pi / 2, 0, 0}, {c45, 0, s45, 0}},
      {{0, pi / 2, 0}, {c45, s45, 0, 0}},
      {{0, 0, pi / 2}, {c45, 0, 0, s45}},
      {{pi, 0, 0}, {std::cos(pi / 2), 0, 1, 0}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angles.x << " " << c.angles.y << " " << c.angles.z);
    quat_t q{0, 0, 0, 0};
    EXPECT_EQ(&euler_to_quaternion(c.angles, q), &q);
    EXPECT_NEAR(q.w, c.expected.w, tolerance);
    EXPECT_NEAR(q.x, c.expected.x, tolerance);
    EXPECT_NEAR(q.y, c.expected.y, tolerance);
    EXPECT_NEAR(q.z, c.expected.z, tolerance);
  }
}

TEST(EulerToQuaternion, ComposesHeadingThenPitchThenRoll) {
  // Qy(h) * Qx(p) * Qz(r) written out for h = p = r = pi/2: the halves make
  // every sine and cosine c45, so w = c^3 + s^3, x = c^3 + s^3, y = 0, z = 0.
  quat_t q;
  euler_to_quaternion({pi / 2, pi / 2, pi / 2}, q);
  const float k = c45 * c45 * c45 + s45 * s45 * s45;
  EXPECT_NEAR(q.w, k, tolerance);
  EXPECT_NEAR(q.x, k, tolerance);
  EXPECT_NEAR(q.y, 0.0f, tolerance);
  EXPECT_NEAR(q.z, 0.0f, tolerance);
}

TEST(DirectionToAngles, HeadingAndPitchTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_t {
    vec_t<float, 3> direction;
    float heading, pitch;
  } cases[] = {
      {{0, 0, 1}, pi, 0},
      {{0.0f, 0, -1}, 2 * pi, 0},  // atan2(+0, -1) + pi
      {{-0.0f, 0, -1}, 0, 0},      // atan2(-0, -1) + pi
      {{1, 0, 0}, 4.712389f, 0},
      {{-1, 0, 0}, 1.5707964f, 0},
      {{0, 5, 0}, 0, pi / 2},
      {{0, -5, 0}, 0, -pi / 2},
      {{0, 0, 0}, 0, 0},
      {{0, 0, 0.000001f}, 0, 0},  // shorter than 0.00001
      {{nan, 0, 1}, 0, 0},
      {{3, 0, 0.000009f}, 4.712389f, 0},  // |z| below 0.00001 takes the fixed values
      {{1, 1, 0}, 4.712389f, pi / 4},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
    vec_t<float, 3> a{-7, -7, -7};
    direction_to_angles(a, c.direction);
    EXPECT_FLOAT_EQ(a.x, c.heading);
    EXPECT_FLOAT_EQ(a.y, c.pitch);
    EXPECT_EQ(a.z, 0.0f);
  }
}

vec_t<float, 3> rotate(const quat_t& q, const vec_t<float, 3>& v) {
  // q * (0, v) * conj(q), in double to keep the check independent of the
  // single-precision code under test.
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double tx = 2 * (y * v.z - z * v.y), ty = 2 * (z * v.x - x * v.z), tz = 2 * (x * v.y - y * v.x);
  return {static_cast<float>(v.x + w * tx + (y * tz - z * ty)),
          static_cast<float>(v.y + w * ty + (z * tx - x * tz)),
          static_cast<float>(v.z + w * tz + (x * ty - y * tx))};
}

TEST(DirectionToAngles, OrientationOfTheAnglesTurnsMinusZOntoTheDirection) {
  const vec_t<float, 3> directions[] = {{0, 0, 1},   {0, 0, -1}, {1, 0, 0},   {-1, 0, 0},   {3, 4, 5},
                                        {-2, 1, -7}, {0.5f, -3, 0.25f}, {-1, -1, 1}, {10, 0.1f, -0.2f}};
  for (const vec_t<float, 3>& d : directions) {
    SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
    vec_t<float, 3> a;
    direction_to_angles(a, d);
    quat_t q;
    const vec_t<float, 3> r = rotate(euler_to_quaternion(a, q), {0, 0, -1});
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(r.x, d.x / length, 1e-6);
    EXPECT_NEAR(r.y, d.y / length, 1e-6);
    EXPECT_NEAR(r.z, d.z / length, 1e-6);
  }
}

}  // namespace
}  // namespace zarun
