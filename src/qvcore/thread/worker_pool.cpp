#include "qvcore/thread/worker_pool.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "platform/semaphore.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/task.h"

namespace zarun {

namespace {

constexpr const char* source = "qvcore/thread/worker_pool";

bool g_started = false;
std::atomic<bool> g_stop{false};
worker_record_t* g_workers = nullptr;
task_scheduler_t* g_scheduler = nullptr;

// The record block keeps its count just in front of the first record.
constexpr size_t block_header =
    (sizeof(uint64_t) + alignof(worker_record_t) - 1) / alignof(worker_record_t) * alignof(worker_record_t);

uint64_t& block_count(worker_record_t* first) {
  return *reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(first) - sizeof(uint64_t));
}

worker_record_t* new_thread_array(uint32_t count) {
  char* block = static_cast<char*>(::operator new(block_header + sizeof(worker_record_t) * count, std::nothrow));
  if (block == nullptr) return nullptr;
  worker_record_t* first = reinterpret_cast<worker_record_t*>(block + block_header);
  block_count(first) = count;
  for (uint32_t i = 0; i < count; ++i) new (first + i) worker_record_t;
  return first;
}

// The ideal processor of general worker `index`. The processor table plugs in
// here: with worker_strategy_per_core, the first record whose thread field is
// 0 and whose core field is C - 1 - index (C = records with thread field 0),
// else the first record; none with an explicit count. Ideal processors are
// hints that never pin, so until then no worker asks for one.
const cpu_t* worker_processor(uint32_t, uint32_t) { return nullptr; }

}  // namespace

uint32_t thread_pool_worker_count(uint32_t strategy, int32_t explicit_count, uint32_t core_count) {
  int64_t count = 0;
  if (strategy == worker_strategy_explicit) {
    count = explicit_count;
  } else if (strategy == worker_strategy_per_core) {
    count = core_count;
  } else {
    ZARUN_FATAL(source, "Unknown worker strategy selected.");
  }
  if (count < 1) count = 1;
  if (count > thread_pool_max_workers) count = thread_pool_max_workers;
  return static_cast<uint32_t>(count);
}

void start_thread_pool(uint32_t strategy, int32_t explicit_count, uint32_t core_count) {
  const uint32_t general = thread_pool_worker_count(strategy, explicit_count, core_count);
  g_started = true;

  struct class_setup_t {
    uint32_t count, highest, lowest, kind;
    const char* name_prefix;
  };
  const class_setup_t setups[thread::worker_class_count] = {
      {general, 2, 1, run_context_kind_worker, "Worker_"},
      {0, 0, 0, run_context_kind_io_worker, "IO_Worker_"},
      {0, 3, 3, run_context_kind_rt_worker, "RT_Worker_"},
  };
  thread::worker_class_t* classes = thread::worker_classes();
  uint32_t total = 0;
  for (uint32_t c = 0; c < thread::worker_class_count; ++c) {
    classes[c].semaphore = new platform::semaphore_t(0, platform::semaphore_t::count_limit);
    classes[c].worker_count = setups[c].count;
    classes[c].highest_priority = setups[c].highest;
    classes[c].lowest_priority = setups[c].lowest;
    classes[c].context_kind = setups[c].kind;
    total += setups[c].count;
  }

  delete_thread_array(g_workers);
  g_workers = new_thread_array(total);
  if (g_workers == nullptr) ZARUN_FATAL(source, "[thread] Failed to create thread.");

  worker_record_t* worker = g_workers;
  for (uint32_t c = 0; c < thread::worker_class_count; ++c) {
    for (uint32_t k = 0; k < setups[c].count; ++k, ++worker) {
      // "Worker_%u", "IO_Worker_%u", "RT_Worker_%u" with the index in the class.
      std::snprintf(worker->name, sizeof worker->name, "%s%u", setups[c].name_prefix, k);
      worker->thread.name = worker->name;
      if (c == thread::worker_class_general) worker->thread.processor = worker_processor(strategy, k);
      worker->thread.start(worker_loop, &classes[c]);
    }
  }
  // The main thread would prefer the first processor of the table; the hint
  // never pins, so there is nothing to ask for until the table plugs in.

  g_scheduler = new task_scheduler_t;
  task_scheduler_init_default(g_scheduler);
  task_scheduler_set_process_default(g_scheduler);
}

void stop_thread_pool() {
  if (!g_started) return;
  g_started = false;
  g_stop.store(true);
  thread::worker_class_t* classes = thread::worker_classes();
  for (uint32_t c = 0; c < thread::worker_class_count; ++c) {
    if (classes[c].worker_count > 0 && classes[c].semaphore != nullptr) {
      (void)classes[c].semaphore->release(classes[c].worker_count);
    }
  }
  if (g_workers != nullptr) {
    const uint64_t count = block_count(g_workers);
    for (uint64_t i = 0; i < count; ++i) g_workers[i].thread.join();
  }
  task_scheduler_set_process_default(nullptr);
  delete g_scheduler;
  g_scheduler = nullptr;
  delete_thread_array(g_workers);
  g_workers = nullptr;
  g_stop.store(false);
  for (uint32_t c = 0; c < thread::worker_class_count; ++c) {
    delete classes[c].semaphore;
    classes[c].semaphore = nullptr;
  }
}

bool thread_pool_started() { return g_started; }

worker_record_t* thread_pool_workers() { return g_workers; }

uint32_t thread_pool_worker_total() {
  return g_workers == nullptr ? 0 : static_cast<uint32_t>(block_count(g_workers));
}

void worker_loop(thread::thread_t* thread, void* argument) {
  const thread::worker_class_t* worker_class = static_cast<const thread::worker_class_t*>(argument);
  run_context_t& context = thread->context;
  context.kind = worker_class->context_kind;
  context.tracer = nullptr;
  std::mutex& lock = job_lock();
  for (;;) {
    worker_class->semaphore->wait();
    lock.lock();
    thread::task_t* task = job_queue_first(worker_class->highest_priority, worker_class->lowest_priority);
    if (task != nullptr) {
      run_task_instance(task);
      lock.unlock();
      // The driver's tracer would publish this thread's trace data here.
      continue;
    }
    lock.unlock();
    if (g_stop.load()) break;
  }
}

void delete_thread_array(worker_record_t* first) {
  if (first == nullptr) return;
  const uint64_t count = block_count(first);
  for (uint64_t i = count; i-- > 0;) {
    first[i].thread.context.thread_id_set = false;
    first[i].~worker_record_t();
  }
  ::operator delete(reinterpret_cast<char*>(first) - block_header);
}

}  // namespace zarun
