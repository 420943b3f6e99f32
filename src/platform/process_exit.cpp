/*
 * Writes a fatal report straight to the descriptor and ends the process.
 */
#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zarun::platform {

void write_stderr_raw(const char* text) {
  // Text still buffered in stderr must go out first to stay ahead of this.
  std::fflush(stderr);
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void flush_and_abort() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zarun::platform
