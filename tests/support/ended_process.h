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

}  // namespace zarun::test
