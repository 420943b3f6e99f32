#pragma once
// An event in the style of the engine's threading model: a flag that threads
// wait for. An auto-reset event lets exactly one waiter through per `set` and
// clears itself when it does; a manual-reset event stays set, releasing every
// waiter, until `reset`. Setting an event that is already set changes nothing.
//
// The flag is one atomic word; `set` enters the kernel only when somebody
// sleeps on it. A waiter that expects the setter to be running on another
// processor may spin a few microseconds first, so that a quick hand-over to
// another thread and back makes no system call at all.

#include <atomic>
#include <cstdint>

namespace zarun::platform {

class event_t {
 public:
  event_t(bool manual_reset, bool initially_set)
      : state_(initially_set ? state_set : state_clear), manual_reset_(manual_reset) {}
  event_t(const event_t&) = delete;
  event_t& operator=(const event_t&) = delete;

  // True when a sleeping waiter had to be woken.
  bool set();
  void reset();
  // Blocks without limit until the event is set; an auto-reset event is cleared
  // again by the waiter that it lets through. `spin_first` spins briefly
  // before sleeping: only worth it while the setter runs, since a spinning
  // waiter can keep a freshly woken setter off its processor.
  void wait(bool spin_first = false);
  // Whether the event is set, without waiting and without clearing it.
  bool is_set();

 private:
  // Clear; set; clear while a waiter may sleep on the word (a `set` must wake).
  enum : uint32_t { state_clear = 0, state_set = 1, state_sleepers = 2 };
  // An auto-reset waiter's attempt to pass a set event; `slept` keeps the
  // sleepers mark, since other waiters may still sleep.
  bool try_pass(bool slept);

  std::atomic<uint32_t> state_;
  const bool manual_reset_;
};

// Spins on `ready` for at most `limit_ns` nanoseconds; true as soon as it
// answers true. For hand-overs to another thread that usually come back
// within microseconds.
bool spin_briefly(bool (*ready)(void* context), void* context, int64_t limit_ns);

}  // namespace zarun::platform
