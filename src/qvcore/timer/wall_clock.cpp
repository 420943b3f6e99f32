/*
 * Adds up a timer's advances into a running total; another caller advancing the same timer takes
 * its share away from that total.
 */
#include "qvcore/timer/wall_clock.h"

namespace zarun::timer {

uint64_t wall_clock_t::now_us() {
  std::lock_guard<std::mutex> guard(lock_);
  system_timer_t* timer = timer_ != nullptr ? timer_ : system_timer();
  if (timer != nullptr) {
    uint64_t elapsed = 0;
    total_us_ += timer->advance(elapsed);
  }
  return total_us_;
}

wall_clock_t& wall_clock() {
  static wall_clock_t clock;
  return clock;
}

}  // namespace zarun::timer
