#pragma once
// The profiler: the process-wide object through which trace data that a
// tracer recorded reaches trace files. A tracer adds finished-or-running
// trace-generation tasks to it and flushes; the flush turns the finished ones
// into appends to their trace files, all run one at a time through the
// profiler's serial scheduler.
//
// Core start-up creates it last (step 14), enabled exactly when the command
// line holds "-trace"; core shut-down flushes and destroys it first (step 1).
// The flush and the task lists belong to one thread at a time (the thread
// that adds generation tasks, and the main thread at shut-down).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/profiling/append_chrome_tracing_file.h"
#include "qvcore/profiling/generate_chrome_tracing_file.h"
#include "qvcore/profiling/profiler_tracer_pool.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/serial_task_scheduler.h"
#include "qvcore/thread/task.h"

namespace zarun {

template <typename T>
using profiler_task_list_t = array_dyn_t<auto_ptr_t<T>>;

struct profiler_t {
  profiler_t() = default;
  profiler_t(const profiler_t&) = delete;
  profiler_t& operator=(const profiler_t&) = delete;
  // Destroys the append tasks, the generation tasks and the scheduler. The
  // tasks must not be queued any more (profiler_destroy flushes first).
  ~profiler_t();

  void (*release_callback)(profiler_tracer_list_t* tracers) = profiler_free_tracers;
  bool enabled = false;
  int64_t time_mark = INT64_MAX;  // the driver's tracer sets it
  uint64_t tracer_word = 0;       // the driver's tracer uses it
  string_local_t<256> trace_mode;
  fs_system_path_t trace_file_name;
  serial_task_scheduler_t* scheduler = nullptr;  // owned
  profiler_task_list_t<generate_chrome_tracing_file_t> generation_tasks;
  profiler_task_list_t<append_chrome_tracing_file_t> append_tasks;
};

// More unfinished tasks than these make a flush wait even when it was not
// asked to: the lists stay short when a tracer produces faster than files
// are written.
inline constexpr uint32_t profiler_generation_wait_threshold = 16;
inline constexpr uint32_t profiler_append_wait_threshold = 256;

// A new profiler with its serial scheduler and empty lists, enabled as
// asked; null when memory runs out.
profiler_t* profiler_new(bool enabled);

// Turns the finished generation tasks into appends and drops finished appends:
// 1. When `wait_all`, or more than 16 generation tasks are unfinished, waits
//    for every submitted generation task, first to last. (A serial scheduler
//    without workers runs its tasks only as they are waited for, in
//    submission order: waiting for a later one first would never return.)
// 2. Walks the generation tasks in order; each finished one gives its event
//    buffer to the group of its file (consecutive finished tasks of one file
//    form one group; unfinished ones are skipped and stay) and is destroyed.
//    Each group becomes one append task (profiler_queue_append_task).
// 3. When `wait_all`, or more than 256 appends are unfinished, waits for every
//    append task, first to last.
// 4. Destroys the finished append tasks, keeping the order of the rest.
void profiler_flush(profiler_t& profiler, bool wait_all);

// When `events` is not empty: an append task that takes over the buffers
// (`events` is left empty) and a copy of `file_name` joins the append tasks
// and is submitted to the profiler's scheduler. When the task cannot be made
// or listed, nothing is submitted and `events` keeps the buffers.
void profiler_queue_append_task(profiler_t& profiler, profiler_event_buffers_t& events, const char* file_name);

// The number of tasks below finished (idle, queued or running); finished
// tasks are marked collected on the way.
template <typename T>
uint32_t count_unfinished_tasks(array_t<auto_ptr_t<T>>& tasks) {
  uint32_t unfinished = 0;
  for (auto_ptr_t<T>& task : tasks) {
    if (!task) continue;
    uint32_t state = task->state.load();
    if (state == thread::task_state_finished) {
      task->state.compare_exchange_strong(state, thread::task_state_collected);
    } else if (state < thread::task_state_finished) {
      ++unfinished;
    }
  }
  return unfinished;
}

// Appends an owned task; the address of its slot, with `task` cleared. Null
// when the list cannot grow: the caller keeps the task.
template <typename T>
auto_ptr_t<T>* task_list_append_owned(array_t<auto_ptr_t<T>>& tasks, auto_ptr_t<T>& task) {
  return tasks.append_move(std::move(task));
}

// Start-up step 14: creates and publishes the process's profiler, enabled
// when start-up found "-trace" on the command line. Shut-down step 1: flushes it waiting for
// everything, destroys it and clears the pointer (nothing when none exists).
void profiler_create(bool enabled);
void profiler_destroy();
// The process's profiler, or null outside start-up and shut-down.
profiler_t* profiler_get();

}  // namespace zarun
