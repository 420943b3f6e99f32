/*
 * Makes the gettid system call each time and caches nothing.
 */
#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zarun::platform {

uint32_t current_thread_id() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace zarun::platform
