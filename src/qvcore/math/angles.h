#pragma once
// Conversions between angle triples and orientations, in single precision.
// Angles are radians stored as (x, y, z) = (heading about Y, pitch about X,
// roll about Z). With these conventions the orientation built from the angles
// of a direction turns the -Z axis onto that direction.

#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"

namespace zarun {

// Writes Qy(heading) * Qx(pitch) * Qz(roll) into `out` and returns it. The
// result is unit length up to rounding; it is not normalised again.
quat_t& euler_to_quaternion(const vec_t<float, 3>& angles, quat_t& out);

// Heading and pitch of a direction (need not be normalised); roll is always 0.
// The heading lies in [0, 2*pi]. A direction shorter than 0.00001 (or NaN)
// gives all zeros.
void direction_to_angles(vec_t<float, 3>& out_angles, const vec_t<float, 3>& direction);

}  // namespace zarun
