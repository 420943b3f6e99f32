/*
 * Folds the monotonic clock's seconds and nanoseconds into one count: 2 s and 5 ns give
 * 2,000,000,005 ticks. A failed read leaves `ticks` unchanged.
 */
#include "platform/performance_counter.h"

#include <ctime>

namespace zarun::platform {

bool performance_counter_frequency(uint64_t& hz) {
  hz = performance_counter_hz;
  return true;
}

bool performance_counter_read(uint64_t& ticks) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  ticks = static_cast<uint64_t>(now.tv_sec) * performance_counter_hz + static_cast<uint64_t>(now.tv_nsec);
  return true;
}

}  // namespace zarun::platform
