#pragma once
// CityHash64 as of CityHash 1.0.3. Names generated files (printed as 16
// lower-case hexadecimal digits) and keys the system device's read requests,
// so its values are part of stored data: later CityHash revisions give other
// values and must not replace it.

#include <cstdint>

namespace zarun {

// Hashes `length` bytes at `data` (null allowed when `length` is 0).
uint64_t city_hash64(const void* data, uint64_t length);

}  // namespace zarun
