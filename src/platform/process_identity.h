#pragma once
// The identity of the running process.

#include <cstdint>

namespace zarun::platform {

// The operating system's id of the running process: unique among the
// processes running at the same time.
int64_t process_current_id();

}  // namespace zarun::platform
