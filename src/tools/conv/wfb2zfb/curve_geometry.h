#pragma once
// The geometry of a prefab curve. A curve record gives a cubic Bezier segment
// only by its ends, the rotations there and its length L; its control points
// are C0 = start, C1 = C0 + d0, C2 = C3 - d1, C3 = end, where d0 and d1 are
// the forward directions of the ends (the rotation applied to (0, 0, -1))
// scaled by L x 0.33333334 (that single-precision factor, not a division by
// 3). The parameter t runs from 0 at the start to 1 at the end; a distance
// along the curve is t x L.
//
// Everything is single precision, in the order of operations written here,
// so that the results are the same on every machine.

#include <cstdint>

#include "zfb_layout.h"

namespace zarun {

inline zfb_vec3_t vec3_add(const zfb_vec3_t& a, const zfb_vec3_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline zfb_vec3_t vec3_sub(const zfb_vec3_t& a, const zfb_vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline zfb_vec3_t vec3_scale(float s, const zfb_vec3_t& v) { return {s * v.x, s * v.y, s * v.z}; }
inline float vec3_dot(const zfb_vec3_t& a, const zfb_vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float vec3_distance_squared(const zfb_vec3_t& a, const zfb_vec3_t& b) {
  const zfb_vec3_t d = vec3_sub(a, b);
  return vec3_dot(d, d);
}

// The first-derivative basis of the cubic Bezier: the derivative weight of
// control point k at t is (a[k] t + b[k]) t + c[k], rows a, b, c.
inline constexpr float curve_derivative_basis[3][4] = {
    {-3.0f, 9.0f, -9.0f, 3.0f},
    {6.0f, -12.0f, 6.0f, 0.0f},
    {-3.0f, 3.0f, 0.0f, 0.0f},
};

// The vector part of q (0, v) q*, both products Hamilton products. The
// rotation is used as stored, without normalising.
zfb_vec3_t quat_rotate_vector(const quat_t& q, const zfb_vec3_t& v);

// d0 and d1 of a curve record (see above).
void curve_end_directions(const zfb_curve_t& curve, zfb_vec3_t& d0, zfb_vec3_t& d1);

// The point B(t) of the curve with control points C0, C0 + d0, C3 - d1, C3:
// the four Bernstein weights, each the product of its factors in order
// ((1-t)(1-t)(1-t), 3(1-t)(1-t)t, 3(1-t)tt, ttt), times their points, summed
// in order.
zfb_vec3_t bezier_point(const zfb_vec3_t& c0, const zfb_vec3_t& d0, const zfb_vec3_t& c3, const zfb_vec3_t& d1,
                        float t);

// B(t) into `position` and the derivative at t divided by its length into
// `tangent` (not a number where the derivative is zero).
void evaluate_curve(zfb_vec3_t& position, zfb_vec3_t& tangent, const zfb_vec3_t& c0, const zfb_vec3_t& d0,
                    const zfb_vec3_t& c3, const zfb_vec3_t& d1, float t);

// The parameter in [0, 1] of the curve point closest to `target`, by n
// halvings of [0, 1] towards the end whose point is strictly closer (equal
// distances move the low end), worked relative to C0; the middle of the last
// interval. It can settle on the farther of two approaches.
float bezier_closest_param(const zfb_vec3_t& c0, const zfb_vec3_t& d0, const zfb_vec3_t& c3, const zfb_vec3_t& d1,
                           const zfb_vec3_t& target, uint32_t halvings);

// The number of halvings of curve_closest_param.
inline constexpr uint32_t curve_closest_halvings = 30;

// The parameter of the record's curve point closest to `target` (30
// halvings), and the unit tangent there into `tangent` when it is given. A
// curve of length 0 has no parameter to speak of: it gives 0, and the tangent
// at 0.
float curve_closest_param(const zfb_curve_t& curve, const zfb_vec3_t& target, zfb_vec3_t* tangent = nullptr);

// The parameter of the point `distance` along the curve: distance / length,
// and 0 on a curve of length 0.
inline float curve_param_at(const zfb_curve_t& curve, float distance) {
  return curve.length == 0.0f ? 0.0f : distance / curve.length;
}

}  // namespace zarun
