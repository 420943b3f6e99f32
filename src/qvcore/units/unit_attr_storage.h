#pragma once
// The C++ type stored at an attribute's offset, by type code, and a visitor
// that turns a run-time code into that type. A scalar code c stores
// unit_attr_scalar_t<c>; the array code c + 1 stores an array_t of it
// (declared as array_dyn_t in the classes). Resource ties (67, 68) have no
// type here: their storage belongs to the resource-tie handler.

#include <cstdint>
#include <type_traits>

#include "qvcore/collections/array.h"
#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {

template <uint32_t code>
struct unit_attr_scalar;

#define ZARUN_UNIT_ATTR_SCALARS(X)            \
  X(1, string_dyn_t)                          \
  X(3, token_t)                               \
  X(5, float)                                 \
  X(7, vec_t<float, 2>)                       \
  X(9, vec_t<float, 3>)                       \
  X(11, vec_t<float, 4>)                      \
  X(13, fixed_t<int, 8>)                      \
  X(15, vec_t<fixed_t<int, 8>, 2>)            \
  X(17, vec_t<fixed_t<int, 8>, 3>)            \
  X(19, vec_t<fixed_t<int, 8>, 4>)            \
  X(21, mat_t<float, 4, 4>)                   \
  X(23, quat_t)                               \
  X(25, placement_t)                          \
  X(27, placement_scale_t)                    \
  X(29, placement_nonuniform_t)               \
  X(31, plane_t)                              \
  X(33, sphere_t)                             \
  X(35, aabox_t)                              \
  X(37, int32_t)                              \
  X(39, uint32_t)                             \
  X(41, int16_t)                              \
  X(43, uint16_t)                             \
  X(45, int32_t)                              \
  X(47, uint32_t)                             \
  X(49, int64_t)                              \
  X(51, uint64_t)                             \
  X(53, vec_t<int, 2>)                        \
  X(55, vec_t<unsigned int, 2>)               \
  X(57, bool)                                 \
  X(59, int32_t)                              \
  X(61, unit_ptr_t)                           \
  X(63, link_ptr_t<unit_t>)                   \
  X(65, link_ptr_t<unit_t>)

#define ZARUN_UNIT_ATTR_SCALAR_TYPE(code, ...) \
  template <>                                  \
  struct unit_attr_scalar<code> {              \
    using type = __VA_ARGS__;                  \
  };
ZARUN_UNIT_ATTR_SCALARS(ZARUN_UNIT_ATTR_SCALAR_TYPE)
#undef ZARUN_UNIT_ATTR_SCALAR_TYPE

template <uint32_t code>
using unit_attr_scalar_t = typename unit_attr_scalar<code>::type;

// The stored type of any code 1 to 66.
template <uint32_t code, bool is_array = code % 2 == 0>
struct unit_attr_stored {
  using type = unit_attr_scalar_t<code>;
};
template <uint32_t code>
struct unit_attr_stored<code, true> {
  using type = array_t<unit_attr_scalar_t<code - 1u>>;
};
template <uint32_t code>
using unit_attr_stored_t = typename unit_attr_stored<code>::type;

// Plain values are copied byte for byte; their sizes are part of the formats.
static_assert(sizeof(unit_attr_scalar_t<3>) == 8 && sizeof(unit_attr_scalar_t<7>) == 8 &&
              sizeof(unit_attr_scalar_t<15>) == 8 && sizeof(unit_attr_scalar_t<53>) == 8 &&
              sizeof(unit_attr_scalar_t<55>) == 8);
static_assert(sizeof(unit_attr_scalar_t<9>) == 12 && sizeof(unit_attr_scalar_t<17>) == 12);
static_assert(sizeof(unit_attr_scalar_t<11>) == 16 && sizeof(unit_attr_scalar_t<19>) == 16);
static_assert(sizeof(unit_attr_scalar_t<57>) == 1);

// Calls f(std::integral_constant<uint32_t, code>) for a code 1 to 66 and
// returns its result; for any other code returns `other`.
template <typename R, typename F>
R unit_attr_visit(uint32_t code, R other, F&& f) {
  switch (code) {
#define ZARUN_UNIT_ATTR_VISIT_CASE(c, ...)                    \
  case c:                                                     \
    return f(std::integral_constant<uint32_t, c>{});          \
  case c + 1:                                                 \
    return f(std::integral_constant<uint32_t, c + 1>{});
    ZARUN_UNIT_ATTR_SCALARS(ZARUN_UNIT_ATTR_VISIT_CASE)
#undef ZARUN_UNIT_ATTR_VISIT_CASE
    default:
      return other;
  }
}

// The value of an attribute inside a unit (the attribute is not obsolete).
template <typename T>
T* unit_attr_value(unit_t* unit, const unit_attribute_t* attribute) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(unit) + attribute->offset);
}
template <typename T>
const T* unit_attr_value(const unit_t* unit, const unit_attribute_t* attribute) {
  return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(unit) + attribute->offset);
}

}  // namespace zarun
