/*
 * Boxes widen by comparisons alone, while the sphere moves its centre towards each outlying point,
 * so its result depends on the order in which points arrive.
 */
#include "qvcore/math/bounds.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace zarun {

void grow_bounding_sphere(bounding_sphere_t& sphere, const vec_t<float, 3>& point) {
  vec_t<float, 3>& c = sphere.centre;
  const float r = sphere.radius;
  const float dx = point.x - c.x;
  const float dy = point.y - c.y;
  const float dz = point.z - c.z;
  const float distance_squared = dx * dx + dy * dy + dz * dz;
  // The negated test also returns on a NaN distance, and past it d is above 0 for the divisions.
  if (!(distance_squared > r * r)) return;
  const float d = std::sqrt(distance_squared);
  // Centre x 0, radius 1 and a point at x 3 give centre (-1 + 3) / 2 = 1 and radius 2, spanning -1
  // to 3.
  c.x = ((c.x - dx / d * r) + point.x) / 2.0f;
  c.y = ((c.y - dy / d * r) + point.y) / 2.0f;
  c.z = ((c.z - dz / d * r) + point.z) / 2.0f;
  sphere.radius = (r + d) / 2.0f;
}

void stream_bounding_box(bounding_box_t& out, const void* data, uint64_t stride, uint64_t count) {
  bounding_box_t box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
  const unsigned char* at = static_cast<const unsigned char*>(data);
  for (uint64_t i = 0; i < count; ++i, at += stride) {
    float p[3];
    std::memcpy(p, at, sizeof p);
    // Minimum and maximum are tested independently because the first triple must set both; a NaN
    // coordinate fails both tests and is skipped.
    if (p[0] < box.min.x) box.min.x = p[0];
    if (p[1] < box.min.y) box.min.y = p[1];
    if (p[2] < box.min.z) box.min.z = p[2];
    if (p[0] > box.max.x) box.max.x = p[0];
    if (p[1] > box.max.y) box.max.y = p[1];
    if (p[2] > box.max.z) box.max.z = p[2];
  }
  out = box;
}

// Merging the inverted box of an empty stream leaves a finite box unchanged.
void merge_bounding_box(bounding_box_t& box, const bounding_box_t& other) {
  if (other.min.x < box.min.x) box.min.x = other.min.x;
  if (other.min.y < box.min.y) box.min.y = other.min.y;
  if (other.min.z < box.min.z) box.min.z = other.min.z;
  if (other.max.x > box.max.x) box.max.x = other.max.x;
  if (other.max.y > box.max.y) box.max.y = other.max.y;
  if (other.max.z > box.max.z) box.max.z = other.max.z;
}

}  // namespace zarun
