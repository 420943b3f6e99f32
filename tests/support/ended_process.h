#pragma once
// The id of a process that has ended, for what a killed process leaves
// behind (buffer files named after their process).

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace zarun::test {

// Starts a child that ends at once and waits for it: its id names no running
// process (until the system gives the id out again, far later).
inline int64_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  (void)::waitpid(child, &status, 0);
  return child;
}

// A child that has ended but is not reaped yet (a zombie) while the object
// lives: its id still answers signal 0, as the converters of a killed
// driver do until whoever adopted them reaps them.
class unreaped_process_t {
 public:
  unreaped_process_t() {
    child_ = ::fork();
    if (child_ == 0) ::_exit(0);
    siginfo_t info{};
    // Waits for the end without reaping.
    (void)::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT);
  }
  unreaped_process_t(const unreaped_process_t&) = delete;
  unreaped_process_t& operator=(const unreaped_process_t&) = delete;
  ~unreaped_process_t() {
    int status = 0;
    (void)::waitpid(child_, &status, 0);
  }
  int64_t id() const { return child_; }

 private:
  pid_t child_;
};

}  // namespace zarun::test
