/*
 * Passes pointers from posting threads to one waiter through a growing ring guarded by a mutex.
 * The atomics mirror state for looks outside the lock: the waiter spins on queued_, and posters
 * read sleeping_. Packets themselves move only under the lock.
 */
#include "platform/completion_queue.h"

#include "platform/event.h"

namespace zarun::platform {

namespace {

// How long the waiter spins for the next packet: the gap between two reads
// of a loop over small files (an open, a stat and a close) fits in it.
constexpr int64_t queue_spin_ns = 10000;

}  // namespace

bool completion_queue_t::post(void* packet, bool* waiter_slept) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) return false;
    if (count_ == ring_.size()) {
      std::vector<void*> larger(ring_.empty() ? 64 : ring_.size() * 2);
      // Unwraps the ring so the oldest packet lands in slot 0: with 64 slots and head_ 60, packet
      // 5 moves from slot 1 to slot 5.
      for (uint64_t i = 0; i < count_; ++i) larger[i] = ring_[(head_ + i) % ring_.size()];
      ring_.swap(larger);
      head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = packet;
    ++count_;
    queued_.store(count_, std::memory_order_relaxed);
  }
  if (waiter_slept != nullptr) *waiter_slept = sleeping_.load(std::memory_order_relaxed);
  posted_.notify_one();
  return true;
}

// The caller holds mutex_ and has checked that count_ is not 0; an empty ring_ would make the
// modulo divide by zero.
void* completion_queue_t::pop_locked() {
  void* packet = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --count_;
  queued_.store(count_, std::memory_order_relaxed);
  return packet;
}

void* completion_queue_t::wait(bool spin_first) {
  if (spin_first) {
    (void)spin_briefly(
        [](void* queue) {
          // Relaxed suffices, since the packet is read under the mutex later.
          return static_cast<completion_queue_t*>(queue)->queued_.load(std::memory_order_relaxed) != 0;
        },
        this, queue_spin_ns);
  }
  std::unique_lock<std::mutex> hold(mutex_);
  if (count_ == 0) {
    sleeping_.store(true, std::memory_order_relaxed);
    posted_.wait(hold, [this] { return count_ != 0; });
    sleeping_.store(false, std::memory_order_relaxed);
  }
  return pop_locked();
}

bool completion_queue_t::try_take(void*& packet) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count_ == 0) return false;
  packet = pop_locked();
  return true;
}

// Wakes nobody, so a quit packet must be posted before this.
void completion_queue_t::close() {
  std::lock_guard<std::mutex> hold(mutex_);
  closed_ = true;
}

}  // namespace zarun::platform
