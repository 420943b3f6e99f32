/*
 * A mutex guards the count; release raises it and wakes sleepers, while wait sleeps on the
 * condition variable until it can take a unit.
 */
#include "platform/semaphore.h"

namespace zarun::platform {

semaphore_t::semaphore_t(uint32_t initial, uint32_t maximum)
    : count_(initial), maximum_(maximum > count_limit ? count_limit : maximum) {
  if (count_ > maximum_) count_ = maximum_;
}

bool semaphore_t::release(uint32_t count) {
  if (count == 0) return false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Subtracting avoids overflow, as count_ never exceeds maximum_: at 3 of 5, releasing 3 fails
    // because 3 > 2.
    if (count > maximum_ - count_) return false;
    count_ += count;
  }
  if (count == 1) {
    available_.notify_one();
  } else {
    available_.notify_all();
  }
  return true;
}

void semaphore_t::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  available_.wait(hold, [this] { return count_ > 0; });
  --count_;
}

uint32_t semaphore_t::count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return count_;
}

}  // namespace zarun::platform
