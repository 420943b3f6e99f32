#include "qvcore/profiling/profiler.h"

#include <new>
#include <utility>

namespace zarun {

namespace {

profiler_t* g_profiler = nullptr;

// Waits for a task through its own scheduler. A task that was never
// submitted would never run, so there is nothing to wait for.
void wait_submitted(thread::task_t* task) {
  task_scheduler_t* scheduler = task->scheduler;
  if (scheduler == nullptr) {
    if (task->state.load() >= thread::task_state_queued) wait_task(task);
    return;
  }
  if (scheduler->is_submitted(scheduler, task)) scheduler->wait(scheduler, task);
}

template <typename T>
void wait_in_submission_order(profiler_task_list_t<T>& tasks) {
  // The lists are in submission order; a serial scheduler without workers
  // runs its tasks only in that order.
  for (uint64_t i = 0; i < tasks.size(); ++i) {
    if (tasks[i]) wait_submitted(tasks[i].get());
  }
}

bool is_finished(const thread::task_t& task) { return task.state.load() >= thread::task_state_finished; }

}  // namespace

profiler_t::~profiler_t() {
  append_tasks.release();
  generation_tasks.release();
  serial_task_scheduler_destroy(scheduler);
}

profiler_t* profiler_new(bool enabled) {
  profiler_t* profiler = new (std::nothrow) profiler_t;
  if (profiler == nullptr) return nullptr;
  profiler->scheduler = serial_task_scheduler_create();
  if (profiler->scheduler == nullptr) {
    delete profiler;
    return nullptr;
  }
  profiler->enabled = enabled;
  return profiler;
}

void profiler_queue_append_task(profiler_t& profiler, profiler_event_buffers_t& events, const char* file_name) {
  if (events.empty()) return;
  auto_ptr_t<append_chrome_tracing_file_t> task(new (std::nothrow) append_chrome_tracing_file_t(std::move(events), file_name));
  if (!task) return;
  append_chrome_tracing_file_t* submitted = task.get();
  submitted->scheduler = profiler.scheduler;
  // Listed before it is submitted: a task that could not be listed must not
  // be destroyed while the job queues hold it.
  if (task_list_append_owned(profiler.append_tasks, task) == nullptr) {
    events = std::move(task->events);
    return;
  }
  profiler.scheduler->submit_to_workers(profiler.scheduler, submitted);
}

void profiler_flush(profiler_t& profiler, bool wait_all) {
  const uint32_t unfinished = count_unfinished_tasks(profiler.generation_tasks);
  if (wait_all || unfinished > profiler_generation_wait_threshold) wait_in_submission_order(profiler.generation_tasks);

  fs_system_path_t current;
  profiler_event_buffers_t group;
  profiler_task_list_t<generate_chrome_tracing_file_t>& tasks = profiler.generation_tasks;
  for (uint64_t i = 0; i < tasks.size(); ++i) {
    generate_chrome_tracing_file_t* task = tasks[i].get();
    if (task != nullptr) {
      if (!is_finished(*task)) continue;
      task->state.store(thread::task_state_collected);
      if (!string_equals(task->file_name, current)) {
        profiler_queue_append_task(profiler, group, current.c_str());
        // Buffers an append could not take are lost, never given to another file.
        group.release();
        current.assign(task->file_name);
      }
      if (task->events) (void)group.append_move(std::move(task->events));
    }
    i = tasks.remove(i);
  }
  profiler_queue_append_task(profiler, group, current.c_str());

  const uint32_t appending = count_unfinished_tasks(profiler.append_tasks);
  if (wait_all || appending > profiler_append_wait_threshold) wait_in_submission_order(profiler.append_tasks);
  for (uint64_t i = 0; i < profiler.append_tasks.size(); ++i) {
    if (!profiler.append_tasks[i] || is_finished(*profiler.append_tasks[i])) i = profiler.append_tasks.remove(i);
  }
  group.release();
}

void profiler_create(bool enabled) {
  g_profiler = profiler_new(enabled);
}

void profiler_destroy() {
  if (g_profiler == nullptr) return;
  profiler_flush(*g_profiler, true);
  delete g_profiler;
  g_profiler = nullptr;
}

profiler_t* profiler_get() { return g_profiler; }

}  // namespace zarun
