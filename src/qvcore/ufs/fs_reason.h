#pragma once
// The system's reason for a failed file operation, told after the message
// that reports the failure: "read-only file system", "no space left on
// device", "permission denied" say what a user must mend.
//
// A caller clears the reason before the operation whose failure it reports
// and, after its own message, reports the reason the operation met on this
// thread (a read or write failed on "IO_Pump" counts for the thread that
// waited for it). Nothing is reported when the failure had no system reason
// (a path too long, a name refused before any system call).

namespace zarun {

// Forgets any earlier reason of this thread.
void fs_reason_clear();

// When a system call of this thread failed since fs_reason_clear, reports
// its reason as the error "[fs] Reason: %s" (the system's text) and forgets
// it; otherwise nothing.
void fs_reason_report();

}  // namespace zarun
