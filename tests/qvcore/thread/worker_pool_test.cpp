/*
 * Drives the process-wide worker pool through its default scheduler and checks the worker count
 * rule, the class layout, where and in what order tasks run, waiting, cancelling and shutdown. A
 * fixture test starts its own pool, submits tasks by address, and holds workers in a gate or
 * barrier where timing matters. Calling wait() may run a queued task on the calling thread, so
 * tests that need a worker to do the job poll the task's state or its effect first. Tasks live in
 * the test's frame or in its vectors, so they are waited for before those go away.
 */
#include "qvcore/thread/worker_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/semaphore.h"
#include "qvcore/thread/task.h"
#include "thread_test_support.h"

namespace zarun {
namespace {

using test::ensure_run_context_system;
using test::eventually;
using test::function_task_t;

// The explicit strategy ignores the core count and the per-core strategy ignores the explicit
// count: per core with 5 and 8 cores gives 8. Both results are then held to 1..128, so 200 becomes
// 128, while -1 or 0 cores becomes 1.
TEST(WorkerCount, ClampedToOneToOneHundredTwentyEight) {
  struct case_t {
    uint32_t strategy;
    int32_t explicit_count;
    uint32_t cores;
    uint32_t workers;
  } cases[] = {
      {worker_strategy_explicit, 3, 8, 3},     {worker_strategy_explicit, 200, 8, 128},
      {worker_strategy_explicit, 128, 8, 128}, {worker_strategy_explicit, 0, 8, 1},
      {worker_strategy_explicit, -1, 8, 1},    {worker_strategy_explicit, INT32_MIN, 8, 1},
      {worker_strategy_per_core, -1, 8, 8},    {worker_strategy_per_core, 5, 8, 8},
      {worker_strategy_per_core, -1, 0, 1},    {worker_strategy_per_core, -1, 500, 128},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(thread_pool_worker_count(c.strategy, c.explicit_count, c.cores), c.workers)
        << c.strategy << " " << c.explicit_count << " " << c.cores;
  }
}

TEST(WorkerCountDeathTest, UnknownStrategyIsFatal) {
  // The threadsafe style runs the test again in a new process instead of just forking this one,
  // which may hold threads of other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(thread_pool_worker_count(2, 4, 8), "Unknown worker strategy selected\\.");
}

// Each test starts its own pool and stops it again.
class WorkerPool : public ::testing::Test {
 protected:
  void SetUp() override { ensure_run_context_system(); }
  // Runs after a failed ASSERT too, so a pool does not leak into the next test. After
  // StopJoinsEveryWorker it stops a pool that is already stopped, which must be harmless.
  void TearDown() override { stop_thread_pool(); }
  void start(int32_t workers) { start_thread_pool(worker_strategy_explicit, workers, 0); }
  task_scheduler_t* scheduler() { return task_scheduler_process_default(); }
  platform::semaphore_t* general_semaphore() {
    return thread::worker_classes()[thread::worker_class_general].semaphore;
  }
};

// A task that keeps a worker busy until it is opened.
struct gate_task_t : function_task_t {
  // The body captures this and reads `open` only when the task runs, well after construction.
  // Whoever submits a gate must set `open` before waiting for it, or the wait does not end.
  std::atomic<bool> open{false};
  gate_task_t() : function_task_t([this] { while (!open) std::this_thread::yield(); }, 2) {}
};

TEST_F(WorkerPool, StartFillsTheClassesAndInstallsTheDefaultScheduler) {
  start(3);
  EXPECT_TRUE(thread_pool_started());
  const thread::worker_class_t* classes = thread::worker_classes();
  struct expected_t {
    uint32_t count, highest, lowest, kind;
  } expected[] = {{3, 2, 1, 2}, {0, 0, 0, 3}, {0, 3, 3, 4}};
  // Class 0 gets the three workers and serves priorities 2 down to 1. Classes 1 and 2 get no
  // workers, yet they still have a semaphore and their own priority, 0 and 3.
  for (uint32_t c = 0; c < thread::worker_class_count; ++c) {
    EXPECT_NE(classes[c].semaphore, nullptr) << c;
    EXPECT_EQ(classes[c].worker_count, expected[c].count) << c;
    EXPECT_EQ(classes[c].highest_priority, expected[c].highest) << c;
    EXPECT_EQ(classes[c].lowest_priority, expected[c].lowest) << c;
    EXPECT_EQ(classes[c].context_kind, expected[c].kind) << c;
  }
  ASSERT_NE(scheduler(), nullptr);
  EXPECT_EQ(scheduler()->submit_to_workers, &submit_to_workers);
  EXPECT_EQ(scheduler()->wait, &scheduler_wait);
  function_task_t task([] {});
  EXPECT_EQ(task.scheduler, scheduler()) << "new tasks take the process default scheduler";
  EXPECT_EQ(thread_pool_worker_total(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(thread_pool_workers()[i].thread.name), "Worker_" + std::to_string(i));
    EXPECT_EQ(thread_pool_workers()[i].thread.processor, nullptr) << "an explicit count chooses no processor";
  }
}

TEST_F(WorkerPool, ZeroWorkersStillGivesOneWorkerThatRunsWorkNobodyWaitsFor) {
  start(0);
  ASSERT_EQ(thread_pool_worker_total(), 1u);
  std::atomic<bool> ran{false};
  function_task_t task([&] { ran = true; });
  scheduler()->submit_to_workers(scheduler(), &task);
  // Polls the state instead of calling wait(), because wait() could run the task on this thread
  // and hide a missing worker.
  EXPECT_TRUE(eventually([&] { return task.state.load() == thread::task_state_finished; }));
  EXPECT_TRUE(ran.load());
  scheduler()->wait(scheduler(), &task);
}

TEST_F(WorkerPool, StopJoinsEveryWorker) {
  constexpr int workers = 4;
  start(workers);
  // Static because a local class cannot use the automatic variables around it. It is set to 0
  // separately, since a static keeps its value if the test is repeated in one process.
  static std::atomic<int> ended;
  ended = 0;
  struct on_exit_t {
    ~on_exit_t() { ended.fetch_add(1); }
  };
  std::mutex mutex;
  std::set<std::string> record_names;
  std::set<std::string> system_names;
  std::set<uint32_t> kinds;
  std::barrier<> all_busy(workers);
  std::vector<std::unique_ptr<function_task_t>> tasks;
  for (int i = 0; i < workers; ++i) {
    tasks.push_back(std::make_unique<function_task_t>([&] {
      // Built when a worker first gets here and destroyed when that thread exits, so `ended`
      // counts threads that are really gone, not tasks that are done.
      thread_local on_exit_t marker;
      (void)&marker;
      run_context_t* context = run_context_current();
      char name[32] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      {
        // The lock must be released before the barrier. A worker holding it there would keep the
        // others from arriving, and none would get past.
        std::lock_guard<std::mutex> hold(mutex);
        record_names.insert(context->owner != nullptr ? context->owner->name : "?");
        system_names.insert(name);
        kinds.insert(context->kind);
      }
      all_busy.arrive_and_wait();  // every worker runs exactly one of these
    }));
    scheduler()->submit_to_workers(scheduler(), tasks.back().get());
  }
  // No wait() until the workers have finished: the test thread could take one of the four tasks,
  // and a worker's name would then be missing from the sets.
  ASSERT_TRUE(eventually([&] {
    for (auto& task : tasks)
      if (task->state.load() != thread::task_state_finished) return false;
    return true;
  }));
  for (auto& task : tasks) scheduler()->wait(scheduler(), task.get());

  const std::set<std::string> expected_names = {"Worker_0", "Worker_1", "Worker_2", "Worker_3"};
  EXPECT_EQ(record_names, expected_names);
  EXPECT_EQ(system_names, expected_names);
  EXPECT_EQ(kinds, std::set<uint32_t>{run_context_kind_worker});

  stop_thread_pool();
  EXPECT_EQ(ended.load(), workers) << "every worker thread has ended when stop returns";
  EXPECT_FALSE(thread_pool_started());
  EXPECT_EQ(thread_pool_workers(), nullptr);
  EXPECT_EQ(task_scheduler_process_default(), nullptr);
  for (uint32_t c = 0; c < thread::worker_class_count; ++c) EXPECT_EQ(thread::worker_classes()[c].semaphore, nullptr);
  stop_thread_pool();  // a second stop does nothing
}

// The gate holds the only worker while a(1), b(2), c(1) and d(2) are queued. Once it opens, the
// priority 2 tasks go first in submission order, then those of priority 1, which gives "bdac".
TEST_F(WorkerPool, WorkersServePriorityTwoBeforeOneInSubmissionOrder) {
  start(1);
  gate_task_t gate;
  scheduler()->submit_to_workers(scheduler(), &gate);
  ASSERT_TRUE(eventually([&] { return gate.state.load() == thread::task_state_running; }));

  std::mutex mutex;
  std::string order;
  std::vector<std::unique_ptr<function_task_t>> tasks;
  const std::pair<char, uint8_t> submitted[] = {{'a', 1}, {'b', 2}, {'c', 1}, {'d', 2}};
  for (auto [letter, priority] : submitted) {
    tasks.push_back(std::make_unique<function_task_t>(
        [&, letter = letter] {
          std::lock_guard<std::mutex> hold(mutex);
          order += letter;
        },
        priority));
    scheduler()->submit_to_workers(scheduler(), tasks.back().get());
  }
  gate.open = true;
  // Waiting for a task here could run it on this thread and upset the order, so the test watches
  // the string grow instead.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(mutex);
    return order.size() == 4;
  }));
  EXPECT_EQ(order, "bdac");
  scheduler()->wait(scheduler(), &gate);
  // The fourth letter is added inside the last body, which may still be returning. These waits let
  // it end before the mutex, the string and the tasks are destroyed.
  for (auto& task : tasks) scheduler()->wait(scheduler(), task.get());
}

