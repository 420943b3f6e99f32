/*
 * The calling thread cuts the item list into batches and hands each to the workers as a
 * heap-allocated task, then collects exactly as many finished tasks as it submitted. A worker that
 * finishes a task calls conversion_done_list, which puts the task on the shared done list under
 * the lock and then raises the semaphore. The calling thread takes one semaphore count per task,
 * removes the newest entry, reports it and deletes it. The scheduler lives on the caller's stack,
 * so run_conversions must not return while a submitted task is still uncollected.
 */
#include "qvcore/conversion/conversion_batches.h"

#include <new>

#include "platform/semaphore.h"
#include "qvcore/collections/array.h"
#include "qvcore/conversion/conversion_task.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/locks.h"

namespace zarun {

namespace {

constexpr uint64_t done_list_initial_capacity = 16;

// The scheduler of one run_conversions call: the default operations with
// conversion_done_list as on_finished, and what that callback fills.
struct conversion_scheduler_t {
  // Must stay the first member: conversion_done_list receives the address of base and casts it
  // back to the whole struct.
  task_scheduler_t base;
  srw_lock_t lock;
  array_dyn_t<thread::task_t*> done;
  platform::semaphore_t semaphore{0, platform::semaphore_t::count_limit};
};

// With converter "texdup" and no options the estimate starts at 6 + 0 + 7 = 13.
uint64_t command_line_start(const rule_u* rule) { return uint64_t(rule->converter.length()) + rule->options.length() + 7; }

}  // namespace

// With a limit of 4, "ab\ncdef" gives "ab" and then "cdef": the first four bytes hold a break at
// index 2, so the piece ends there and the next starts at 3.
void conversion_report_text(const string_dyn_t& text, uint64_t piece_limit) {
  const uint64_t length = text.length();
  if (length < piece_limit) {
    msg_info("%s", text.c_str());
    return;
  }
  // A limit of zero would give pieces of no bytes, and the loop would never advance.
  if (piece_limit == 0) piece_limit = 1;
  const char* bytes = text.c_str();
  uint64_t at = 0;
  while (at < length) {
    uint64_t size = length - at < piece_limit ? length - at : piece_limit;
    uint64_t next = at + size;
    // The last piece is not searched for a break; it goes out whole, with any line break it
    // contains.
    if (next < length) {
      uint64_t end = size;
      while (end > 0 && bytes[at + end - 1] != '\n') --end;
      if (end > 0) {
        size = end - 1;
        next = at + end;
      }
    }
    msg_info("%.*s", static_cast<int>(size), bytes + at);
    at = next;
  }
}

void conversion_done_list(task_scheduler_t* scheduler, thread::task_t* task) {
  conversion_scheduler_t* self = reinterpret_cast<conversion_scheduler_t*>(scheduler);
  {
    srw_lock_guard_t guard(self->lock);
    if (self->done.append(task) == nullptr) {
      // Going on without the entry would leave run_conversions waiting forever for this task.
      ZARUN_FATAL("qvcore/conversion/conversion_batches", "Out of memory recording a finished conversion task.");
    }
  }
  // Released only after the append, so whoever gets a count finds an entry in the list.
  self->semaphore.release(1);
}

conversion_batch_runner_t* conversion_batch_runner() {
  static conversion_batch_runner_t runner;
  return &runner;
}

int32_t conversion_batch_runner_t::run_conversions(rcfs_device_t& device, conversion_item_list_t& items) {
  conversion_scheduler_t scheduler;
  task_scheduler_init_default(&scheduler.base);
  scheduler.base.on_finished = &conversion_done_list;
  (void)scheduler.done.reserve(done_list_initial_capacity);

  const char* root_name = device.name.c_str();
  const char* tools_folder = conversion_tools_folder().c_str();
  int32_t failures = 0;
  uint32_t submitted = 0;
  // Null differs from every usable rule, so the first item with a rule sets the rule and the
  // estimate before anything is appended.
  rule_u* current_rule = nullptr;
  array_dyn_t<string_dyn_t> batch;
  uint64_t estimate = 0;

  auto submit_batch = [&]() {
    if (batch.empty()) return;
    conversion_task_t* task = new (std::nothrow) conversion_task_t(current_rule, root_name, tools_folder, batch);
    if (task == nullptr) {
      msg_error("[%s] Out of memory: %zu sources of converter '%s' not converted.", root_name,
                static_cast<size_t>(batch.size()), current_rule->converter.c_str());
      batch.clear();
      // The lost batch counts one failure however many sources it held, and submitted stays as it
      // is, so the collecting loop does not wait for it.
      ++failures;
      return;
    }
    // Set before submission, because a worker may run the task at once.
    task->scheduler = &scheduler.base;
    scheduler.base.submit_to_workers(&scheduler.base, task);
    ++submitted;
  };

  for (const conversion_item_t& item : items) {
    if (item.rule == nullptr) {
      msg_error("[%s] No conversion rule for '%s'.", root_name, item.source.c_str());
      ++failures;
      continue;
    }
    const uint64_t length = uint64_t(item.source.length()) + 1;
    // The rule test comes first, which keeps a null current_rule from being read. From a start of
    // 13, sources of 99 characters add 100 each: fifteen reach 1513, and the sixteenth would make
    // 1613 and opens a new batch. A source too long for the limit still goes out, alone in its
    // batch.
    if (item.rule != current_rule || batch.size() >= current_rule->batch_limit ||
        estimate + length > conversion_command_line_limit) {
      submit_batch();
      batch.clear();
      current_rule = item.rule;
      estimate = command_line_start(current_rule);
    }
    string_dyn_t source;
    if (!source.assign(item.source) || batch.append_move(std::move(source)) == nullptr) {
      msg_error("[%s] Out of memory: '%s' not converted.", root_name, item.source.c_str());
      ++failures;
      continue;
    }
    estimate += length;
  }
  // No further item follows to push out the last batch.
  submit_batch();

  for (uint32_t i = 0; i < submitted; ++i) {
    scheduler.semaphore.wait();
    thread::task_t* finished = nullptr;
    {
      srw_lock_guard_t guard(scheduler.lock);
      // The list cannot be empty here: each count stands for one append, and only this loop
      // removes entries.
      finished = scheduler.done[scheduler.done.size() - 1];
      scheduler.done.remove(scheduler.done.size() - 1);
    }
    scheduler.base.wait(&scheduler.base, finished);
    conversion_task_t* task = static_cast<conversion_task_t*>(finished);

    const char* converter = task->rule->converter.c_str();
    for (const string_dyn_t& source : task->sources) {
      msg_info("[%s] %s %s %s", task->root_name.c_str(), converter, source.c_str(), task->rule->options.c_str());
    }
    if (task->exit_code == conversion_exit_not_started) msg_info("Unable to create child process for '%s'!", converter);
    if (task->output.length() != 0) {
      msg_info("output:");
      conversion_report_text(task->output);
    }
    if (task->errors.length() != 0) conversion_report_text(task->errors);
    // A converter that died says nothing itself: name it, or the run's
    // failure would point at no batch.
    if (task->exit_code < 0 && task->exit_code != conversion_exit_not_started &&
        task->exit_code != conversion_exit_bad_command) {
      msg_error("[%s] Converter '%s' was ended by signal %d.", task->root_name.c_str(), converter, -task->exit_code);
    }
    // Exit codes 0, 3 and -9 add up to 4 failures.
    failures += task->exit_code < 0 ? 1 : task->exit_code;
    delete task;
  }
  return failures;
}

}  // namespace zarun
