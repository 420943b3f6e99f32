#pragma once
// Operating-system threads for the engine's thread objects.
//
// A thread is created suspended: it exists, but its entry does not run until
// `os_thread_resume` opens its start gate, so the creator can finish storing
// its own bookkeeping (and the thread's priority) first. The creator must
// eventually resume it and then `os_thread_join` it, which frees the handle.

#include <cstdint>

namespace zarun::platform {

struct os_thread_t;  // opaque handle, owned by the creator until joined
using os_thread_entry_t = void (*)(void* argument);

// Creates a suspended thread that will run `entry(argument)`. `stack_size` 0
// takes the system default; a size below the system minimum is raised to it.
// `name` is shown by debuggers and `ps`: cut to 15 bytes (on a character
// boundary), and taken by the thread itself when it first runs. Returns null when the system cannot create a thread.
os_thread_t* os_thread_create_suspended(uint32_t stack_size, const char* name, os_thread_entry_t entry,
                                        void* argument);

// Scheduling priority for a suspended thread, applied by the thread itself as
// it passes the gate: 0 leaves it alone, above 0 raises it (as far as the
// process may), below 0 lowers it one step below the creator's.
void os_thread_set_priority(os_thread_t* thread, int32_t priority);

// Ideal-processor hint for a thread (null: the calling thread). Always true and
// never pins: a pinned worker would pin every converter process it starts.
bool os_thread_set_ideal_processor(os_thread_t* thread, uint32_t processor_number);

// Opens the start gate; call once.
void os_thread_resume(os_thread_t* thread);

// Waits without limit until the thread has ended, then frees the handle.
void os_thread_join(os_thread_t* thread);

// The operating system's id of the calling thread.
uint64_t os_current_thread_id();

void os_sleep_ms(uint32_t milliseconds);

}  // namespace zarun::platform
