#pragma once
// The identity of the running process.

#include <cstdint>

namespace zarun::platform {

// The operating system's id of the running process: unique among the
// processes running at the same time.
int64_t process_current_id();

// Whether a process with the id `id` is running now (the running process
// included). An id that no process can have is not running, nor is a
// process that has ended and waits to be reaped (it writes nothing more). A
// running process that has taken over the id of an ended one counts as
// running.
bool process_is_alive(int64_t id);

}  // namespace zarun::platform
