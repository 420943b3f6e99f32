#pragma once
// The job system: tasks, the four priority job queues and the scheduler
// records through which tasks are submitted, waited for and finished.
//
// A task is submitted once through a scheduler's submit operation, which puts
// it at the tail of the job queue of its priority (0 to 3) and wakes workers of
// the chosen class. General workers serve priorities 2, then 1; the I/O (0)
// and real-time (3) classes have no workers, so tasks of priorities 0 and 3,
// and every task in a program without a worker pool, run only on a thread that
// waits for them. Typical use: create a task, set its priority and scheduler,
// submit, later wait, then delete it. Tasks are used once.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zarun {

namespace platform {
class semaphore_t;
}

struct task_scheduler_t;

namespace thread {

enum : uint32_t {
  task_state_idle = 0,
  task_state_queued = 1,
  task_state_running = 2,
  task_state_finished = 3,
  task_state_collected = 4,
};

class task_t {
 public:
  // `name` is the task class's name, a static text. A new task takes the
  // process default scheduler (null unless a worker pool is running).
  explicit task_t(const char* name);
  virtual ~task_t();
  task_t(const task_t&) = delete;
  task_t& operator=(const task_t&) = delete;

  // One instance of the work; may test `cancel_requested`.
  virtual void run() = 0;

  // Links in the job queue, null while not queued (job lock).
  task_t* queue_next = nullptr;
  task_t* queue_prev = nullptr;
  task_scheduler_t* scheduler;
  std::atomic<uint32_t> state{task_state_idle};
  std::atomic<uint8_t> cancel_requested{0};
  uint8_t has_waiter = 0;         // job lock
  uint8_t priority = 1;           // 0 to 3
  uint8_t pending_instances = 1;  // job lock; at least 1 when submitted
  uint8_t running_instances = 0;  // job lock
  const char* name;
};

// One class of workers: its wake-up semaphore (null without a pool), its
// thread count, the queues it serves from highest to lowest priority and the
// run-context kind of its threads.
struct worker_class_t {
  platform::semaphore_t* semaphore = nullptr;
  uint32_t worker_count = 0;
  uint32_t highest_priority = 0;
  uint32_t lowest_priority = 0;
  uint32_t context_kind = 0;
};

enum : uint32_t { worker_class_general = 0, worker_class_io = 1, worker_class_rt = 2, worker_class_count = 3 };

// The three process-wide class records: general, I/O, real-time.
worker_class_t* worker_classes();

}  // namespace thread

// Eight operations, each given the record itself and the task, so a scheduler
// may carry fields of its own after them.
struct task_scheduler_t {
  void (*submit_to_workers)(task_scheduler_t* scheduler, thread::task_t* task);
  void (*submit_to_io_workers)(task_scheduler_t* scheduler, thread::task_t* task);
  void (*submit_to_rt_workers)(task_scheduler_t* scheduler, thread::task_t* task);
  void (*wait)(task_scheduler_t* scheduler, thread::task_t* task);
  void (*cancel)(task_scheduler_t* scheduler, thread::task_t* task);
  void (*cancel_and_wait)(task_scheduler_t* scheduler, thread::task_t* task);
  bool (*is_submitted)(task_scheduler_t* scheduler, thread::task_t* task);
  void (*on_finished)(task_scheduler_t* scheduler, thread::task_t* task);  // after each finished instance
};

// The default operations.
//
// Submit: an idle task becomes queued at the tail of the queue of its
// priority and the class's semaphore (if any) is released
// max(1, pending instances - 1) times; a task that is not idle is ignored.
// Callers submit priority 0 to I/O workers, 1 or 2 to general workers and 3 to
// real-time workers.
void submit_to_workers(task_scheduler_t* scheduler, thread::task_t* task);
void submit_to_io_workers(task_scheduler_t* scheduler, thread::task_t* task);
void submit_to_rt_workers(task_scheduler_t* scheduler, thread::task_t* task);
// `wait_task`.
void scheduler_wait(task_scheduler_t* scheduler, thread::task_t* task);
// Sets `cancel_requested` only: a task that ignores it runs to the end.
void scheduler_cancel(task_scheduler_t* scheduler, thread::task_t* task);
void scheduler_cancel_and_wait(task_scheduler_t* scheduler, thread::task_t* task);
// State at least queued.
bool scheduler_is_submitted(task_scheduler_t* scheduler, thread::task_t* task);
void scheduler_on_finished_nothing(task_scheduler_t* scheduler, thread::task_t* task);

// Fills a record with the seven default operations and an on_finished that
// does nothing.
void task_scheduler_init_default(task_scheduler_t* scheduler);

// The scheduler new tasks take; installed by the worker pool, else null.
task_scheduler_t* task_scheduler_process_default();
void task_scheduler_set_process_default(task_scheduler_t* scheduler);

// Waits for a submitted task: a finished task becomes collected at once;
// otherwise, while instances are pending, the calling thread runs one itself,
// then sleeps until no instance runs. The task ends collected. Waiting for a
// task that was never submitted is not supported.
void wait_task(thread::task_t* task);

// The job lock: guards the four queues and every task's links, instance counts
// and `has_waiter`. Never held while a task runs or a scheduler operation is
// called.
std::mutex& job_lock();

// With the job lock held: the first task of the first non-empty queue from
// `highest` down to `lowest` priority, or null. The task stays queued.
thread::task_t* job_queue_first(uint32_t highest, uint32_t lowest);

// With the job lock held (released while the instance runs, held again on
// return): starts one pending instance, runs it on the calling thread, calls
// the scheduler's on_finished, and then drops the instances not yet started.
// When the last running instance ends the task is finished and its waiters
// are woken.
void run_task_instance(thread::task_t* task);

}  // namespace zarun
