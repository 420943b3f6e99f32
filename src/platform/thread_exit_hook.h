#pragma once
// A callback on thread exit, for threads the engine did not start itself: a
// thread that armed the hook has the callback run on it as it ends (after its
// body has returned, while its thread-local variables are still readable).
// The main thread's exit through `exit` does not run it.

namespace zarun::platform {

using thread_exit_callback_t = void (*)();

// Sets the process's one callback; the first call wins, later calls change nothing.
void thread_exit_hook_install(thread_exit_callback_t callback);

// Arms the hook for the calling thread; arming twice is the same as once.
// Does nothing before `thread_exit_hook_install`.
void thread_exit_hook_arm();

}  // namespace zarun::platform
