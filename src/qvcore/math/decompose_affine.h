#pragma once
// Splits an affine 4x4 matrix into translation, rotation, stretch rotation,
// scale factors and the sign of the determinant.

#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"

namespace zarun {

// For a matrix of full rank the parts satisfy
//   A = T * (f I) * R(q) * R(u) * diag(k) * R(u)^T
// with T the translation by t.
struct affine_parts_t {
  vec_t<float, 3> t{};  // translation (column 3 of the matrix)
  quat_t q;             // rotation, (w, x, y, z)
  quat_t u;             // stretch rotation, (w, x, y, z)
  vec_t<float, 3> k{};  // scale factors along the stretch axes
  float f = 1.0f;       // +1, or -1 when the determinant is not at least 0
};

// `m` holds element (r, c) at position 4r + c (the stored order of FLOAT4X4
// values); the upper-left 3x3 block is the linear part. No error path: a
// degenerate matrix can give NaN components, which callers report.
void decompose_affine(const float (&m)[16], affine_parts_t& out);

}  // namespace zarun
