#include "curve_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "curve_fixtures.h"

namespace zarun {
namespace {

constexpr quat_t identity = {1, 0, 0, 0};

// The straight curve from (0, 0, 0) to (0, 0, -10), identity at both ends.
zfb_curve_t straight_ahead() {
  zfb_curve_t curve;
  curve.start = {0, 0, 0};
  curve.end = {0, 0, -10};
  curve.start_rotation = curve.end_rotation = identity;
  curve.length = 10;
  return curve;
}

void expect_vec3_near(const zfb_vec3_t& actual, const zfb_vec3_t& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(QuatRotateVector, TurnsVectorsAsTheRotationSays) {
  struct case_t {
    const char* name;
    quat_t q;
    zfb_vec3_t v;
    zfb_vec3_t expected;
  };
  const case_t cases[] = {
      {"identity", identity, {1.5f, -2.0f, 3.25f}, {1.5f, -2.0f, 3.25f}},
      {"half a turn about Y", {0, 0, 1, 0}, {0, 0, -1}, {0, 0, 1}},
      // A quarter turn about Y takes -Z to -X; the reversed one to +X.
      {"quarter turn about Y", {0.70710677f, 0, 0.70710677f, 0}, {0, 0, -1}, {-1, 0, 0}},
      {"quarter turn back about Y", {0.70710677f, 0, -0.70710677f, 0}, {0, 0, -1}, {1, 0, 0}},
      // About X, -Z turns up; a swapped product order would turn it down.
      {"quarter turn about X", {0.70710677f, 0.70710677f, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      // Not normalised: used as stored, the length scales twice.
      {"twice the identity", {2, 0, 0, 0}, {1, 2, 3}, {4, 8, 12}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    expect_vec3_near(quat_rotate_vector(c.q, c.v), c.expected, 1e-6f);
  }
}

TEST(CurveEndDirections, ControlPointsLieAtThirdsInSinglePrecision) {
  const zfb_curve_t curve = straight_ahead();
  zfb_vec3_t d0, d1;
  curve_end_directions(curve, d0, d1);
  const zfb_vec3_t c1 = vec3_add(curve.start, d0);
  const zfb_vec3_t c2 = vec3_sub(curve.end, d1);
  EXPECT_EQ(c1.z, -3.3333335f);
  EXPECT_EQ(c2.z, -6.6666665f);
  EXPECT_EQ(c1.x, 0.0f);
  EXPECT_EQ(c2.x, 0.0f);
}

TEST(EvaluateCurve, PositionAndUnitTangent) {
  struct case_t {
    const char* name;
    zfb_curve_t curve;
    float t;
    zfb_vec3_t position;
    zfb_vec3_t tangent;
  };
  const case_t cases[] = {
      {"straight, middle", straight_ahead(), 0.5f, {0, 0, -5}, {0, 0, -1}},
      {"straight, start", straight_ahead(), 0.0f, {0, 0, 0}, {0, 0, -1}},
      {"straight, end", straight_ahead(), 1.0f, {0, 0, -10}, {0, 0, -1}},
      {"straight, a quarter", straight_ahead(), 0.25f, {0, 0, -2.5f}, {0, 0, -1}},
      // A quarter circle of radius 10 from (10, 0, 0) heading -Z to
      // (0, 0, -10) heading -X; in the middle it heads halfway between.
      {"bend, middle",
       [] {
         zfb_curve_t c;
         c.start = {10, 0, 0};
         c.end = {0, 0, -10};
         c.start_rotation = identity;
         c.end_rotation = {0.70710677f, 0, 0.70710677f, 0};
         c.length = 15.707963f;
         return c;
       }(),
       0.5f,
       {6.9634948f, 0, -6.9634948f},
       {-0.70710677f, 0, -0.70710677f}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    zfb_vec3_t d0, d1, position, tangent;
    curve_end_directions(c.curve, d0, d1);
    evaluate_curve(position, tangent, c.curve.start, d0, c.curve.end, d1, c.t);
    expect_vec3_near(position, c.position, 2e-6f * 10);
    expect_vec3_near(tangent, c.tangent, 1e-6f);
  }
}

TEST(CurveClosestParam, HalvesTowardsTheCloserEnd) {
  struct case_t {
    const char* name;
    zfb_vec3_t target;
    float low, high;  // where the parameter must lie
  };
  const case_t cases[] = {
      // 3 to the side, the squared distances are 9 plus a square that single
      // precision loses below 7e-4 along the curve: within 7e-5 of 0.25 the
      // ends compare equal and the low end moves, so the search settles at
      // the top of that span (0.250061), not within 1e-6.
      {"beside the curve", {3, 0, -2.5f}, 0.25f, 0.25f + 7e-5f},
      {"on the curve", {0, 0, -2.5f}, 0.25f - 1e-6f, 0.25f + 1e-6f},
      {"beyond the end", {0, 0, -25}, 1.0f - 1e-6f, 1.0f},
      {"behind the start", {1, 0, 12}, 0.0f, 1e-6f},
      {"on the start", {0, 0, 0}, 0.0f, 1e-6f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    zfb_vec3_t tangent;
    const float t = curve_closest_param(straight_ahead(), c.target, &tangent);
    EXPECT_GE(t, c.low);
    EXPECT_LE(t, c.high);
    expect_vec3_near(tangent, {0, 0, -1}, 1e-6f);
  }
}

TEST(BezierClosestParam, EqualDistancesMoveTheLowEnd) {
  const zfb_curve_t curve = straight_ahead();
  zfb_vec3_t d0, d1;
  curve_end_directions(curve, d0, d1);
  struct case_t {
    const char* name;
    zfb_vec3_t target;
    uint32_t halvings;
    float expected;
  };
  const case_t cases[] = {
      // Both ends 5 away: the low end moves to 0.5, the result is 0.75.
      {"equidistant ends", {0, 0, -5}, 1, 0.75f},
      {"no halving", {0, 0, -1}, 0, 0.5f},
      // The start is closer every time: the result is 2^-31.
      {"on the start, 30 halvings", {0, 0, 0}, 30, 0x1p-31f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bezier_closest_param(curve.start, d0, curve.end, d1, c.target, c.halvings), c.expected);
  }
}

TEST(CurveClosestParam, ACurveOfLengthZeroGivesItsStart) {
  zfb_curve_t curve = straight_ahead();
  curve.length = 0;
  zfb_vec3_t tangent;
  EXPECT_EQ(curve_closest_param(curve, {0, 0, -8}, &tangent), 0.0f);
  EXPECT_EQ(curve_param_at(curve, 3.0f), 0.0f);
  EXPECT_EQ(curve_param_at(straight_ahead(), 3.0f), 0.3f);
}

}  // namespace
}  // namespace zarun
