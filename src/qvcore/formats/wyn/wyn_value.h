#pragma once
// Value types of item streams and attributes, and the value record the
// parser fills from one parenthesised value.

#include <cstdint>

namespace zarun {

// The code a `Format:` keyword selects, or the code of a written form.
enum wyn_value_type_t : uint32_t {
  wyn_value_float = 0,       // ( r )
  wyn_value_float2 = 1,      // ( r r )
  wyn_value_float3 = 2,      // ( r r r )
  wyn_value_float4 = 3,      // ( r r r r ); four reals are always this form
  wyn_value_float5 = 4,      // five reals
  wyn_value_float6 = 5,      // six reals
  wyn_value_string = 6,      // ( s ): 256 bytes, the text and its NUL
  wyn_value_int = 7,         // ( i )
  wyn_value_int2 = 8,        // ( i i )
  wyn_value_triangle = 9,    // ( i i i ): no keyword; triangle lists
  wyn_value_float4x4 = 10,   // sixteen reals, stored transposed
  wyn_value_quaternion = 11, // four reals, as float4
  wyn_value_reserved = 12,   // 4 bytes; selected by no keyword and written by no form
  wyn_value_none = 13,       // no type yet
};

// Bytes one element of `type` stores: 4, 8, 12, 16, 20, 24, 256, 4, 8, 12,
// 64, 16, 4 and 0 for codes 0 to 13; 0 for any other code.
uint64_t stream_type_size(uint32_t type);

// One parenthesised value as written. `data` holds `size` bytes laid out as
// the element of `type` (little-endian 32-bit values in written order, the
// 16 reals of a matrix transposed, a string's 256 bytes); the rest is zero.
struct wyn_value_t {
  static constexpr uint32_t data_size = 260;
  uint32_t type = wyn_value_none;
  unsigned char data[data_size] = {};
  uint64_t size = 0;
};

// The value of `count` reals: 1 to 6 give types 0 to 5, 16 gives type 10
// (the k-th real written lands at position (k mod 4) * 4 + (k div 4)). False,
// the value untouched, for any other count.
bool wyn_value_from_reals(wyn_value_t& value, const float* reals, uint32_t count);
// The value of 1, 2 or 3 integers (types 7, 8, 9), stored as their bit
// patterns. False, untouched, for another count.
bool wyn_value_from_integers(wyn_value_t& value, const uint32_t* integers, uint32_t count);
// The value of one string (type 6): at most 255 bytes of `text` and a NUL.
void wyn_value_from_string(wyn_value_t& value, const char* text);

}  // namespace zarun
