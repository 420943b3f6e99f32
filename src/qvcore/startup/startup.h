#pragma once
// Core start-up and shut-down: the fixed order in which every program brings
// the engine core's services up before its tool body runs and takes them down
// afterwards (exactly the reverse order). See program_main.h for the frame
// that calls these.

#include <cstdint>

namespace zarun {

// Brings the core up; fatal on an unusable timer or a thread that cannot be
// created, otherwise always completes. Call once, on the main thread.
void core_startup();

// Takes the core down in reverse order; call once after core_startup, on the
// same thread, when no other thread uses the core any more.
void core_shutdown();

// The driver asks for its worker pool before core start-up, with the strategy
// that sizes it (worker_pool.h: one worker per core, or an explicit count);
// the other programs never start one.
void core_request_worker_pool(uint32_t strategy, int32_t explicit_count);

// Whether the command line asks for tracing ("-trace" as an option of its
// own): start-up creates the profiler enabled exactly then.
bool core_trace_requested();

// Checks that the core is built for a program (in_dll false) rather than a
// library; a mismatch is fatal.
void windows_verify_dll_tls(bool in_dll);
bool is_windows_vista_or_later();

}  // namespace zarun
