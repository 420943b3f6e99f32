#pragma once
// The engine's thread object. Every thread the engine starts is a `thread_t`:
// its creator fills the record (or keeps the defaults), calls `start`, and
// later `join`s it and deletes the record; the record must outlive the thread.
//
// The thread carries its own run context: from the first instruction of its
// body to its return, the thread's run-context slot designates `context`
// (kind 5, owner = the record, the thread's id); after the body returns the
// context is cleared and the slot is empty.

#include <cstdint>

#include "qvcore/thread/run_context.h"

namespace zarun {

struct cpu_t;  // a processor record of the processor table

namespace platform {
struct os_thread_t;
}

namespace thread {

class thread_t;
using thread_function_t = void (*)(thread_t* thread, void* argument);

class thread_t {
 public:
  // Stores `function` and `argument`, creates the thread suspended with
  // `stack_size` (taken as 32 bits) and `name`, stores the handle, applies
  // `priority` and the `processor` hint, then lets the thread run. The body
  // therefore always sees `handle` set. When no thread can be created the
  // process ends with the fatal assertion "[thread] Failed to create thread.".
  // A refused ideal-processor hint only warns; the thread still runs.
  void start(thread_function_t function, void* argument);

  // Waits without limit until a started thread has ended and closes its
  // handle (null again afterwards). Does nothing when not started.
  void join();

  void* argument = nullptr;
  thread_function_t function = nullptr;
  platform::os_thread_t* handle = nullptr;  // null until started
  run_context_t context;                    // the thread's run context while it runs
  const cpu_t* processor = nullptr;         // ideal processor to request, or null
  const char* name = "ZarunThread";         // UTF-8; the system shows 15 bytes of it
  uint64_t stack_size = 0x100000;
  // 0 leaves the priority alone; above 0 highest; below 0 below normal.
  int32_t priority = -1;
};

// The entry of every engine thread: installs the record's context, runs the
// body, clears the context and empties the slot. Returns 0.
uint32_t thread_start_routine(thread_t* thread);

// The main thread: core start-up names the thread it runs on first thing;
// code that must know whether it runs there compares its own id with this one.
// 0 until then.
void main_thread_set_current();
uint32_t main_thread_id();

}  // namespace thread
}  // namespace zarun
