#include "qvcore/startup/startup.h"

#include <clocale>

#include "qvcore/core/cdl.h"
#include "qvcore/messages/messages.h"
#include "qvcore/profiling/profiler.h"
#include "qvcore/profiling/profiler_data.h"
#include "qvcore/profiling/profiler_tracer_pool.h"
#include "qvcore/system/cpu.h"
#include "qvcore/timer/system_timer.h"
#include "qvcore/ufs/fs_io_server_generic.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_resource_tie.h"
#include "qvcore/thread/run_context.h"
#include "qvcore/thread/thread.h"
#include "qvcore/thread/worker_pool.h"

namespace zarun {
namespace {

// The core is always linked into programs, never into a shared library.
constexpr bool code_in_dll = false;

bool g_worker_pool_requested = false;
uint32_t g_worker_strategy = worker_strategy_per_core;
int32_t g_worker_count = 0;


}  // namespace

void core_request_worker_pool(uint32_t strategy, int32_t explicit_count) {
  g_worker_pool_requested = true;
  g_worker_strategy = strategy;
  g_worker_count = explicit_count;
}

bool core_trace_requested() { return cdl_param("-trace") != -1; }

bool is_windows_vista_or_later() { return true; }

void windows_verify_dll_tls(bool in_dll) {
  if (in_dll != code_in_dll) {
    if (in_dll) {
      assertion_failed("qvcore/thread/run_context_system", __LINE__, __PRETTY_FUNCTION__,
                       "[thread] Missing qvcore DllMain() integration.");
    }
    assertion_failed("qvcore/thread/run_context_system", __LINE__, __PRETTY_FUNCTION__,
                     "[thread] Missing QVCORE_code_in_dll flag.");
  }
  if (in_dll && !is_windows_vista_or_later()) {
    assertion_failed("qvcore/thread/run_context_system", __LINE__, __PRETTY_FUNCTION__,
                     "[thread] This code requires Windows Vista or greater.");
  }
}

void core_startup() {
  thread::main_thread_set_current();                 // 1
  std::setlocale(LC_ALL, "C.UTF-8");                 // 2
  msg_dispatcher_create();                           // 3: messages are delivered from here on
  cpu_detect_startup();                              // 4
  timer::initialize();                               // 5: fatal without a usable timer
  console_message_handler_install();                 // 6: ... and reach the console from here on
  unit_resource_tie_install_default();               // 7
  windows_verify_dll_tls(false);                     // 8
  run_context_system_start();                        // 9: before any thread the core starts
  profiler_process_record_create();                  // 10
  if (g_worker_pool_requested) start_thread_pool(g_worker_strategy, g_worker_count, cpu_core_count());  // 11
  fs_system_start();                                 // 12: also starts "IO_Pump"
  fs_read_server_start();                            // 13: starts "IO Scheduler"
  profiler_create(core_trace_requested());          // 14
}

void core_shutdown() {
  profiler_destroy();                 // 1: flushed first, while the file system still runs
  fs_read_server_stop();              // 2: finishes whatever is still queued
  fs_system_stop();                   // 3
  if (g_worker_pool_requested) {      // 4: every worker has ended before contexts close
    stop_thread_pool();
    g_worker_pool_requested = false;
  }
  profiler_process_record_destroy();  // 5
  profiler_tracers_return();          // 6
  run_context_system_close();         // 7
  unit_resource_tie_remove_default();  // 8
  console_message_handler_remove();   // 9: flushes both streams
  timer::shutdown();                  // 10
  msg_dispatcher_destroy();           // 11: messages are discarded from here on
}

}  // namespace zarun
