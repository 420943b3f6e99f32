/*
 * Checks a scheduler that runs its tasks one at a time in the order they were submitted. The first
 * task goes on to the shared job queues and marks the scheduler busy; later ones stay in its
 * pending list until the running one finishes. Waiting for a pending task can move it ahead of the
 * others. Some tests start no workers, so that tasks run only inside a wait and the order is
 * fixed, and others start a pool to look for overlap. Each task needs its scheduler set before it
 * is submitted.
 */
#include "qvcore/thread/serial_task_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvcore/thread/worker_pool.h"
#include "thread_test_support.h"

namespace zarun {
namespace {

using test::ensure_run_context_system;
using test::eventually;
using test::function_task_t;

// Lets unique_ptr give the scheduler back through its own destroy function.
struct scheduler_deleter_t {
  void operator()(serial_task_scheduler_t* s) const { serial_task_scheduler_destroy(s); }
};
using scheduler_ptr_t = std::unique_ptr<serial_task_scheduler_t, scheduler_deleter_t>;

class SerialScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_run_context_system();
    scheduler.reset(serial_task_scheduler_create());
    ASSERT_NE(scheduler, nullptr);
  }
  // Stops the workers before the fixture's members go away, so none can still be using a task, the
  // mutex or the scheduler. It also runs after tests that never started a pool.
  void TearDown() override { stop_thread_pool(); }

  // Three tasks that append their letter to `order`.
  void make_tasks(const char* letters, uint8_t priority = 1) {
    // Makes one task for each character, so "bc" gives two.
    for (const char* l = letters; *l != '\0'; ++l) {
      // The task runs later, when `l` has moved on, so it captures a copy of the letter.
      const char letter = *l;
      tasks.push_back(std::make_unique<function_task_t>(
          [this, letter] {
            std::lock_guard<std::mutex> hold(order_mutex);
            order += letter;
          },
          priority));
      tasks.back()->scheduler = scheduler.get();
    }
  }
  std::string order_so_far() {
    std::lock_guard<std::mutex> hold(order_mutex);
    return order;
  }
  bool busy() {
    // The flag belongs to the scheduler's lock, and workers may change it while a test looks.
    srw_lock_guard_t hold(scheduler->lock);
    return scheduler->busy;
  }
  // Operations are function pointers in the base struct that take the scheduler as their first
  // argument, so tests call them the way any user of a scheduler would.
  task_scheduler_t* ops() { return scheduler.get(); }

  scheduler_ptr_t scheduler;
  std::vector<std::unique_ptr<function_task_t>> tasks;
  std::mutex order_mutex;
  std::string order;
};

TEST_F(SerialScheduler, CreatedIdleWithItsOperations) {
  EXPECT_FALSE(busy());
  EXPECT_EQ(scheduler->waited, nullptr);
  EXPECT_TRUE(scheduler->pending.empty());
  EXPECT_GE(scheduler->pending.capacity(), 16u);
  EXPECT_EQ(scheduler->semaphore.count(), 0u);
  // One function serves all three entry points, so the order holds across them.
  EXPECT_EQ(scheduler->submit_to_workers, &serial_scheduler_submit);
  EXPECT_EQ(scheduler->submit_to_io_workers, &serial_scheduler_submit);
  EXPECT_EQ(scheduler->submit_to_rt_workers, &serial_scheduler_submit);
  EXPECT_EQ(scheduler->cancel, &scheduler_cancel);
  EXPECT_EQ(scheduler->on_finished, &serial_scheduler_on_finished);
}

