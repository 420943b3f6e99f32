#pragma once
// The operating system's reason for a failed file operation, kept per
// thread. The file and path calls of the platform layer note the reason of
// their failure here (`native_error_last`); answers that callers expect, such
// as "no such entry" of a stat, an existence test or a removal, and "exists"
// of a folder creation, are not noted. A noted reason stays until the next
// failure or `native_error_clear`.

#include <cstddef>

namespace zarun::platform {

// The reason of the calling thread's last noted failure (an errno value), 0
// when none was noted since the last clear.
int native_error_last();
void native_error_clear();
// Notes `code` as the calling thread's reason: how a failure met on another
// thread (a transfer on "IO_Pump") reaches the thread that waits for it.
void native_error_set(int code);

// The system's text for `code` (strerror) in `buffer`, always terminated.
void native_error_text(int code, char* buffer, size_t size);

}  // namespace zarun::platform
