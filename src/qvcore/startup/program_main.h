#pragma once
// The frame every program's main() runs: store the arguments, start the core,
// run the tool body, stop the core, and turn the tool's result into an exit
// code.

namespace zarun {

// The tool body of a program; returns the number of failed inputs (1 for a
// command-line error), or a negative result in the driver.
using tool_body_t = int (*)();

// Runs on the main thread after the arguments are stored and before core
// start-up (no message reaches anyone yet): where a program reads the
// settings that start-up needs, such as the driver's worker count.
using before_startup_t = void (*)();

// Stores the arguments (cdl_init), runs `before_startup` (when not null),
// core_startup, the tool body and core_shutdown, and returns the process
// exit code. When the arguments could not all be stored (too many, too
// long, or not UTF-8) the tool body is not run: the program reports it and
// fails, rather than converting fewer inputs than it was given and exiting 0.
int program_main(int argc, char** argv, tool_body_t tool_body, before_startup_t before_startup = nullptr);

// POSIX keeps 8 bits of an exit code: a failure count is clamped to 255 so
// that no count ever exits 0; a negative result r exits as 256 + r.
int process_exit_code(int result);

}  // namespace zarun
