/*
 * Evaluates curve records as cubic Bezier segments and finds the parameter nearest to a point. The
 * end rotations and the length become two offsets, `d0` and `d1`, from which the evaluators
 * rebuild the inner control points on each call. `curve_closest_param` ties this together: offsets
 * first, then the search by halving, then the tangent if asked for.
 */
#include "curve_geometry.h"

#include <cmath>

namespace zarun {
namespace {

constexpr float one_third = 0.33333334f;
constexpr zfb_vec3_t forward = {0.0f, 0.0f, -1.0f};

// The order of the factors matters: swapping a and b flips the sign of the cross-product terms.
quat_t quat_multiply(const quat_t& a, const quat_t& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
  };
}

// w0 C0 + w1 C1 + w2 C2 + w3 C3, summed in that order.
zfb_vec3_t weighted_sum(const float (&w)[4], const zfb_vec3_t& c0, const zfb_vec3_t& c1, const zfb_vec3_t& c2,
                        const zfb_vec3_t& c3) {
  // Float addition is not associative, so regrouping these sums could change the last bits of the
  // results.
  return vec3_add(vec3_add(vec3_add(vec3_scale(w[0], c0), vec3_scale(w[1], c1)), vec3_scale(w[2], c2)),
                  vec3_scale(w[3], c3));
}

}  // namespace

// A half turn about y, q = (0, 0, 1, 0) with w first, takes (0, 0, -1) to (0, 0, 1). A q that is
// not of unit length also scales the result by its squared length: (2, 0, 0, 0) gives 4v.
zfb_vec3_t quat_rotate_vector(const quat_t& q, const zfb_vec3_t& v) {
  const quat_t conjugate = {q.w, -q.x, -q.y, -q.z};
  const quat_t r = quat_multiply(quat_multiply(q, quat_t{0.0f, v.x, v.y, v.z}), conjugate);
  return {r.x, r.y, r.z};
}

void curve_end_directions(const zfb_curve_t& curve, zfb_vec3_t& d0, zfb_vec3_t& d1) {
  const float handle = curve.length * one_third;
  d0 = vec3_scale(handle, quat_rotate_vector(curve.start_rotation, forward));
  d1 = vec3_scale(handle, quat_rotate_vector(curve.end_rotation, forward));
}

zfb_vec3_t bezier_point(const zfb_vec3_t& c0, const zfb_vec3_t& d0, const zfb_vec3_t& c3, const zfb_vec3_t& d1,
                        float t) {
  const float s = 1.0f - t;
  const float w[4] = {s * s * s, 3.0f * s * s * t, 3.0f * s * t * t, t * t * t};
  // `d1` points along the direction of travel at the end, so the control point before C3 is found
  // by subtracting it.
  return weighted_sum(w, c0, vec3_add(c0, d0), vec3_sub(c3, d1), c3);
}

// The outputs must not alias the inputs: `position` is written before the control points are read
// again for the derivative.
void evaluate_curve(zfb_vec3_t& position, zfb_vec3_t& tangent, const zfb_vec3_t& c0, const zfb_vec3_t& d0,
                    const zfb_vec3_t& c3, const zfb_vec3_t& d1, float t) {
  position = bezier_point(c0, d0, c3, d1, t);
  const float(&a)[4] = curve_derivative_basis[0];
  const float(&b)[4] = curve_derivative_basis[1];
  const float(&c)[4] = curve_derivative_basis[2];
  float w[4];
  // At t = 0 the weights are -3, 3, 0, 0, giving 3 `d0`; at t = 1 they are 0, 0, -3, 3, giving 3
  // `d1`.
  for (int k = 0; k < 4; ++k) w[k] = (a[k] * t + b[k]) * t + c[k];
  const zfb_vec3_t derivative = weighted_sum(w, c0, vec3_add(c0, d0), vec3_sub(c3, d1), c3);
  const float length = std::sqrt(vec3_dot(derivative, derivative));
  tangent = {derivative.x / length, derivative.y / length, derivative.z / length};
}

float bezier_closest_param(const zfb_vec3_t& c0, const zfb_vec3_t& d0, const zfb_vec3_t& c3, const zfb_vec3_t& d1,
                           const zfb_vec3_t& target, uint32_t halvings) {
  const zfb_vec3_t origin = {0.0f, 0.0f, 0.0f};
  // `d0` and `d1` are offsets, so moving C0 to the origin leaves them unchanged.
  const zfb_vec3_t end = vec3_sub(c3, c0);
  const zfb_vec3_t goal = vec3_sub(target, c0);
  float lo = 0.0f, hi = 1.0f;
  // `at_lo` and `at_hi` stay the points at `lo` and `hi`, so each halving evaluates the curve only
  // once.
  zfb_vec3_t at_lo = origin, at_hi = end;
  for (uint32_t i = 0; i < halvings; ++i) {
    const float mid = (lo + hi) * 0.5f;
    const zfb_vec3_t at_mid = bezier_point(origin, d0, end, d1, mid);
    // Compares the interval's ends, not its middle. On an evenly run straight curve with the
    // target at 0.3, the interval goes from [0, 1] to [0, 0.5], [0.25, 0.5] and [0.25, 0.375].
    if (vec3_distance_squared(at_lo, goal) < vec3_distance_squared(at_hi, goal)) {
      hi = mid;
      at_hi = at_mid;
    } else {
      lo = mid;
      at_lo = at_mid;
    }
  }
  // With no halvings this is 0.5, whatever the target.
  return (lo + hi) * 0.5f;
}

float curve_closest_param(const zfb_curve_t& curve, const zfb_vec3_t& target, zfb_vec3_t* tangent) {
  zfb_vec3_t d0, d1;
  curve_end_directions(curve, d0, d1);
  const float t =
      curve.length == 0.0f ? 0.0f : bezier_closest_param(curve.start, d0, curve.end, d1, target, curve_closest_halvings);
  // The extra evaluation is made only for callers that want the tangent; the position it also
  // yields is dropped.
  if (tangent != nullptr) {
    zfb_vec3_t position;
    evaluate_curve(position, *tangent, curve.start, d0, curve.end, d1, t);
  }
  return t;
}

}  // namespace zarun
