#include "platform/process_identity.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace zarun::platform {

int64_t process_current_id() { return static_cast<int64_t>(::getpid()); }

namespace {

// Whether the process `id` has ended and only waits to be reaped (a zombie):
// its state in /proc/<id>/stat, the letter after the name's closing
// parenthesis. A process killed together with its parent is reaped by
// whoever adopts it, which may take a while; until then it still answers
// signal 0. False when the state cannot be read.
bool process_has_ended(int64_t id) {
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/%lld/stat", static_cast<long long>(id));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof(text) - 1);
  (void)::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* close = std::strrchr(text, ')');
  if (close == nullptr || close[1] != ' ') return false;
  return close[2] == 'Z' || close[2] == 'X';
}

}  // namespace

bool process_is_alive(int64_t id) {
  if (id <= 0 || id > INT_MAX) return false;
  // Signal 0 only asks: a process that exists but belongs to another user
  // answers EPERM.
  const bool exists = ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
  return exists && !process_has_ended(id);
}

}  // namespace zarun::platform
