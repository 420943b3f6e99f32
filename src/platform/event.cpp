#include "platform/event.h"

namespace zarun::platform {

void event_t::set() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (set_) return;
  set_ = true;
  // An auto-reset event passes one waiter; waking them all would only make the
  // others go back to sleep.
  if (manual_reset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void event_t::reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  set_ = false;
}

void event_t::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return set_; });
  if (!manual_reset_) set_ = false;
}

bool event_t::is_set() {
  std::lock_guard<std::mutex> hold(mutex_);
  return set_;
}

}  // namespace zarun::platform
