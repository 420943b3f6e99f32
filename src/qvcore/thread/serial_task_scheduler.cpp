/*
 * Runs tasks one after another by passing a task to the job queues only when its predecessor has
 * finished. A submit hands the task on if the scheduler is idle and otherwise parks it in
 * `pending`; serial_scheduler_on_finished then hands on the front task or clears `busy`. The
 * scheduler's lock guards `pending`, `busy` and `waited`. The chain relies on on_finished being
 * called for each task handed on.
 */
#include "qvcore/thread/serial_task_scheduler.h"

#include <new>

namespace zarun {

namespace {

serial_task_scheduler_t* as_serial(task_scheduler_t* scheduler) {
  return static_cast<serial_task_scheduler_t*>(scheduler);
}

// Puts a task into the job queues by its priority. Called with the scheduler's
// lock held: a thread looking for the task then finds it either pending or
// submitted, never in between.
void hand_on(task_scheduler_t* scheduler, thread::task_t* task) {
  // These are free functions, not the scheduler's pointers of the same names, which lead to
  // serial_scheduler_submit and its non-recursive lock.
  if (task->priority == 0) {
    submit_to_io_workers(scheduler, task);
  } else if (task->priority == 3) {
    submit_to_rt_workers(scheduler, task);
  } else {
    submit_to_workers(scheduler, task);
  }
}

}  // namespace

serial_task_scheduler_t* serial_task_scheduler_create() {
  serial_task_scheduler_t* scheduler = new (std::nothrow) serial_task_scheduler_t;
  if (scheduler == nullptr) return nullptr;
  // The three submit entries share one function, as the queue is chosen by priority only when the
  // task is handed on.
  scheduler->submit_to_workers = serial_scheduler_submit;
  scheduler->submit_to_io_workers = serial_scheduler_submit;
  scheduler->submit_to_rt_workers = serial_scheduler_submit;
  scheduler->wait = serial_scheduler_wait;
  scheduler->cancel = scheduler_cancel;
  scheduler->cancel_and_wait = serial_scheduler_cancel_and_wait;
  scheduler->is_submitted = serial_scheduler_is_submitted;
  scheduler->on_finished = serial_scheduler_on_finished;
  if (!scheduler->pending.reserve(16)) {
    delete scheduler;
    return nullptr;
  }
  return scheduler;
}

void serial_task_scheduler_destroy(serial_task_scheduler_t* scheduler) { delete scheduler; }

void serial_scheduler_submit(task_scheduler_t* base, thread::task_t* task) {
  serial_task_scheduler_t* scheduler = as_serial(base);
  srw_lock_guard_t hold(scheduler->lock);
  // If the append fails, the task is handed on directly instead of being dropped.
  if (scheduler->busy && scheduler->pending.append(task) != nullptr) return;
  scheduler->busy = true;
  hand_on(base, task);
}

void serial_scheduler_wait(task_scheduler_t* base, thread::task_t* task) {
  serial_task_scheduler_t* scheduler = as_serial(base);
  scheduler->lock.lock();
  const uint64_t at = scheduler->pending.find(task);
  // A task that is not pending needs no reordering, so the ordinary wait is enough.
  if (at == scheduler->pending.npos) {
    scheduler->lock.unlock();
    wait_task(task);
    return;
  }
  scheduler->waited = task;
  if (at > 0) {
    // The waited task trades places with the front one so that it runs next: waiting for C in A,
    // B, C leaves C, B, A.
    scheduler->pending[at] = scheduler->pending[0];
    scheduler->pending[0] = task;
  }
  // The lock must be free before blocking, because on_finished needs it to release the semaphore.
  scheduler->lock.unlock();
  scheduler->semaphore.wait();
  wait_task(task);
}

void serial_scheduler_cancel_and_wait(task_scheduler_t* scheduler, thread::task_t* task) {
  // The request is set before the wait, but a pending task still takes its turn through the
  // queues.
  task->cancel_requested.exchange(1);
  serial_scheduler_wait(scheduler, task);
}

bool serial_scheduler_is_submitted(task_scheduler_t* base, thread::task_t* task) {
  serial_task_scheduler_t* scheduler = as_serial(base);
  {
    srw_lock_guard_t hold(scheduler->lock);
    if (scheduler->pending.find(task) != scheduler->pending.npos) return true;
  }
  return task->state.load() >= thread::task_state_queued;
}

void serial_scheduler_on_finished(task_scheduler_t* base, thread::task_t* task) {
  serial_task_scheduler_t* scheduler = as_serial(base);
  srw_lock_guard_t hold(scheduler->lock);
  if (scheduler->waited == task) {
    scheduler->waited = nullptr;
    (void)scheduler->semaphore.release();
  }
  if (scheduler->pending.empty()) {
    scheduler->busy = false;
    return;
  }
  // `busy` stays true across the handover, so a task submitted meanwhile queues up behind this
  // one.
  thread::task_t* next = scheduler->pending[0];
  scheduler->pending.remove(uint64_t{0});
  hand_on(base, next);
}

}  // namespace zarun
