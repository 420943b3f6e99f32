#pragma once
// The stored layouts of the unit attribute value types that are not plain
// numbers. Units hold these values inline at their attribute offsets, and
// the text and binary unit formats read and write them field by field, so
// each layout is fixed (sizes are checked below).
//
// Default construction gives the default that a new array element of the
// type receives: identity rotations, unit scales, the up plane, a negative
// radius and an inverted (empty) box; everything else is zero.

#include <cstdint>

#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"

namespace zarun {

// A fixed-point number: the raw integer holds the value times 2^fraction_bits.
template <typename T, int fraction_bits>
struct fixed_t {
  T raw;
};

// A row-major matrix of R rows and C columns.
template <typename T, int R, int C>
struct mat_t {
  T m[R][C];
};

// A world position: local x, y, local z and the 512-unit sectors of x and z.
// The world x is sector_x * 512 + x (z likewise); y is not sectored.
struct position_t {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  int16_t sector_x = 0;
  int16_t sector_z = 0;
};

struct placement_t {
  position_t position;
  quat_t rotation;
};

struct placement_scale_t {
  position_t position;
  quat_t rotation;
  float scale = 1.0f;
};

struct placement_nonuniform_t {
  position_t position;
  quat_t rotation;
  vec_t<float, 3> scale = {1.0f, 1.0f, 1.0f};
};

struct plane_t {
  vec_t<float, 3> normal = {0.0f, 1.0f, 0.0f};
  float distance = 0.0f;
};

struct sphere_t {
  vec_t<float, 3> center = {0.0f, 0.0f, 0.0f};
  float radius = -1.0f;
};

// Empty until a point is added: the minimum corner lies above the maximum.
struct aabox_t {
  vec_t<float, 3> min = {3.402823466e38f, 3.402823466e38f, 3.402823466e38f};
  vec_t<float, 3> max = {-3.402823466e38f, -3.402823466e38f, -3.402823466e38f};
};

static_assert(sizeof(fixed_t<int, 8>) == 4);
static_assert(sizeof(vec_t<fixed_t<int, 8>, 3>) == 12);
static_assert(sizeof(mat_t<float, 4, 4>) == 64);
static_assert(sizeof(quat_t) == 16);
static_assert(sizeof(position_t) == 16);
static_assert(sizeof(placement_t) == 32);
static_assert(sizeof(placement_scale_t) == 36);
static_assert(sizeof(placement_nonuniform_t) == 44);
static_assert(sizeof(plane_t) == 16);
static_assert(sizeof(sphere_t) == 16);
static_assert(sizeof(aabox_t) == 24);

}  // namespace zarun
