/*
 * Checks the life of a task under the default scheduler operations: idle, queued, running,
 * finished and collected. No worker pool is started, so a submitted task stays in its queue until
 * some thread waits for it and runs it there, which makes every step observable. The queues are
 * shared by the process and guarded by the job lock, so tests look into them only under that lock.
 * Tasks live in the tests' own frames, and each submitted one is waited for before it goes away.
 */
#include "qvcore/thread/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qvcore/thread/worker_pool.h"
#include "support/message_capture.h"
#include "thread_test_support.h"

namespace zarun {
namespace {

using test::default_operations;
using test::ensure_run_context_system;
using test::eventually;
using test::function_task_t;

// Without a worker pool nothing runs until a thread waits.
class TaskWithoutWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_run_context_system();
    // Workers left over from elsewhere would take the tasks themselves and upset every check on
    // states and queues.
    ASSERT_FALSE(thread_pool_started());
    scheduler = default_operations();
  }
  task_scheduler_t* scheduler = nullptr;
};

TEST_F(TaskWithoutWorkers, NewTaskDefaults) {
  function_task_t task([] {});
  EXPECT_EQ(task.scheduler, nullptr) << "no pool, no process default scheduler";
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_idle});
  EXPECT_EQ(task.priority, 1);
  EXPECT_EQ(task.pending_instances, 1);
  EXPECT_EQ(task.running_instances, 0);
  EXPECT_EQ(task.cancel_requested.load(), 0);
  EXPECT_EQ(task.queue_next, nullptr);
  EXPECT_EQ(task.queue_prev, nullptr);
  EXPECT_STREQ(task.name, "function_task_t");
}

TEST_F(TaskWithoutWorkers, SubmittedTaskRunsOnTheWaitingThread) {
  std::thread::id ran_on;
  thread::task_t* current_inside = nullptr;
  int runs = 0;
  function_task_t task([&] {
    ran_on = std::this_thread::get_id();
    current_inside = run_context_current()->current_task.load();
    ++runs;
  });
  task.scheduler = scheduler;
  EXPECT_FALSE(scheduler->is_submitted(scheduler, &task));
  scheduler->submit_to_workers(scheduler, &task);
  EXPECT_TRUE(scheduler->is_submitted(scheduler, &task));
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_queued});
  // Time for a task to start by mistake if anything other than a wait could run it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs, 0);

  scheduler->wait(scheduler, &task);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // While a task runs, the thread's context names it as the current one.
  EXPECT_EQ(current_inside, &task);
  EXPECT_EQ(run_context_current()->current_task.load(), nullptr) << "restored after the run";
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_collected});
  EXPECT_EQ(task.queue_next, nullptr);
}

TEST_F(TaskWithoutWorkers, SecondSubmitOfATaskIsIgnored) {
  int runs = 0;
  function_task_t task([&] { ++runs; });
  task.scheduler = scheduler;
  scheduler->submit_to_workers(scheduler, &task);
  scheduler->submit_to_workers(scheduler, &task);
  {
    // The block ends before the wait below, which needs this lock to take the task from its queue;
    // the mutex is not recursive, so holding on to it would block the thread for good.
    std::lock_guard<std::mutex> hold(job_lock());
    thread::task_t* first = job_queue_first(1, 1);
    ASSERT_EQ(first, &task);
    // A second insertion would show up as another entry behind the first.
    EXPECT_EQ(first->queue_next, nullptr) << "queued once";
  }
  wait_task(&task);
  EXPECT_EQ(runs, 1);
}

TEST_F(TaskWithoutWorkers, QueuesAreFirstInFirstOutPerPriorityAndScannedFromTheHighest) {
  std::vector<std::unique_ptr<function_task_t>> tasks;
  const uint8_t priorities[] = {1, 2, 0, 1, 3, 2};
  for (uint8_t p : priorities) {
    tasks.push_back(std::make_unique<function_task_t>([] {}, p));
    tasks.back()->scheduler = scheduler;
    scheduler->submit_to_workers(scheduler, tasks.back().get());
  }
  struct case_t {
    uint32_t highest, lowest;
    size_t expected;  // index into tasks, or SIZE_MAX for none
  } cases[] = {
      {2, 1, 1},  // general workers: priority 2 before 1
      {1, 1, 0},  {0, 0, 2}, {3, 3, 4}, {3, 0, 4},
  };
  {
    std::lock_guard<std::mutex> hold(job_lock());
    for (const case_t& c : cases) {
      // By index, priority 2 holds tasks 1 and 5, and priority 1 holds tasks 0 and 3. A scan from
      // 2 down to 1 therefore gives task 1, although task 0 was submitted earlier, and a scan from
      // 3 down to 0 gives task 4.
      EXPECT_EQ(job_queue_first(c.highest, c.lowest), tasks[c.expected].get()) << c.highest << ".." << c.lowest;
    }
    EXPECT_EQ(tasks[1]->queue_next, tasks[5].get());
    EXPECT_EQ(tasks[0]->queue_next, tasks[3].get());
  }
  // Running them all takes them out of the shared queues before the vector destroys them.
  for (auto& task : tasks) wait_task(task.get());
  std::lock_guard<std::mutex> hold(job_lock());
  EXPECT_EQ(job_queue_first(3, 0), nullptr);
}

