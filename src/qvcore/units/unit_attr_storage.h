#pragma once
// The C++ type stored at an attribute's offset, by type code (the stored
// column of the attribute type table), and a visitor that turns a run-time
// code into that type. A scalar code c stores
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
#include "qvcore/units/unit_attr_types.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {

template <uint32_t code>
struct unit_attr_scalar;

#define ZARUN_UNIT_ATTR_SCALAR_TYPE(code, binary, layout, size, load, write, ...) \
  template <>                                                                    \
  struct unit_attr_scalar<code> {                                                \
    using type = __VA_ARGS__;                                                    \
  };
ZARUN_UNIT_ATTR_STORAGE_ROWS(ZARUN_UNIT_ATTR_SCALAR_TYPE)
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
#define ZARUN_UNIT_ATTR_VISIT_CASE(c, ...)           \
  case c:                                            \
    return f(std::integral_constant<uint32_t, c>{}); \
  case c + 1:                                        \
    return f(std::integral_constant<uint32_t, c + 1>{});
    ZARUN_UNIT_ATTR_STORAGE_ROWS(ZARUN_UNIT_ATTR_VISIT_CASE)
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
