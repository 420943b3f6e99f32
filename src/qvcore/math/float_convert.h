#pragma once
// Float-to-integer conversions with a defined result for every input.
//
// C++ leaves the conversion of NaN or of a value outside the target range
// undefined. These helpers truncate toward zero like a cast, and give what the
// x86 truncating conversion instructions give for everything else: the
// "integer indefinite" value, the most negative integer of the target width
// (0x80000000 for 32 bits, 0x8000000000000000 for 64 bits). Outputs therefore
// stay the same on every machine and under every optimiser.

#include <cstdint>

namespace zarun {

inline constexpr int32_t float_convert_indefinite32 = INT32_MIN;
inline constexpr int64_t float_convert_indefinite64 = INT64_MIN;

// Truncates toward zero; NaN and values outside [-2^31, 2^31) give 0x80000000.
inline int32_t float_to_int32(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return float_convert_indefinite32;
  return static_cast<int32_t>(value);
}
inline int32_t double_to_int32(double value) {
  // Values in (-2^31 - 1, -2^31] truncate to -2^31 itself.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return float_convert_indefinite32;
  return static_cast<int32_t>(value);
}

// Truncates toward zero; NaN and values outside [-2^63, 2^63) give
// 0x8000000000000000.
inline int64_t float_to_int64(float value) {
  if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f)) return float_convert_indefinite64;
  return static_cast<int64_t>(value);
}
inline int64_t double_to_int64(double value) {
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return float_convert_indefinite64;
  return static_cast<int64_t>(value);
}

}  // namespace zarun
