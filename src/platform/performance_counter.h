#pragma once
// The high-resolution monotonic counter behind the engine's timers: the
// monotonic clock in nanoseconds, so its frequency is 1,000,000,000 Hz.

#include <cstdint>

namespace zarun::platform {

inline constexpr uint64_t performance_counter_hz = 1000000000;

// Ticks per second; true (the counter is always present).
bool performance_counter_frequency(uint64_t& hz);

// The current tick count; false only when the clock cannot be read.
bool performance_counter_read(uint64_t& ticks);

}  // namespace zarun::platform
