#pragma once
// Run contexts: every thread that runs engine code has one, reachable through
// the thread's run-context slot (a thread-local pointer, null in a new thread).
// It says what kind of thread this is, which engine thread object owns it and
// which task it is running.
//
// The main thread's context and the contexts embedded in engine threads
// (`thread::thread_t`) are installed by their owners. Threads the engine did
// not start (foreign threads) get one from a fixed pool of 64 through
// `get_or_create_run_context`; the record goes back to the pool when such a
// thread ends. When the pool is empty, or the system is not open, a thread gets
// the one shared foreign context, whose fields are then not meaningful.

#include <atomic>
#include <cstdint>

namespace zarun {

namespace thread {
class thread_t;
class task_t;
}  // namespace thread

inline constexpr uint32_t run_context_magic = 0xBD359A2Au;

enum : uint32_t {
  run_context_kind_main = 1,
  run_context_kind_worker = 2,
  run_context_kind_io_worker = 3,
  run_context_kind_rt_worker = 4,
  run_context_kind_engine_thread = 5,
  run_context_kind_foreign = 6,
};

// The reason code of the thread-exit callback on which a foreign thread's
// context goes back to the pool.
inline constexpr uint32_t run_context_reason_thread_detach = 3;

struct run_context_t {
  uint32_t magic = 0;                // run_context_magic while in use, else 0
  uint32_t kind = 0;                 // run_context_kind_*
  thread::thread_t* owner = nullptr;  // the engine thread embedding it (kinds 2 to 5)
  // The task instance running on the thread. Atomic because threads sharing the
  // shared foreign context all write it.
  std::atomic<thread::task_t*> current_task{nullptr};
  void* tracer = nullptr;  // per-thread profiler data of the driver's tracer
  bool thread_id_set = false;
  uint64_t thread_id = 0;  // the operating system's thread id

  // Every field back to its initial value.
  void clear();
};

// The calling thread's slot.
run_context_t* run_context_current();
void run_context_set_current(run_context_t* context);

// Gives the calling thread a context: the one in its slot if it has one; else,
// while the system is open, a pool record (kind 6, stamped) put into the slot,
// or the shared foreign context when the pool is empty. While the system is
// closed it returns the shared foreign context and leaves the slot alone. A
// pool record returns to the pool when the thread ends. Never allocates.
run_context_t* get_or_create_run_context();

// The thread-exit callback: acts only on `run_context_reason_thread_detach`,
// through `release_thread_run_context`.
void run_context_tls_callback(uint32_t reason);

// Empties the calling thread's slot and returns a pool record to the pool (only
// for that reason code, once the system was installed, while it is open).
void release_thread_run_context(uint32_t reason);

// Core start-up: installs the main context (kind 1, the calling thread's id)
// in the calling thread's slot, prepares the shared foreign context and the
// pool, and opens the system. Called once per process.
void run_context_system_start();

// Core shut-down: closes the system, waits until no thread is half way through
// an acquire or release, then clears the main context. Records held by live
// threads stay theirs; from now on every asking thread gets the shared foreign
// context. Never reopened.
void run_context_system_close();

run_context_t* run_context_main();
run_context_t* run_context_shared_foreign();

}  // namespace zarun