TEST_F(SerialScheduler, WithoutWorkersWaitingInOrderRunsEachOnTheWaitingThread) {
  ASSERT_FALSE(thread_pool_started());
  for (uint8_t priority : {uint8_t{0}, uint8_t{1}, uint8_t{3}}) {
    // The previous round's tasks have all been collected, so nothing refers to them any more.
    tasks.clear();
    order.clear();
    make_tasks("abc", priority);
    for (auto& task : tasks) ops()->submit_to_workers(ops(), task.get());
    EXPECT_TRUE(busy());
    EXPECT_EQ(tasks[0]->state.load(), uint32_t{thread::task_state_queued}) << "the first goes to the queues";
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(tasks[i]->state.load(), uint32_t{thread::task_state_idle}) << "later ones wait in the list";
      // A task in the pending list counts as submitted although its state is still idle, so the
      // state alone does not answer the question.
      EXPECT_TRUE(ops()->is_submitted(ops(), tasks[i].get()));
    }
    EXPECT_EQ(order_so_far(), "");
    for (auto& task : tasks) {
      // With no workers, this wait runs the task on the current thread. When it finishes, the next
      // pending task gets its turn, and the last one leaves the scheduler idle.
      ops()->wait(ops(), task.get());
      EXPECT_EQ(task->state.load(), uint32_t{thread::task_state_collected});
    }
    EXPECT_EQ(order_so_far(), "abc") << "priority " << int{priority};
    EXPECT_FALSE(busy());
  }
}

TEST_F(SerialScheduler, WithWorkersTasksRunOneAtATimeInOrder) {
  start_thread_pool(worker_strategy_explicit, 4, 0);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::string letters;
  for (int i = 0; i < 40; ++i) letters += static_cast<char>('A' + i % 26);
  for (char letter : letters) {
    tasks.push_back(std::make_unique<function_task_t>([&, letter] {
      // A count that was not zero before means another task of this scheduler is still inside. The
      // yield further down widens the window in which that could show.
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      {
        std::lock_guard<std::mutex> hold(order_mutex);
        order += letter;
      }
      std::this_thread::yield();
      inside.fetch_sub(1);
    }));
    tasks.back()->scheduler = scheduler.get();
    ops()->submit_to_workers(ops(), tasks.back().get());
  }
  // Lets the workers do all the running first, so the waits below only collect and cannot change
  // the order.
  ASSERT_TRUE(eventually([&] { return order_so_far().size() == letters.size(); }));
  // A task adds its letter before it has finished, so a complete string does not yet mean that the
  // scheduler is idle.
  for (auto& task : tasks) ops()->wait(ops(), task.get());
  EXPECT_EQ(order_so_far(), letters);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(busy());
}

TEST_F(SerialScheduler, WaitingForTheThirdMovesItAheadOfTheSecond) {
  start_thread_pool(worker_strategy_explicit, 2, 0);
  std::atomic<bool> first_may_finish{false};
  tasks.push_back(std::make_unique<function_task_t>([&] {
    while (!first_may_finish) std::this_thread::yield();
    std::lock_guard<std::mutex> hold(order_mutex);
    order += 'a';
  }));
  tasks.back()->scheduler = scheduler.get();
  make_tasks("bc");
  for (auto& task : tasks) ops()->submit_to_workers(ops(), task.get());

  std::thread opener([&] {
    // Let the first task finish once the main thread waits for the third.
    eventually([&] {
      // The first task is held back until the scheduler has noted the third as waited for. Its
      // finish then has to choose between "b" and "c" with the wait already known, which makes
      // "acb" the only right order.
      srw_lock_guard_t hold(scheduler->lock);
      return scheduler->waited == tasks[2].get();
    });
    first_may_finish = true;
  });
  ops()->wait(ops(), tasks[2].get());
  EXPECT_EQ(tasks[2]->state.load(), uint32_t{thread::task_state_collected});
  opener.join();
  ops()->wait(ops(), tasks[0].get());
  ops()->wait(ops(), tasks[1].get());
  EXPECT_EQ(order_so_far(), "acb");
}

TEST_F(SerialScheduler, CancelAndWaitSetsTheFlagAndRunsThePendingTask) {
  make_tasks("ab");
  for (auto& task : tasks) ops()->submit_to_workers(ops(), task.get());
  ops()->wait(ops(), tasks[0].get());
  // The task never looks at the flag, so it still runs and adds its letter.
  ops()->cancel_and_wait(ops(), tasks[1].get());
  EXPECT_EQ(tasks[1]->cancel_requested.load(), 1);
  EXPECT_EQ(order_so_far(), "ab");
}

}  // namespace
}  // namespace zarun
