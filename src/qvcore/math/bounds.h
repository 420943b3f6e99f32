#pragma once
// Bounds of point sets in single precision: a growing bounding sphere and an
// axis-aligned box over a strided stream of float triples. Compiled formats
// store both, so every step rounds as written and the stored values are the
// same on every machine.

#include <cstdint>

#include "qvcore/math/vec.h"

namespace zarun {

struct bounding_sphere_t {
  vec_t<float, 3> centre{};
  float radius = 0.0f;
};

struct bounding_box_t {
  vec_t<float, 3> min{};
  vec_t<float, 3> max{};
};

// Grows `sphere` to take in `point`. A point whose squared distance from the
// centre is not greater than the squared radius changes nothing; otherwise
// the new sphere spans from the far side of the old one to the point:
// with d = |p - c|, r' = (r + d) / 2 and c' = ((c - (p - c) / d * r) + p) / 2,
// both from the old r, evaluated left to right. The caller starts a sphere
// at its first point with radius 0.
void grow_bounding_sphere(bounding_sphere_t& sphere, const vec_t<float, 3>& point);

// The box of `count` float triples, the first at `data` and each next one
// `stride` bytes further (the data need not be aligned). The minimum starts
// at FLT_MAX and the maximum at -FLT_MAX in each axis, so an empty stream
// gives that inverted box.
void stream_bounding_box(bounding_box_t& out, const void* data, uint64_t stride, uint64_t count);

// Widens `box` to cover `other` as well, axis by axis.
void merge_bounding_box(bounding_box_t& box, const bounding_box_t& other);

}  // namespace zarun
