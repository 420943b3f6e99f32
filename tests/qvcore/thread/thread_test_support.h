#pragma once
// Shared helpers of the threading tests.

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "qvcore/thread/run_context.h"
#include "qvcore/thread/task.h"

namespace zarun::test {

// Opens the run-context system once per test process, on the thread that runs
// the tests (which then holds the main context).
inline void ensure_run_context_system() {
  static const bool started = (run_context_system_start(), true);
  (void)started;
}

// Polls `condition` until it holds or `limit` passes; its last answer.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A task whose run operation is a callable.
class function_task_t : public thread::task_t {
 public:
  explicit function_task_t(std::function<void()> body, uint8_t task_priority = 1)
      : task_t("function_task_t"), body_(std::move(body)) {
    priority = task_priority;
  }
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

// The process default scheduler when a pool runs, else a record with the
// default operations.
inline task_scheduler_t* default_operations() {
  static task_scheduler_t record = [] {
    task_scheduler_t r{};
    task_scheduler_init_default(&r);
    return r;
  }();
  task_scheduler_t* installed = task_scheduler_process_default();
  return installed != nullptr ? installed : &record;
}

}  // namespace zarun::test
