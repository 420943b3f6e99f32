#pragma once
// Ending the process on a broken invariant. The engine never unwinds: a fatal
// report is printed, both standard streams are flushed, and the process aborts
// (SIGABRT), which a parent process sees as a failed child.

namespace zarun::platform {

// Writes `text` to standard error unbuffered, without formatting.
void write_stderr_raw(const char* text);

// Flushes standard output and standard error, then aborts. Never returns.
[[noreturn]] void flush_and_abort();

}  // namespace zarun::platform
