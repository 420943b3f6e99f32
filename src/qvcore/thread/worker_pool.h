#pragma once
// The conversion driver's worker pool: the general workers that run the job
// queues of priorities 2 and 1, with empty I/O and real-time classes beside
// them. Started by the driver's core start-up (after the run-context system)
// and stopped by its core shut-down; no other program starts one.
//
// Tasks of priorities 0 and 3 are never taken by a worker: they run on a
// thread that waits for them.

#include <cstdint>

#include "qvcore/thread/thread.h"

namespace zarun {

enum : uint32_t { worker_strategy_per_core = 3, worker_strategy_explicit = 4 };

inline constexpr uint32_t thread_pool_max_workers = 128;

// The general worker count: the explicit count for worker_strategy_explicit,
// `core_count` (the processor cores) for worker_strategy_per_core; always at
// least 1 (with none, work that nobody waits for would never run) and at most
// 128. Any other strategy is the fatal assertion "Unknown worker strategy
// selected.".
uint32_t thread_pool_worker_count(uint32_t strategy, int32_t explicit_count, uint32_t core_count);

// Creates the three worker classes with their semaphores, starts the general
// workers "Worker_0", "Worker_1", ... on `worker_loop` and installs the process
// default scheduler (the default operations). Call once, on the main thread,
// with the run-context system open, before anything else uses the job system.
void start_thread_pool(uint32_t strategy, int32_t explicit_count, uint32_t core_count);

// Does nothing unless the pool was started. Otherwise: sets the stop flag,
// wakes every worker once, waits for each to end and closes it, frees the
// scheduler and the worker array, clears the stop flag and closes the class
// semaphores. No thread may still submit tasks.
void stop_thread_pool();

bool thread_pool_started();

// A worker: its thread and the buffer its name points into.
struct worker_record_t {
  thread::thread_t thread;
  char name[16] = {};
};

// The running pool's workers (null without one) and their number.
worker_record_t* thread_pool_workers();
uint32_t thread_pool_worker_total();

// The body of every worker; `worker_class` is its `thread::worker_class_t`.
// Takes the class's run-context kind, then sleeps on the class semaphore and,
// on each wake-up, runs one instance of the first task of the queues the class
// serves; a wake-up that finds no task ends the loop once the stop flag is set.
void worker_loop(thread::thread_t* thread, void* worker_class);

// Destroys a block of worker records made by the pool, last to first, and frees
// it; null does nothing. Neither waits for the threads nor closes them.
void delete_thread_array(worker_record_t* first);

}  // namespace zarun
