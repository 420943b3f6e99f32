#pragma once
// A scheduler that lets one task of a sequence into the job queues at a time:
// its tasks run one after another in submission order, except that a task a
// thread waits for moves to the front of the ones not yet handed on.
//
// In a program without workers nothing runs until a thread waits, and the
// tasks must then be waited for in submission order (a wait for a later task
// would block until the earlier ones have run). Only one thread may wait on a
// given serial scheduler at a time.

#include "platform/semaphore.h"
#include "qvcore/collections/array.h"
#include "qvcore/thread/locks.h"
#include "qvcore/thread/task.h"

namespace zarun {

struct serial_task_scheduler_t : task_scheduler_t {
  srw_lock_t lock;                         // guards the fields below
  array_dyn_t<thread::task_t*> pending;    // submitted, not yet handed to the job queues
  platform::semaphore_t semaphore{0, platform::semaphore_t::count_limit};  // the waited task finished
  thread::task_t* waited = nullptr;        // the task a thread waits for
  bool busy = false;                       // a task of this scheduler is queued or running
};

// A new scheduler with its eight operations, not busy, with room for 16
// pending tasks; null when memory runs out.
serial_task_scheduler_t* serial_task_scheduler_create();
// Closes the semaphore, frees the pending list and the record; null does nothing.
void serial_task_scheduler_destroy(serial_task_scheduler_t* scheduler);

// The operations (all three submit slots are `serial_scheduler_submit`; the
// cancel slot is the default `scheduler_cancel`).
//
// Submit: while the scheduler is busy the task joins the pending list, else it
// goes to the job queues by its priority (0 I/O, 1 and 2 general, 3 real-time
// workers). Should the pending list be unable to grow, the task goes to the
// job queues at once rather than being lost: it then runs out of turn.
void serial_scheduler_submit(task_scheduler_t* scheduler, thread::task_t* task);
// A pending task moves to the front of the list; the caller sleeps until it has
// finished, then collects it with `wait_task`. Any other task: `wait_task`.
void serial_scheduler_wait(task_scheduler_t* scheduler, thread::task_t* task);
void serial_scheduler_cancel_and_wait(task_scheduler_t* scheduler, thread::task_t* task);
// True for a pending task, else when its state is at least queued.
bool serial_scheduler_is_submitted(task_scheduler_t* scheduler, thread::task_t* task);
// On the thread that ran the task: wakes the thread waiting for it and hands
// the first pending task on, or ends the busy time.
void serial_scheduler_on_finished(task_scheduler_t* scheduler, thread::task_t* task);

}  // namespace zarun
