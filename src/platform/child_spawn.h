#pragma once
// Starting a program as a child process whose standard output and standard
// error go into pipes, reading those pipes without blocking, and collecting
// the child's exit status.
//
// Every descriptor made here is close-on-exec, so a child started by one
// thread never inherits the pipes of a child that another thread starts at
// the same time (which would keep those pipes open after their child ended).

#include <cstddef>
#include <cstdint>

namespace zarun::platform {

using process_id_t = int64_t;
inline constexpr process_id_t process_id_invalid = -1;

// Creates a pipe: `read_fd` is non-blocking, `write_fd` blocking; both are
// above 2 (never a standard stream) and close-on-exec. False on failure
// (nothing is left open).
bool pipe_create(int& read_fd, int& write_fd);

// Closes a descriptor; false when the close reported an error (the
// descriptor is released anyway).
bool fd_close(int fd);

// Reads at most `capacity` bytes from a non-blocking pipe end. Returns the
// byte count (> 0), pipe_read_end when every writer has closed and the pipe
// is empty, pipe_read_empty when nothing is there now, or pipe_read_error.
inline constexpr int64_t pipe_read_end = 0;
inline constexpr int64_t pipe_read_empty = -1;
inline constexpr int64_t pipe_read_error = -2;
int64_t pipe_read(int fd, void* buffer, size_t capacity);

// Waits at most `timeout_ms` until one of `count` descriptors can be read
// (data or end of pipe). Negative descriptors are skipped. ready[i] tells
// which ones. Returns the number ready, 0 on time-out, -1 on failure.
int pipes_wait(const int* fds, bool* ready, uint32_t count, int timeout_ms);

// Starts the program at `path` (no search, no shell) with the argument
// vector `argv` (argv[0] first, null-terminated) and the parent's
// environment and current folder; standard input reads /dev/null, standard
// output and standard error are `stdout_fd` and `stderr_fd`. The child starts
// with no blocked signals and the default action for SIGPIPE. Returns the
// child's id, or process_id_invalid when the program could not be started
// (missing, not executable, out of resources). A SIGCHLD that this process
// ignores (as inherited from a parent that ignored it) is set back to its
// default action first, since ended children would otherwise be reaped
// before their exit status could be collected.
process_id_t process_spawn(const char* path, const char* const* argv, int stdout_fd, int stderr_fd);

// Exit status of an ended child as an unsigned 32-bit code: the exit code
// for a normal end, minus the signal number (as unsigned) for a child ended
// by a signal.
//
// process_wait blocks until the child ends; process_try_wait returns at once
// with false while the child still runs. Once the child has ended, both
// collect it (its id is then gone) and set `exit_code`, to 0xFFFFFFFF when
// the status cannot be read (the child was collected elsewhere);
// process_try_wait then returns true.
bool process_try_wait(process_id_t pid, uint32_t& exit_code);
void process_wait(process_id_t pid, uint32_t& exit_code);

}  // namespace zarun::platform
