/*
 * Keeps tasks in one linked queue per priority, guarded by a single job lock, and runs them on
 * whichever thread takes them. A submit turns an idle task into a queued one, appends it and
 * releases the semaphore of a worker class. A worker or a waiting thread then starts an instance
 * through run_task_instance, which lets go of the lock around the task's run and the scheduler's
 * on_finished. The state moves from idle through queued, running and finished to collected, the
 * last step being made by wait_task.
 */
#include "qvcore/thread/task.h"

#include <condition_variable>

#include "platform/semaphore.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/run_context.h"

namespace zarun {

namespace {

constexpr uint32_t priority_count = 4;

struct job_queue_t {
  thread::task_t* head = nullptr;
  thread::task_t* tail = nullptr;
};

std::mutex g_job_lock;
// Shared by the waiters of all tasks, so a wake-up may concern another task and each waiter must
// test its own again.
std::condition_variable g_job_condition;
job_queue_t g_queues[priority_count];
thread::worker_class_t g_worker_classes[thread::worker_class_count];
std::atomic<task_scheduler_t*> g_default_scheduler{nullptr};

void queue_append(thread::task_t* task) {
  job_queue_t& queue = g_queues[task->priority];
  task->queue_next = nullptr;
  task->queue_prev = queue.tail;
  if (queue.tail != nullptr) {
    queue.tail->queue_next = task;
  } else {
    queue.head = task;
  }
  queue.tail = task;
}

void queue_unlink(thread::task_t* task) {
  job_queue_t& queue = g_queues[task->priority];
  // A task that was never queued has no links and is not the head: nothing to do.
  if (task->queue_prev == nullptr && queue.head != task) return;
  if (task->queue_prev != nullptr) {
    task->queue_prev->queue_next = task->queue_next;
  } else {
    queue.head = task->queue_next;
  }
  if (task->queue_next != nullptr) {
    task->queue_next->queue_prev = task->queue_prev;
  } else {
    queue.tail = task->queue_prev;
  }
  task->queue_next = nullptr;
  task->queue_prev = nullptr;
}

void submit_to_class(uint32_t worker_class, thread::task_t* task) {
  uint32_t idle = thread::task_state_idle;
  // Of several threads submitting the same task, one wins this exchange; the others leave without
  // touching the queue links.
  if (!task->state.compare_exchange_strong(idle, thread::task_state_queued)) return;
  ZARUN_CHECK(task->priority < priority_count, "qvcore/thread/task", "Invalid task priority: %u",
              static_cast<unsigned>(task->priority));
  // Read before the task is queued, because from then on other threads may lower the count. With 4
  // pending instances 3 wake-ups are sent, with 1 or 2 just one.
  const uint32_t wake_ups = task->pending_instances > 1 ? task->pending_instances - 1u : 1u;
  {
    std::lock_guard<std::mutex> hold(g_job_lock);
    queue_append(task);
  }
  // Released after the append, so that a woken worker can find the task. Without a semaphore the
  // task stays queued until a thread waits for it.
  platform::semaphore_t* semaphore = g_worker_classes[worker_class].semaphore;
  if (semaphore != nullptr) (void)semaphore->release(wake_ups);
}

}  // namespace

namespace thread {

task_t::task_t(const char* task_name) : scheduler(g_default_scheduler.load()), name(task_name) {}

task_t::~task_t() = default;

worker_class_t* worker_classes() { return g_worker_classes; }

}  // namespace thread

void submit_to_workers(task_scheduler_t*, thread::task_t* task) { submit_to_class(thread::worker_class_general, task); }

void submit_to_io_workers(task_scheduler_t*, thread::task_t* task) { submit_to_class(thread::worker_class_io, task); }

void submit_to_rt_workers(task_scheduler_t*, thread::task_t* task) { submit_to_class(thread::worker_class_rt, task); }

void scheduler_wait(task_scheduler_t*, thread::task_t* task) { wait_task(task); }

void scheduler_cancel(task_scheduler_t*, thread::task_t* task) { task->cancel_requested.exchange(1); }

void scheduler_cancel_and_wait(task_scheduler_t*, thread::task_t* task) {
  // Set before the wait, since wait_task may run the task on this very thread.
  task->cancel_requested.exchange(1);
  wait_task(task);
}

bool scheduler_is_submitted(task_scheduler_t*, thread::task_t* task) {
  return task->state.load() >= thread::task_state_queued;
}

void scheduler_on_finished_nothing(task_scheduler_t*, thread::task_t*) {}

void task_scheduler_init_default(task_scheduler_t* scheduler) {
  scheduler->submit_to_workers = submit_to_workers;
  scheduler->submit_to_io_workers = submit_to_io_workers;
  scheduler->submit_to_rt_workers = submit_to_rt_workers;
  scheduler->wait = scheduler_wait;
  scheduler->cancel = scheduler_cancel;
  scheduler->cancel_and_wait = scheduler_cancel_and_wait;
  scheduler->is_submitted = scheduler_is_submitted;
  scheduler->on_finished = scheduler_on_finished_nothing;
}

task_scheduler_t* task_scheduler_process_default() { return g_default_scheduler.load(); }

void task_scheduler_set_process_default(task_scheduler_t* scheduler) { g_default_scheduler.store(scheduler); }

std::mutex& job_lock() { return g_job_lock; }

thread::task_t* job_queue_first(uint32_t highest, uint32_t lowest) {
  for (uint32_t priority = highest;; --priority) {
    if (priority < priority_count && g_queues[priority].head != nullptr) return g_queues[priority].head;
    // Tested before the decrement, so a lowest priority of 0 cannot wrap the unsigned counter.
    // From 2 down to 1, queue 2 is looked at, then queue 1, then the result is null.
    if (priority <= lowest) return nullptr;
  }
}

void wait_task(thread::task_t* task) {
  const uint32_t state = task->state.load();
  if (state == thread::task_state_finished || state == thread::task_state_collected) {
    task->state.store(thread::task_state_collected);
    return;
  }
  std::unique_lock<std::mutex> hold(g_job_lock);
  // The call unlocks and relocks the mutex directly, so `hold` still owns it afterwards.
  if (task->pending_instances > 0) run_task_instance(task);
  while (task->running_instances > 0) {
    task->has_waiter = 1;
    g_job_condition.wait(hold);
  }
  hold.unlock();
  task->state.store(thread::task_state_collected);
}

void run_task_instance(thread::task_t* task) {
  // The task stays queued while instances remain, so other threads can start them: with 3 pending,
  // the third start unlinks it.
  if (--task->pending_instances == 0) queue_unlink(task);
  ++task->running_instances;
  task->state.store(thread::task_state_running);
  g_job_lock.unlock();

  run_context_t* context = run_context_current();
  if (context == nullptr) {
    context = get_or_create_run_context();
    msg_warning("[thread] Detected an alien thread with missing run context priming.");
  }
  // Runs can nest, as a task that waits for another may run it here; the outer task is put back
  // afterwards.
  thread::task_t* outer = context->current_task.exchange(task, std::memory_order_relaxed);
  task->run();
  context->current_task.store(outer, std::memory_order_relaxed);

  task_scheduler_t* scheduler = task->scheduler;
  // Called without the job lock, so the scheduler may submit another task, and before this
  // instance is counted as ended, so a thread in wait_task cannot collect the task yet.
  if (scheduler != nullptr) scheduler->on_finished(scheduler, task);

  g_job_lock.lock();
  // Once any instance has finished, the instances not yet started are dropped.
  if (task->pending_instances > 0) {
    task->pending_instances = 0;
    queue_unlink(task);
  }
  if (--task->running_instances == 0) {
    // Copied out because the task may be gone once its state says finished.
    const bool woken = task->has_waiter != 0;
    task->has_waiter = 0;
    // The last touch of the task: a waiter that sees the state may delete it.
    task->state.store(thread::task_state_finished);
    if (woken) g_job_condition.notify_all();
  }
}

}  // namespace zarun
