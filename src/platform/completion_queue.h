#pragma once
// A first-in first-out queue of packets (pointers) that one thread waits on:
// the stand-in for a completion port. Any thread may post; packets come out
// in the order they were posted. A null packet is a valid packet (used as a
// quit signal by its owner). Once closed, posts are refused; packets already
// queued can still be taken.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zarun::platform {

class completion_queue_t {
 public:
  completion_queue_t() = default;
  completion_queue_t(const completion_queue_t&) = delete;
  completion_queue_t& operator=(const completion_queue_t&) = delete;

  // Appends a packet and wakes the waiter. False when the queue is closed.
  // `waiter_slept`, when given, tells whether the waiter was asleep (so the
  // poster had better not spin for its answer).
  bool post(void* packet, bool* waiter_slept = nullptr);
  // Blocks without limit until a packet is queued and takes it. `spin_first`
  // spins a few microseconds before sleeping, for a poster that is known to
  // run and likely to come back quickly (the next read of a loop).
  void* wait(bool spin_first = false);
  // Takes the next packet if one is queued; false when the queue is empty.
  bool try_take(void*& packet);
  // Refuses every later post.
  void close();

 private:
  void* pop_locked();

  std::mutex mutex_;
  std::condition_variable posted_;
  // A ring of packets: `head_` indexes the oldest, `count_` are queued. It
  // doubles when full and never shrinks, so a warm queue does not allocate.
  std::vector<void*> ring_;
  uint64_t head_ = 0;
  uint64_t count_ = 0;
  std::atomic<uint64_t> queued_{0};  // `count_`, readable without the mutex
  std::atomic<bool> sleeping_{false};  // the waiter sleeps on `posted_`
  bool closed_ = false;
};

}  // namespace zarun::platform
