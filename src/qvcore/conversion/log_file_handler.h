#pragma once
// log_file_handler_t: a message listener that copies every message of a run
// into a log file, one line per message stamped with the time since the log
// was opened:
//
//   ************ : log created on : Thursday December 17 2026 @ 05:23:54
//   00:00:01.500 : an info line
//   00:00:02.000 : <WARNING> a warning
//   00:01:00.250 : <ERROR> an error
//
// every line ending in CR LF. Debug messages are not written.

#include <cstdint>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/messages/messages.h"
#include "qvcore/timer/wall_clock.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

class log_file_handler_t final : public message_handler_t {
 public:
  // A handler without a file, stamping lines by `clock`.
  explicit log_file_handler_t(timer::wall_clock_t& clock = timer::wall_clock()) : clock_(clock) {}
  // When a file is open: unregisters the handler from the message
  // dispatcher and closes the file.
  ~log_file_handler_t() override;
  log_file_handler_t(const log_file_handler_t&) = delete;
  log_file_handler_t& operator=(const log_file_handler_t&) = delete;

  // Creates (or overwrites) the log file `path` (open_file_for_write), writes
  // its first line with the local time of `calendar_seconds`, starts the
  // line clock and registers the handler with the message dispatcher. False,
  // after the file system's messages, when the file cannot be opened: the
  // handler then stays unregistered. Call once.
  bool open(const char* path, int64_t calendar_seconds);

  // Writes one line for a message of level 1 or above. A write that fails
  // is not reported.
  void handle(const message_t& msg) override;

  bool is_open() const { return file_.get() != nullptr; }

 private:
  timer::wall_clock_t& clock_;
  auto_ptr_t<file_t> file_;
  uint64_t start_us_ = 0;
};

}  // namespace zarun
