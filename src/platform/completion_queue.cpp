#include "platform/completion_queue.h"

namespace zarun::platform {

bool completion_queue_t::post(void* packet) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) return false;
    if (count_ == ring_.size()) {
      std::vector<void*> larger(ring_.empty() ? 64 : ring_.size() * 2);
      for (uint64_t i = 0; i < count_; ++i) larger[i] = ring_[(head_ + i) % ring_.size()];
      ring_.swap(larger);
      head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = packet;
    ++count_;
  }
  posted_.notify_one();
  return true;
}

void* completion_queue_t::pop_locked() {
  void* packet = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return packet;
}

void* completion_queue_t::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  posted_.wait(hold, [this] { return count_ != 0; });
  return pop_locked();
}

bool completion_queue_t::try_take(void*& packet) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count_ == 0) return false;
  packet = pop_locked();
  return true;
}

void completion_queue_t::close() {
  std::lock_guard<std::mutex> hold(mutex_);
  closed_ = true;
}

}  // namespace zarun::platform
