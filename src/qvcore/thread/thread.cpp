/*
 * Starts, runs and joins the engine's threads. A thread is created suspended and set up before it
 * is resumed; it then enters thread_start_routine, which installs the record's run context around
 * the body.
 */
#include "qvcore/thread/thread.h"

#include "qvcore/system/cpu.h"

#include "platform/os_thread.h"
#include "qvcore/messages/messages.h"

namespace zarun::thread {

namespace {

uint32_t g_main_thread_id = 0;

void os_entry(void* record) { (void)thread_start_routine(static_cast<thread_t*>(record)); }

// The operating system's number of an ideal processor. The processor table
// plugs in here (the record's logical processor number); until then every
// record names processor 0, which the hint ignores anyway.
uint32_t processor_number(const cpu_t* cpu) { return cpu->logical_processor; }

}  // namespace

void thread_t::start(thread_function_t body, void* body_argument) {
  function = body;
  argument = body_argument;
  platform::os_thread_t* created =
      platform::os_thread_create_suspended(static_cast<uint32_t>(stack_size), name, os_entry, this);
  if (created == nullptr) ZARUN_FATAL("qvcore/thread/thread", "[thread] Failed to create thread.");
  handle = created;
  if (priority != 0) platform::os_thread_set_priority(created, priority);
  if (processor != nullptr && !platform::os_thread_set_ideal_processor(created, processor_number(processor))) {
    msg_warning("[thread] Failed to alter thread CPU affinity.");
  }
  // The new thread reads the record without a lock, so everything it needs is written before this
  // point.
  platform::os_thread_resume(created);
}

void thread_t::join() {
  if (handle == nullptr) return;
  platform::os_thread_join(handle);
  // A second join finds null and returns at once.
  handle = nullptr;
}

uint32_t thread_start_routine(thread_t* thread) {
  run_context_t& context = thread->context;
  context.magic = run_context_magic;
  run_context_set_current(&context);
  // The body may replace this kind, as worker_loop does with that of its class.
  context.kind = run_context_kind_engine_thread;
  context.owner = thread;
  context.thread_id = platform::os_current_thread_id();
  context.thread_id_set = true;

  thread->function(thread, thread->argument);

  // The record outlives the body, so its context must stop naming a thread that is ending.
  context.thread_id_set = false;
  context.owner = nullptr;
  context.magic = 0;
  context.kind = 0;
  context.tracer = nullptr;
  run_context_set_current(nullptr);
  return 0;
}

// The id is a plain variable: set it before other threads read it.
void main_thread_set_current() { g_main_thread_id = static_cast<uint32_t>(platform::os_current_thread_id()); }

uint32_t main_thread_id() { return g_main_thread_id; }

}  // namespace zarun::thread
