#pragma once
// Test support: one entry per attribute type code (the odd scalar codes; the
// array code is the next even one), except the resource ties, as an X-macro
// X(code, stored C++ type, short field name). Shared by the unit tests and the
// unit fuzz targets so that both cover the same set.

#include <cstdint>

#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun::test {

using vf2 = vec_t<float, 2>;
using vf3 = vec_t<float, 3>;
using vf4 = vec_t<float, 4>;
using fx1 = fixed_t<int, 8>;
using fx2 = vec_t<fixed_t<int, 8>, 2>;
using fx3 = vec_t<fixed_t<int, 8>, 3>;
using fx4 = vec_t<fixed_t<int, 8>, 4>;
using m44 = mat_t<float, 4, 4>;
using vi2 = vec_t<int, 2>;
using vu2 = vec_t<unsigned int, 2>;
using link_t = link_ptr_t<unit_t>;

}  // namespace zarun::test

#define ZARUN_EVERY_TYPE(X)                                                                                  \
  X(1, string_dyn_t, str) X(3, token_t, tok) X(5, float, f1) X(7, vf2, f2) X(9, vf3, f3) X(11, vf4, f4)     \
  X(13, fx1, x1) X(15, fx2, x2) X(17, fx3, x3) X(19, fx4, x4) X(21, m44, mat) X(23, quat_t, q)               \
  X(25, placement_t, pl) X(27, placement_scale_t, ps) X(29, placement_nonuniform_t, pn) X(31, plane_t, plane) \
  X(33, sphere_t, sphere) X(35, aabox_t, box) X(37, int32_t, i32) X(39, uint32_t, u32) X(41, int16_t, i16)   \
  X(43, uint16_t, u16) X(45, int32_t, i32b) X(47, uint32_t, u32b) X(49, int64_t, i64) X(51, uint64_t, u64)   \
  X(53, vi2, i2) X(55, vu2, u2) X(57, bool, b) X(59, int32_t, e) X(61, unit_ptr_t, own) X(63, link_t, lnk)   \
  X(65, link_t, opt)
