#pragma once
#include <cstdint>

namespace zarun::platform {

// The operating system's id of the calling thread.
uint32_t current_thread_id();

}  // namespace zarun::platform