TEST_F(WorkerPool, PrioritiesZeroAndThreeRunOnlyOnAWaitingThread) {
  start(2);
  std::thread::id ran_on[3];
  function_task_t io_task([&] { ran_on[0] = std::this_thread::get_id(); }, 0);
  function_task_t rt_task([&] { ran_on[1] = std::this_thread::get_id(); }, 3);
  function_task_t misrouted([&] { ran_on[2] = std::this_thread::get_id(); }, 0);
  scheduler()->submit_to_io_workers(scheduler(), &io_task);
  scheduler()->submit_to_rt_workers(scheduler(), &rt_task);
  scheduler()->submit_to_workers(scheduler(), &misrouted);  // wakes general workers, who never look at queue 0
  // Gives the workers time to make a wrong pick. A slow machine can hide such a pick but cannot
  // make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (function_task_t* task : {&io_task, &rt_task, &misrouted}) {
    EXPECT_EQ(task->state.load(), uint32_t{thread::task_state_queued});
    // The task is still queued, so wait() runs it right here. That is why the recorded ids must
    // equal this thread's.
    scheduler()->wait(scheduler(), task);
  }
  for (const std::thread::id& id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(WorkerPool, ThreePendingInstancesReleaseTheSemaphoreTwiceAndFinishingDropsTheRest) {
  start(1);
  gate_task_t gate;  // keeps the only worker away from the semaphore
  scheduler()->submit_to_workers(scheduler(), &gate);
  ASSERT_TRUE(eventually([&] { return gate.state.load() == thread::task_state_running; }));
  // The worker has used up the gate's release, so the count read after the next submit comes from
  // that submit alone.
  ASSERT_EQ(general_semaphore()->count(), 0u);

  std::atomic<int> runs{0};
  std::thread::id ran_on;
  function_task_t task([&] {
    ran_on = std::this_thread::get_id();
    runs.fetch_add(1);
  });
  task.pending_instances = 3;
  scheduler()->submit_to_workers(scheduler(), &task);
  // Two releases plus the waiter are enough for three instances. The figure is stable because the
  // only worker sits in the gate.
  EXPECT_EQ(general_semaphore()->count(), 2u);

  // The waiter takes one instance, leaving two pending. Finishing drops those two, so
  // pending_instances goes from 3 to 0 with a single run.
  scheduler()->wait(scheduler(), &task);
  EXPECT_EQ(runs.load(), 1) << "the waiter ran one instance; the two not started were dropped";
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(task.pending_instances, 0);

  gate.open = true;
  scheduler()->wait(scheduler(), &gate);
  // The two releases outlive the dropped instances. The freed worker has to take both and find an
  // empty queue, which happens some time after the gate ends, hence the polling.
  EXPECT_TRUE(eventually([&] { return general_semaphore()->count() == 0; }));
  EXPECT_EQ(runs.load(), 1) << "the worker's wake-ups find nothing left";
}

TEST_F(WorkerPool, InstancesRunSideBySideOnWorkersAndTheWaiter) {
  start(2);
  // Two workers make up only two of the three arrivals, so the waiting thread has to run an
  // instance itself. If it just slept, the test would hang here.
  std::barrier<> all_three(3);
  std::atomic<int> runs{0};
  function_task_t task([&] {
    all_three.arrive_and_wait();  // nobody finishes before all three have started
    runs.fetch_add(1);
  });
  task.pending_instances = 3;
  scheduler()->submit_to_workers(scheduler(), &task);
  scheduler()->wait(scheduler(), &task);
  EXPECT_EQ(runs.load(), 3);
  EXPECT_EQ(task.running_instances, 0);
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_collected});
}