TEST_F(TaskWithoutWorkers, WaitRunsOneOfSeveralInstancesAndDropsTheRest) {
  int runs = 0;
  function_task_t task([&] { ++runs; });
  task.scheduler = scheduler;
  // Asks for three runs of the same task. The wait performs one on this thread and drops the two
  // that have not started, so it does not depend on other threads turning up.
  task.pending_instances = 3;
  scheduler->submit_to_workers(scheduler, &task);
  scheduler->wait(scheduler, &task);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(task.pending_instances, 0);
  EXPECT_EQ(task.running_instances, 0);
  std::lock_guard<std::mutex> hold(job_lock());
  EXPECT_EQ(job_queue_first(1, 1), nullptr) << "the dropped instances left the queue";
}

TEST_F(TaskWithoutWorkers, CancelOnlySetsTheFlag) {
  int runs = 0;
  uint8_t flag_seen = 0;
  function_task_t ignoring([&] { ++runs; });
  // The task refers to itself by reference, which works because the body is not run until the task
  // has been fully built.
  function_task_t checking([&] { flag_seen = checking.cancel_requested.load(); });
  for (function_task_t* task : {&ignoring, &checking}) {
    task->scheduler = scheduler;
    scheduler->submit_to_workers(scheduler, task);
  }
  scheduler->cancel(scheduler, &ignoring);
  EXPECT_EQ(ignoring.cancel_requested.load(), 1);
  // Cancelling does not take the task out of its queue.
  EXPECT_EQ(ignoring.state.load(), uint32_t{thread::task_state_queued});
  scheduler->wait(scheduler, &ignoring);
  EXPECT_EQ(runs, 1) << "a task that ignores the flag runs to the end";

  scheduler->cancel_and_wait(scheduler, &checking);
  // The flag is set before the task runs, so a task that checks it can tell it was cancelled.
  EXPECT_EQ(flag_seen, 1);
  EXPECT_EQ(checking.state.load(), uint32_t{thread::task_state_collected});
}

TEST_F(TaskWithoutWorkers, WaitOnAFinishedTaskDoesNotTakeTheJobLock) {
  function_task_t task([] {});
  task.scheduler = scheduler;
  scheduler->submit_to_workers(scheduler, &task);
  wait_task(&task);
  // The wait above has already collected the task, so the state is set back by hand to what a
  // worker would leave behind.
  task.state.store(thread::task_state_finished);  // finished, not yet collected

  std::atomic<bool> returned{false};
  // Held by this thread for the whole wait. If the waiter needed the lock even for a finished
  // task, it would hang and the time limit below would expire.
  std::unique_lock<std::mutex> hold(job_lock());
  std::thread waiter([&] {
    wait_task(&task);
    returned = true;
  });
  EXPECT_TRUE(eventually([&] { return returned.load(); }, std::chrono::milliseconds(2000)));
  // Released before the join, so that even a waiter stuck on the lock can finish and the test
  // fails instead of hanging.
  hold.unlock();
  waiter.join();
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_collected});
}

TEST_F(TaskWithoutWorkers, AlienThreadGetsAContextAndAWarning) {
  test::message_capture_t capture;
  function_task_t task([] {});
  task.scheduler = scheduler;
  scheduler->submit_to_workers(scheduler, &task);
  uint32_t kind = 0;
  std::thread alien([&] {
    scheduler->wait(scheduler, &task);
    // Read on the alien thread itself, since the slot belongs to the thread and its record is
    // cleared once the thread ends.
    kind = run_context_current() != nullptr ? run_context_current()->kind : 0;
  });
  alien.join();
  EXPECT_EQ(kind, uint32_t{run_context_kind_foreign});
  // One wait by an unprepared thread gives exactly one warning.
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0],
            (test::captured_message_t{msg_level_warning,
                                      "[thread] Detected an alien thread with missing run context priming."}));
}

TEST_F(TaskWithoutWorkers, OnFinishedRunsAfterEachInstanceWhileStillRunning) {
  // The hook is a plain function pointer, so its lambda cannot capture; statics are how it hands
  // its findings back. They are reset below because they outlive a single run of the test.
  static uint32_t state_in_on_finished;
  static int calls;
  state_in_on_finished = 0;
  calls = 0;
  // Changing a copy leaves the shared operations as they are for other tests.
  task_scheduler_t own = *scheduler;
  own.on_finished = [](task_scheduler_t*, thread::task_t* task) {
    state_in_on_finished = task->state.load();
    ++calls;
  };
  function_task_t task([] {});
  task.scheduler = &own;
  own.submit_to_workers(&own, &task);
  own.wait(&own, &task);
  EXPECT_EQ(calls, 1);
  // The hook comes before the state moves on to finished, so a thread that sees the task finished
  // knows the hook has been called.
  EXPECT_EQ(state_in_on_finished, uint32_t{thread::task_state_running});
}

}  // namespace
}  // namespace zarun
