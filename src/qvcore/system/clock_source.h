#pragma once
// The clocks that timers and the processor speed measurement read: the
// performance counter (monotonic, with a fixed frequency) and the processor's
// time-stamp counter. The system clock source reads the real ones; tests
// hand the timers a fake.

#include <cstdint>

namespace zarun::timer {

class clock_source_t {
 public:
  virtual ~clock_source_t() = default;
  // Ticks per second of the performance counter; false when unknown.
  virtual bool counter_frequency(uint64_t& hz) = 0;
  // The performance counter; false when it cannot be read.
  virtual bool counter_read(uint64_t& ticks) = 0;
  // The time-stamp counter of the processor the thread runs on.
  virtual uint64_t tsc_read() = 0;
  // A short pause inside a busy-wait loop.
  virtual void spin_pause() = 0;
};

// The process-wide source over the operating system's counter and RDTSC.
clock_source_t& clock_source_system();

}  // namespace zarun::timer
