/*
 * Gives threads their run context through a thread-local slot and lends pool records to foreign
 * threads. An acquire pops a free record and arms the exit hook; when the thread ends, the hook
 * leads to release_thread_run_context, which pushes the record back. Acquire and release both
 * count themselves in g_users while they touch the pool, so that closing can wait for them. Start
 * must run before the pool can be used.
 */
#include "qvcore/thread/run_context.h"

#include <mutex>

#include "platform/os_thread.h"
#include "platform/thread_exit_hook.h"
#include "qvcore/thread/locks.h"

namespace zarun {

namespace {

constexpr uint32_t pool_size = 64;
constexpr uint32_t open_bit = 0x80000000u;
constexpr uint32_t user_mask = 0x7FFFFFFFu;

thread_local run_context_t* t_slot = nullptr;

run_context_t g_main_context;
run_context_t g_shared_foreign_context;
run_context_t g_pool[pool_size];
// The free records, used as a stack; guarded by g_pool_lock.
run_context_t* g_free[pool_size];
uint32_t g_free_count = 0;
srw_lock_t g_pool_lock;

// Stays true after closing, so ending threads still empty their slots then.
std::atomic<bool> g_installed{false};
// Bit 31: the system is open. Bits 0 to 30: threads inside an acquire or
// release right now, which shut-down waits out.
std::atomic<uint32_t> g_users{0};

// Counts the caller in as a user; false (not counted) once the system is closed.
bool join_users() {
  // A failed exchange reloads `word`, so the open bit is tested again before each new try. With
  // two users inside, 0x80000002 becomes 0x80000003.
  uint32_t word = g_users.load();
  for (;;) {
    if ((word & open_bit) == 0) return false;
    if (g_users.compare_exchange_weak(word, word + 1)) return true;
  }
}

void leave_users() { g_users.fetch_sub(1); }

void on_thread_exit() { run_context_tls_callback(run_context_reason_thread_detach); }

}  // namespace

void run_context_t::clear() {
  magic = 0;
  kind = 0;
  owner = nullptr;
  current_task.store(nullptr, std::memory_order_relaxed);
  tracer = nullptr;
  thread_id_set = false;
  thread_id = 0;
}

run_context_t* run_context_current() { return t_slot; }

void run_context_set_current(run_context_t* context) { t_slot = context; }

run_context_t* run_context_main() { return &g_main_context; }

run_context_t* run_context_shared_foreign() { return &g_shared_foreign_context; }

run_context_t* get_or_create_run_context() {
  if (t_slot != nullptr) return t_slot;
  // Neither slot nor exit hook is touched here, so a later call by this thread takes the same path
  // again.
  if (!join_users()) return &g_shared_foreign_context;

  run_context_t* record = nullptr;
  {
    srw_lock_guard_t hold(g_pool_lock);
    if (g_free_count > 0) {
      record = g_free[--g_free_count];
      record->clear();
    }
  }
  if (record != nullptr) {
    record->kind = run_context_kind_foreign;
    record->magic = run_context_magic;
    t_slot = record;
  } else {
    t_slot = &g_shared_foreign_context;
  }
  // The slot must be emptied when the thread ends, shared context or not.
  platform::thread_exit_hook_arm();
  leave_users();
  return t_slot;
}

void run_context_tls_callback(uint32_t reason) { release_thread_run_context(reason); }

void release_thread_run_context(uint32_t reason) {
  if (reason != run_context_reason_thread_detach || !g_installed.load() || t_slot == nullptr) return;
  run_context_t* context = t_slot;
  // Emptied before the checks below, so the slot is cleared for main and engine-thread contexts
  // too, and a second call does nothing.
  t_slot = nullptr;

  if (context->magic != run_context_magic || context->kind != run_context_kind_foreign) return;
  // Once the system is closed, the record is not put back on the free stack.
  if (!join_users()) return;
  // The shared context is not part of the pool and other threads may still be using it, so it
  // keeps its stamp.
  if (context != &g_shared_foreign_context) {
    context->magic = 0;
    context->kind = 0;
    context->tracer = nullptr;
    context->thread_id_set = false;
    srw_lock_guard_t hold(g_pool_lock);
    g_free[g_free_count++] = context;
  }
  leave_users();
}

void run_context_system_start() {
  g_main_context.clear();
  g_main_context.magic = run_context_magic;
  g_main_context.kind = run_context_kind_main;
  g_main_context.thread_id = platform::os_current_thread_id();
  g_main_context.thread_id_set = true;
  t_slot = &g_main_context;

  g_shared_foreign_context.clear();
  g_shared_foreign_context.magic = run_context_magic;
  g_shared_foreign_context.kind = run_context_kind_foreign;

  {
    srw_lock_guard_t hold(g_pool_lock);
    // Stacked so that records are handed out first to last.
    for (uint32_t i = 0; i < pool_size; ++i) {
      g_pool[i].clear();
      g_free[i] = &g_pool[pool_size - 1 - i];
    }
    g_free_count = pool_size;
  }

  platform::thread_exit_hook_install(on_thread_exit);
  g_installed.exchange(true);
  // Opening comes last: a thread that gets past join_users finds the pool filled and the exit hook
  // installed.
  g_users.fetch_or(open_bit);
}

void run_context_system_close() {
  // With the open bit gone nobody new can join, so the user count can only fall.
  g_users.fetch_and(user_mask);
  while ((g_users.load() & user_mask) != 0) {
    { srw_lock_guard_t hold(g_pool_lock); }
    // Taking the pool lock above waits for a thread inside it; the second look avoids a sleep if
    // that was the last user.
    if ((g_users.load() & user_mask) != 0) platform::os_sleep_ms(1);
  }
  g_main_context.magic = 0;
  g_main_context.tracer = nullptr;
  g_main_context.thread_id_set = false;
}

}  // namespace zarun
