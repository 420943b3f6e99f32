#pragma once
// Test support: curve records built from their geometry, and lists of them
// linked like the lanes of a prefab.

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "qvcore/collections/array.h"
#include "qvcore/math/angles.h"
#include "zfb_layout.h"

namespace zarun::test {

// The rotation that turns (0, 0, -1) onto `direction`.
inline quat_t rotation_towards(const zfb_vec3_t& direction) {
  vec_t<float, 3> angles;
  direction_to_angles(angles, direction);
  quat_t q;
  return euler_to_quaternion(angles, q);
}

// A curve from `start` to `end` whose ends point along the chord, with the
// chord's length unless one is given; no links.
inline zfb_curve_t straight_curve(const zfb_vec3_t& start, const zfb_vec3_t& end, float length = -1.0f) {
  zfb_curve_t curve;
  curve.start = start;
  curve.end = end;
  const zfb_vec3_t d = {end.x - start.x, end.y - start.y, end.z - start.z};
  curve.start_rotation = curve.end_rotation = rotation_towards(d);
  curve.length = length >= 0.0f ? length : std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  for (uint32_t k = 0; k < 4; ++k) curve.next[k] = curve.previous[k] = zfb_none;
  curve.semaphore_id = zfb_none;
  curve.nav_node = zfb_none;
  return curve;
}

// Adds the link from curve `from` to curve `to` in both lists.
inline void link_curves(array_t<zfb_curve_t>& curves, uint32_t from, uint32_t to) {
  zfb_curve_t& a = curves[from];
  zfb_curve_t& b = curves[to];
  a.next[a.next_count++] = to;
  b.previous[b.previous_count++] = from;
}

inline void set_class(zfb_curve_t& curve, uint32_t curve_class) {
  curve.flags = (curve.flags & ~0xF0000u) | (curve_class << 16);
}

// `count` single-precision additions of `step` to 0: what a walk of that many
// steps has walked.
inline float walked_after(uint32_t count, float step = 0.1f) {
  float walked = 0.0f;
  for (uint32_t i = 0; i < count; ++i) walked = walked + step;
  return walked;
}

}  // namespace zarun::test
