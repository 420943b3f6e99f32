#pragma once
// Thomas Wang's 32-bit integer hash. Keys that pair a 32-bit number with a
// text hash the text with MurmurHash3 seeded by this hash of the number.

#include <cstdint>

namespace zarun {

constexpr uint32_t integer_hash32(uint32_t x) {
  x += ~(x << 15);
  x ^= x >> 10;
  x += x << 3;
  x ^= x >> 6;
  x += ~(x << 11);
  x ^= x >> 16;
  return x;
}

}  // namespace zarun
