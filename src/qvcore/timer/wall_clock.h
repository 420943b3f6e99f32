#pragma once
// The wall clock: microseconds since the clock's first reading, advanced
// through a system timer (system_timer.h). The timer's `advance` keeps no
// lock of its own, so the clock serialises every reading with its lock and
// may be read from any thread.

#include <cstdint>
#include <mutex>

#include "qvcore/timer/system_timer.h"

namespace zarun::timer {

class wall_clock_t {
 public:
  // Over `timer`; null reads the process's system timer (system_timer()) at
  // every reading.
  explicit wall_clock_t(system_timer_t* timer = nullptr) : timer_(timer) {}
  wall_clock_t(const wall_clock_t&) = delete;
  wall_clock_t& operator=(const wall_clock_t&) = delete;

  // The microseconds the timer has counted through this clock so far (0 at
  // the first reading). Without a timer the time stands still.
  uint64_t now_us();

 private:
  system_timer_t* timer_;
  std::mutex lock_;
  uint64_t total_us_ = 0;
};

// The process's wall clock over the system timer.
wall_clock_t& wall_clock();

}  // namespace zarun::timer
