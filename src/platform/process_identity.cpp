#include "platform/process_identity.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace zarun::platform {

int64_t process_current_id() { return static_cast<int64_t>(::getpid()); }

bool process_is_alive(int64_t id) {
  if (id <= 0 || id > INT_MAX) return false;
  // Signal 0 only asks: a process that exists but belongs to another user
  // answers EPERM.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace zarun::platform
