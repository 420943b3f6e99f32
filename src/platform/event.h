#pragma once
// An event in the style of the engine's threading model: a flag that threads
// wait for. An auto-reset event lets exactly one waiter through per `set` and
// clears itself when it does; a manual-reset event stays set, releasing every
// waiter, until `reset`. Setting an event that is already set changes nothing.

#include <condition_variable>
#include <mutex>

namespace zarun::platform {

class event_t {
 public:
  event_t(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {}
  event_t(const event_t&) = delete;
  event_t& operator=(const event_t&) = delete;

  void set();
  void reset();
  // Blocks without limit until the event is set; an auto-reset event is cleared
  // again by the waiter that it lets through.
  void wait();
  // Whether the event is set, without waiting and without clearing it.
  bool is_set();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manual_reset_;
  bool set_;
};

}  // namespace zarun::platform
