#include "platform/child_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarun::platform {

namespace {

// Moves a descriptor above the standard streams, so that installing the
// child's streams never overwrites another pipe end.
bool lift_above_std_streams(int& fd) {
  if (fd > 2) return true;
  const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  fd = lifted;
  return lifted >= 0;
}

uint32_t decode_status(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<uint32_t>(-WTERMSIG(status));
  return 0xFFFFFFFFu;
}

// A process that ignores SIGCHLD (or asks not to keep ended children) has
// its children reaped by the system as they end, and waitpid can no longer
// tell their exit status. A program inherits that from a parent that ignored
// the signal. The default action ignores the signal just the same but keeps
// an ended child until it is waited for, so it is put back before each start.
void keep_ended_children_for_wait() {
  struct sigaction current = {};
  if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
  if (current.sa_handler == SIG_IGN) current.sa_handler = SIG_DFL;
  current.sa_flags &= ~SA_NOCLDWAIT;
  (void)sigaction(SIGCHLD, &current, nullptr);
}

}  // namespace

bool pipe_create(int& read_fd, int& write_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const bool lifted_read = lift_above_std_streams(fds[0]);
  const bool lifted_write = lift_above_std_streams(fds[1]);
  if (!lifted_read || !lifted_write || fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    return false;
  }
  read_fd = fds[0];
  write_fd = fds[1];
  return true;
}

bool fd_close(int fd) {
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close a descriptor another thread has just been given.
  return close(fd) == 0;
}

int64_t pipe_read(int fd, void* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = read(fd, buffer, capacity);
    if (n > 0) return n;
    if (n == 0) return pipe_read_end;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? pipe_read_empty : pipe_read_error;
  }
}

int pipes_wait(const int* fds, bool* ready, uint32_t count, int timeout_ms) {
  constexpr uint32_t max_fds = 8;
  if (count > max_fds) return -1;
  pollfd p[max_fds];
  for (uint32_t i = 0; i < count; ++i) {
    p[i].fd = fds[i];
    p[i].events = POLLIN;
    p[i].revents = 0;
    ready[i] = false;
  }
  const int n = poll(p, count, timeout_ms);
  if (n < 0) return errno == EINTR ? 0 : -1;
  int found = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // POLLHUP and POLLERR mean the next read reports the end or the error.
    if (p[i].fd >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      ready[i] = true;
      ++found;
    }
  }
  return found;
}

process_id_t process_spawn(const char* path, const char* const* argv, int stdout_fd, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return process_id_invalid;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return process_id_invalid;
  }

  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2) == 0 &&
            posix_spawnattr_setsigmask(&attr, &no_signals) == 0 &&
            posix_spawnattr_setsigdefault(&attr, &default_signals) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

  pid_t pid = -1;
  if (ok) keep_ended_children_for_wait();
  // posix_spawn takes the vector as char* const[] for historical reasons; it
  // does not write to it.
  if (ok) ok = posix_spawn(&pid, path, &actions, &attr, const_cast<char* const*>(argv), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return ok ? process_id_t(pid) : process_id_invalid;
}

bool process_try_wait(process_id_t pid, uint32_t& exit_code) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  exit_code = r < 0 ? 0xFFFFFFFFu : decode_status(status);
  return true;
}

void process_wait(process_id_t pid, uint32_t& exit_code) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (r < 0 && errno == EINTR);
  exit_code = r < 0 ? 0xFFFFFFFFu : decode_status(status);
}

}  // namespace zarun::platform
