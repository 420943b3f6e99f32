#pragma once
// A counting semaphore with a maximum count, as the engine's worker classes and
// serial schedulers use it: `release` adds to the count (each unit lets one
// `wait` through), `wait` blocks until the count is above 0 and takes one.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zarun::platform {

class semaphore_t {
 public:
  static constexpr uint32_t count_limit = 2147483647u;

  // `maximum` is at most `count_limit`; `initial` at most `maximum`.
  semaphore_t(uint32_t initial, uint32_t maximum);
  semaphore_t(const semaphore_t&) = delete;
  semaphore_t& operator=(const semaphore_t&) = delete;

  // Adds `count` (at least 1). Returns false and changes nothing when the count
  // would pass the maximum.
  bool release(uint32_t count = 1);
  // Blocks without limit until the count is above 0, then takes one.
  void wait();
  // The current count; a snapshot for diagnostics.
  uint32_t count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable available_;
  uint32_t count_;
  const uint32_t maximum_;
};

}  // namespace zarun::platform