TEST_F(WorkerPool, WaitForATaskRunningOnAWorkerSleepsUntilItFinishes) {
  start(1);
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  function_task_t task([&] {
    while (!release) std::this_thread::yield();
    finished = true;
  });
  scheduler()->submit_to_workers(scheduler(), &task);
  // Makes sure that a worker owns the task. Otherwise wait() could take it from the queue and run
  // it here, and the sleeping path would go untested.
  ASSERT_TRUE(eventually([&] { return task.state.load() == thread::task_state_running; }));
  // The test thread is blocked in wait(), so another thread has to release the task. The 20 ms
  // delay makes it likely that the wait has begun by then.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  scheduler()->wait(scheduler(), &task);
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_collected});
  releaser.join();
}

TEST_F(WorkerPool, CancelAndWaitEndsATaskThatWatchesTheFlag) {
  start(2);
  // The body refers to its own task, which is fine because it runs only after construction. It
  // ends through the cancel flag alone, so a cancel_and_wait that did not set the flag would hang.
  function_task_t task([&] {
    while (task.cancel_requested.load() == 0) std::this_thread::yield();
  });
  scheduler()->submit_to_workers(scheduler(), &task);
  ASSERT_TRUE(eventually([&] { return task.state.load() == thread::task_state_running; }));
  scheduler()->cancel_and_wait(scheduler(), &task);
  EXPECT_EQ(task.state.load(), uint32_t{thread::task_state_collected});
}

