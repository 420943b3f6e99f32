#pragma once
// Attribute type codes of the binary unit format. Odd codes are scalars, the
// even code after each is an array of it (a u32 count, then the elements).
// Codes 1 to 52 equal the in-memory unit_attr_type_t codes; from 53 on the
// order differs (the in-memory code is given beside each).

#include <cstdint>

namespace zarun {

enum binary_unit_attr_type_t : uint32_t {
  binary_attr_end = 0,
  binary_attr_string = 1,
  binary_attr_token = 3,
  binary_attr_float = 5,
  binary_attr_float2 = 7,
  binary_attr_float3 = 9,
  binary_attr_float4 = 11,
  binary_attr_fixed = 13,
  binary_attr_fixed2 = 15,
  binary_attr_fixed3 = 17,
  binary_attr_fixed4 = 19,
  binary_attr_mat44 = 21,
  binary_attr_quat = 23,
  binary_attr_placement = 25,
  binary_attr_placement_scale = 27,
  binary_attr_placement_nonuniform = 29,
  binary_attr_plane = 31,
  binary_attr_sphere = 33,
  binary_attr_aabox = 35,
  binary_attr_int32 = 37,
  binary_attr_uint32 = 39,
  binary_attr_int16 = 41,
  binary_attr_uint16 = 43,
  binary_attr_int32_alt = 45,
  binary_attr_uint32_alt = 47,
  binary_attr_int64 = 49,
  binary_attr_uint64 = 51,
  binary_attr_bool = 53,           // in memory 57
  binary_attr_enum = 55,           // 59; names in the class definition
  binary_attr_owner = 57,          // 61; a unit name
  binary_attr_link = 59,           // 63; a unit name
  binary_attr_link_nullable = 61,  // 65; element type 59
  binary_attr_resource_tie = 63,   // 67; a string
  binary_attr_int2 = 65,           // 53
  binary_attr_uint2 = 67,          // 55
};
inline constexpr uint32_t binary_attr_type_last = 68;

// The element type of a code: 0 for 0, the odd code of its pair for 1 to 58
// and 63 to 68, and 59 for 59 to 62 (both link kinds share one element
// type). A code above 68 is a fatal assertion.
uint32_t binary_attribute_type_element_type(uint32_t type);

// Whether the code is an array: even and 2 to 68.
inline bool binary_attribute_type_is_array(uint32_t type) { return type >= 2 && type <= 68 && type % 2 == 0; }

}  // namespace zarun
