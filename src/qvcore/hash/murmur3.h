#pragma once
// MurmurHash3, x86 32-bit form: the hash behind every key of the engine's
// hashed tables. Text keys are hashed with seed 0 over their bytes without the
// terminating zero.

#include <cstdint>

namespace zarun {

// Hashes `length` bytes at `data`. `hash` holds the seed on entry and the hash
// on return. `data` may be null when `length` is 0. Never fails.
void murmur3_32(uint32_t& hash, const void* data, uint64_t length);

}  // namespace zarun
