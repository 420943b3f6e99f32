#pragma once
// The attribute type table: one row per scalar attribute type code, holding
// everything the unit code does differently by type. A new attribute type is
// one row here (and, for a new kind of value, its value loader and value
// writer). The array code of a row is its code + 1 and shares the row.
//
// Columns:
//   code      the scalar unit_attr_type_t code
//   binary    its scalar code in the binary unit format
//   layout    how one element lies in a binary stream (unit_attr_binary_layout_t)
//   size      the bytes of one element there: for the position layouts in
//             versions 2 and 3 (version 1 stores 4 fewer); for the string and
//             name layouts the fewest it can take
//   load      the value loader (a unit_load_state_t member)
//   write     the value writer of the text saver (unit_save.cpp)
//   stored    the C++ type held at the attribute's offset (the last column,
//             as it may hold commas)
//
// The storage rows are those of the values units hold themselves; resource
// ties (67, 68) are stored by the resource-tie handler and come last.
//
// Consumers expand the table with an X macro taking the columns in order and
// pick the ones they need: the storage types (unit_attr_storage.h), the value
// loaders (unit_load_values.cpp), the value writers (unit_save.cpp) and the
// binary layouts (unit_attr_binary_layout below).

#include <cstdint>

#include "qvcore/units/unit_structs.h"

namespace zarun {

// One column of the table by type code, which a consumer fills by expanding
// the rows into `by_code[code]`.
template <typename T>
struct unit_attr_column_t {
  T by_code[unit_attr_type_last + 1] = {};
  // The entry of a scalar code or of its array code; the empty value for 0
  // and for codes above the last.
  constexpr T of(uint32_t type) const {
    if (type == unit_attr_end || type > unit_attr_type_last) return T{};
    return by_code[type % 2 == 0 ? type - 1 : type];
  }
};

enum unit_attr_binary_layout_t : uint8_t {
  binary_layout_none = 0,  // no row for the code
  binary_layout_plain,     // bytes copied field by field
  binary_layout_signed,    // a little-endian integer, sign-extended
  binary_layout_unsigned,  // a little-endian integer, zero-extended
  binary_layout_position,  // a position, then plain fields
  binary_layout_string,    // a u32 length and the bytes
  binary_layout_name,      // a unit name: a u8 count and tokens, or a local id
};

// clang-format off
#define ZARUN_UNIT_ATTR_STORAGE_ROWS(X)                                                                              \
  X(1,  1,  string,   4,  load_string,            write_text,                  string_dyn_t)                         \
  X(3,  3,  plain,    8,  load_token,             write_text,                  token_t)                              \
  X(5,  5,  plain,    4,  load_float_vector<1>,   write_float_vector<1>,       float)                                \
  X(7,  7,  plain,    8,  load_float_vector<2>,   write_float_vector<2>,       vec_t<float, 2>)                      \
  X(9,  9,  plain,    12, load_float_vector<3>,   write_float_vector<3>,       vec_t<float, 3>)                      \
  X(11, 11, plain,    16, load_float_vector<4>,   write_float_vector<4>,       vec_t<float, 4>)                      \
  X(13, 13, plain,    4,  load_fixed_vector<1>,   write_fixed_vector<1>,       fixed_t<int, 8>)                      \
  X(15, 15, plain,    8,  load_fixed_vector<2>,   write_fixed_vector<2>,       vec_t<fixed_t<int, 8>, 2>)            \
  X(17, 17, plain,    12, load_fixed_vector<3>,   write_fixed_vector<3>,       vec_t<fixed_t<int, 8>, 3>)            \
  X(19, 19, plain,    16, load_fixed_vector<4>,   write_fixed_vector<4>,       vec_t<fixed_t<int, 8>, 4>)            \
  X(21, 21, plain,    64, load_matrix,            write_matrix,                mat_t<float, 4, 4>)                   \
  X(23, 23, plain,    16, load_quaternion,        write_quaternion,            quat_t)                               \
  X(25, 25, position, 32, load_placement,         write_placement,             placement_t)                          \
  X(27, 27, position, 36, load_placement,         write_placement_scale,       placement_scale_t)                    \
  X(29, 29, position, 44, load_placement,         write_placement_nonuniform,  placement_nonuniform_t)               \
  X(31, 31, plain,    16, load_shape,             write_plane,                 plane_t)                              \
  X(33, 33, plain,    16, load_shape,             write_sphere,                sphere_t)                             \
  X(35, 35, plain,    24, load_shape,             write_box,                   aabox_t)                              \
  X(37, 37, signed,   4,  load_signed<int32_t>,   write_integer<int32_t>,      int32_t)                              \
  X(39, 39, unsigned, 4,  load_unsigned<uint32_t>, write_integer<uint32_t>,    uint32_t)                             \
  X(41, 41, signed,   2,  load_signed<int16_t>,   write_integer<int16_t>,      int16_t)                              \
  X(43, 43, unsigned, 2,  load_unsigned<uint16_t>, write_integer<uint16_t>,    uint16_t)                             \
  X(45, 45, signed,   4,  load_signed<int32_t>,   write_integer<int32_t>,      int32_t)                              \
  X(47, 47, unsigned, 4,  load_unsigned<uint32_t>, write_integer<uint32_t>,    uint32_t)                             \
  X(49, 49, signed,   8,  load_signed<int64_t>,   write_integer<int64_t>,      int64_t)                              \
  X(51, 51, unsigned, 8,  load_unsigned<uint64_t>, write_integer<uint64_t>,    uint64_t)                             \
  X(53, 65, plain,    8,  load_int2,              write_pair<int>,             vec_t<int, 2>)                        \
  X(55, 67, plain,    8,  load_uint2,             write_pair<unsigned int>,    vec_t<unsigned int, 2>)               \
  X(57, 53, unsigned, 1,  load_bool,              write_bool,                  bool)                                 \
  X(59, 55, signed,   4,  load_enum,              write_enum,                  int32_t)                              \
  X(61, 57, name,     1,  load_pointer,           write_pointer,               unit_ptr_t)                           \
  X(63, 59, name,     1,  load_pointer,           write_pointer,               link_ptr_t<unit_t>)                   \
  X(65, 61, name,     1,  load_pointer,           write_pointer,               link_ptr_t<unit_t>)

#define ZARUN_UNIT_ATTR_TYPE_ROWS(X)                                                                                 \
  ZARUN_UNIT_ATTR_STORAGE_ROWS(X)                                                                                    \
  X(67, 63, string,   4,  load_resource_tie,      write_resource_tie,          void)
// clang-format on

// The binary layout and size of a binary element type (an odd binary code);
// binary_layout_none and 0 for a code without a row. A position layout's
// size is given for the stream's version.
struct unit_attr_binary_element_t {
  unit_attr_binary_layout_t layout;
  uint32_t size;
};
unit_attr_binary_element_t unit_attr_binary_element(uint32_t binary_element_type, uint32_t version);

}  // namespace zarun
