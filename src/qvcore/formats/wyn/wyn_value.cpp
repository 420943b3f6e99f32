/*
 * Turns scanned reals, integers or text into a typed value record, choosing the type from how many
 * were written and zeroing the bytes behind the payload.
 */
#include "qvcore/formats/wyn/wyn_value.h"

#include <cstring>

namespace zarun {
namespace {

// Indexed by wyn_value_type_t, so the order must follow that enum.
constexpr uint64_t element_sizes[] = {4, 8, 12, 16, 20, 24, 256, 4, 8, 12, 64, 16, 4, 0};

void set_type(wyn_value_t& value, uint32_t type) {
  value.type = type;
  value.size = stream_type_size(type);
  // Clears what a longer earlier value may have left. The largest size, 256, is below data_size,
  // so the length cannot underflow.
  std::memset(value.data + value.size, 0, wyn_value_t::data_size - value.size);
}

}  // namespace

uint64_t stream_type_size(uint32_t type) {
  return type < sizeof element_sizes / sizeof element_sizes[0] ? element_sizes[type] : 0;
}

bool wyn_value_from_reals(wyn_value_t& value, const float* reals, uint32_t count) {
  if (count >= 1 && count <= 6) {
    set_type(value, wyn_value_float + (count - 1));
    std::memcpy(value.data, reals, count * sizeof(float));
    return true;
  }
  if (count != 16) return false;
  set_type(value, wyn_value_float4x4);
  // Real 1 goes to position 4 and real 4 to position 1, which swaps rows and columns.
  for (uint32_t k = 0; k < 16; ++k) std::memcpy(value.data + ((k % 4) * 4 + k / 4) * sizeof(float), reals + k, sizeof(float));
  return true;
}

bool wyn_value_from_integers(wyn_value_t& value, const uint32_t* integers, uint32_t count) {
  if (count < 1 || count > 3) return false;
  set_type(value, wyn_value_int + (count - 1));
  std::memcpy(value.data, integers, count * sizeof(uint32_t));
  return true;
}

void wyn_value_from_string(wyn_value_t& value, const char* text) {
  set_type(value, wyn_value_string);
  // Stopping at 255 leaves at least one zero byte as the terminator.
  const size_t length = strnlen(text, 255);
  std::memcpy(value.data, text, length);
  std::memset(value.data + length, 0, 256 - length);
}

}  // namespace zarun