// Eight threads submit and wait for 10,000 tasks each while eight workers run
// them: every task runs exactly once and every wait returns.
TEST_F(WorkerPool, StressEightThreadsTenThousandTasksEach) {
  start(8);
  constexpr int threads = 8;
  constexpr int tasks_per_thread = 10000;
  constexpr int batch = 50;
  std::atomic<int> total{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < threads; ++t) {
    submitters.emplace_back([&, t] {
      (void)get_or_create_run_context();
      std::vector<std::unique_ptr<function_task_t>> tasks;
      std::vector<int> runs(batch);
      // 10,000 tasks in batches of 50 make 200 rounds per thread.
      for (int done = 0; done < tasks_per_thread; done += batch) {
        // Destroys the previous batch, which is allowed because the round before waited for its
        // tasks.
        tasks.clear();
        for (int i = 0; i < batch; ++i) {
          runs[i] = 0;
          // The priority alternates between 1 and 2, and the thread number shifts the pattern:
          // thread 0 starts with 1, thread 1 with 2. Both queues are thus in use throughout.
          tasks.push_back(std::make_unique<function_task_t>(
              [&runs, &total, i] {
                // A plain int on purpose of the check below: it is written by whichever thread
                // runs the task and read after wait(), which has to order the two. A second run
                // would show up as 2.
                ++runs[i];
                total.fetch_add(1, std::memory_order_relaxed);
              },
              static_cast<uint8_t>(1 + (i + t) % 2)));
          task_scheduler_t* s = tasks.back()->scheduler;
          s->submit_to_workers(s, tasks.back().get());
        }
        for (auto& task : tasks) task->scheduler->wait(task->scheduler, task.get());
        for (int i = 0; i < batch; ++i)
          if (runs[i] != 1) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : submitters) t.join();
  // 8 * 10,000 = 80,000. Relaxed additions suffice, since the joins come before this read.
  EXPECT_EQ(total.load(), threads * tasks_per_thread);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zarun
