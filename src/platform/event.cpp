#include "platform/event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/cpu_instructions.h"

namespace zarun::platform {
namespace {

// How long a waiter of an event spins before it sleeps: enough for a small
// positional read on another processor; a longer transfer is slept through.
constexpr int64_t event_spin_ns = 5000;

int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void futex_wait(std::atomic<uint32_t>* word, uint32_t expected) {
  // Returns at once when the word no longer holds `expected`; spurious
  // returns are fine, the caller looks again.
  (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>* word, int count) {
  (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

bool spin_briefly(bool (*ready)(void* context), void* context, int64_t limit_ns) {
  // Pauses only: yielding would hand the processor to any other busy process
  // for a whole time slice, far longer than the wait itself.
  const int64_t start = monotonic_ns();
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready(context)) return true;
      spin_pause();
    }
    // The clock is read only every 32 pauses: cheap, and the limit holds
    // whatever a pause costs on this processor.
    if (monotonic_ns() - start >= limit_ns) return ready(context);
  }
}

bool event_t::try_pass(bool slept) {
  uint32_t expected = state_set;
  return state_.compare_exchange_strong(expected, slept ? state_sleepers : state_clear, std::memory_order_acquire);
}

bool event_t::set() {
  const uint32_t previous = state_.exchange(state_set, std::memory_order_acq_rel);
  if (previous != state_sleepers) return false;
  // An auto-reset event passes one waiter; waking them all would only make the
  // others go back to sleep.
  futex_wake(&state_, manual_reset_ ? INT_MAX : 1);
  return true;
}

void event_t::reset() {
  // A clear event keeps its sleepers mark.
  uint32_t expected = state_set;
  (void)state_.compare_exchange_strong(expected, state_clear, std::memory_order_acq_rel);
}

void event_t::wait(bool spin_first) {
  struct spin_context_t {
    event_t* event;
  } context{this};
  const auto passed = [](void* raw) {
    event_t* event = static_cast<spin_context_t*>(raw)->event;
    if (event->manual_reset_) return event->state_.load(std::memory_order_acquire) == state_set;
    return event->state_.load(std::memory_order_relaxed) == state_set && event->try_pass(false);
  };
  if (spin_first ? spin_briefly(passed, &context, event_spin_ns) : passed(&context)) return;
  bool slept = false;
  for (;;) {
    uint32_t state = state_.load(std::memory_order_acquire);
    if (state == state_set) {
      if (manual_reset_) return;
      if (try_pass(slept)) return;
      continue;
    }
    if (state == state_clear &&
        !state_.compare_exchange_weak(state, state_sleepers, std::memory_order_acq_rel)) {
      continue;
    }
    futex_wait(&state_, state_sleepers);
    slept = true;
  }
}

bool event_t::is_set() { return state_.load(std::memory_order_acquire) == state_set; }

}  // namespace zarun::platform
