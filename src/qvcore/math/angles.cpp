/*
 * Builds a quaternion from half-angle sines and cosines, and recovers heading and pitch from a
 * direction by arctangent and arcsine, in a form the first conversion accepts.
 */
#include "qvcore/math/angles.h"

#include <cmath>

namespace zarun {
namespace {

constexpr float pi = 3.1415927f;
constexpr float half_pi = 1.5707964f;
constexpr float three_half_pi = 4.712389f;
constexpr float epsilon = 0.00001f;

}  // namespace

quat_t& euler_to_quaternion(const vec_t<float, 3>& angles, quat_t& out) {
  const float h = angles.x * 0.5f, p = angles.y * 0.5f, r = angles.z * 0.5f;
  const float sh = std::sin(h), ch = std::cos(h);
  const float sp = std::sin(p), cp = std::cos(p);
  const float sr = std::sin(r), cr = std::cos(r);
  out.w = ch * cp * cr + sh * sp * sr;
  out.x = ch * sp * cr + sh * cp * sr;
  out.y = sh * cp * cr - ch * sp * sr;
  out.z = ch * cp * sr - sh * sp * cr;
  return out;
}

void direction_to_angles(vec_t<float, 3>& out_angles, const vec_t<float, 3>& d) {
  out_angles.z = 0.0f;
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Written so that a NaN length takes this branch too.
  if (!(length >= epsilon)) {
    out_angles.x = 0.0f;
    out_angles.y = 0.0f;
    return;
  }
  float s = d.y / length;
  // Rounding can push the quotient just past 1, where asin would give NaN.
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  out_angles.y = std::asin(s);
  if (std::fabs(d.z) >= epsilon) {
    // Adding pi moves the range up from [-pi, pi] and makes -Z the forward axis: (0, 0, 1) gives
    // pi, (-1, 0, 1) gives 3*pi/4.
    out_angles.x = std::atan2(d.x, d.z) + pi;
  } else if (d.x < 0.0f) {
    out_angles.x = half_pi;
  } else if (d.x > 0.0f) {
    out_angles.x = three_half_pi;
  } else {
    out_angles.x = 0.0f;
  }
}

}  // namespace zarun
