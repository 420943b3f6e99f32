// Latency of the job system for trivial tasks with eight general workers:
// one submit followed by one wait, as a tool does for a single piece of work.
//
//   SubmitWait           the waiter usually finds the task still queued and
//                        runs it itself, as the job system prefers
//   SubmitWaitOnWorker   the waiter spins until a worker has finished it, which
//                        measures the hand-over to a sleeping worker and back

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "qvcore/thread/run_context.h"
#include "qvcore/thread/task.h"
#include "qvcore/thread/worker_pool.h"

namespace {

using namespace zarun;

class trivial_task_t : public thread::task_t {
 public:
  trivial_task_t() : task_t("trivial_task_t") {}
  void run() override { benchmark::DoNotOptimize(++runs); }
  uint64_t runs = 0;
};

struct pool_t {
  pool_t() {
    run_context_system_start();
    start_thread_pool(worker_strategy_explicit, 8, 0);
  }
  ~pool_t() {
    stop_thread_pool();
    run_context_system_close();
  }
};

void ensure_pool() { static pool_t pool; }

void SubmitWait(benchmark::State& state) {
  ensure_pool();
  for (auto _ : state) {
    trivial_task_t task;
    task.scheduler->submit_to_workers(task.scheduler, &task);
    task.scheduler->wait(task.scheduler, &task);
  }
}
BENCHMARK(SubmitWait);

void SubmitWaitOnWorker(benchmark::State& state) {
  ensure_pool();
  for (auto _ : state) {
    trivial_task_t task;
    task.scheduler->submit_to_workers(task.scheduler, &task);
    while (task.state.load() != thread::task_state_finished) {
    }
    task.scheduler->wait(task.scheduler, &task);
  }
}
BENCHMARK(SubmitWaitOnWorker);

}  // namespace
