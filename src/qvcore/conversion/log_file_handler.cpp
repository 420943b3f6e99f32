/*
 * Writes messages to a log file, each stamped with the time since the log was opened. Opening
 * writes the heading and takes the start time before it registers the handler, so that the first
 * message finds both ready; destruction unregisters before it closes the file.
 */
#include "qvcore/conversion/log_file_handler.h"

#include <cinttypes>

#include "qvcore/timer/calendar_time.h"
#include "qvcore/ufs/fs_open.h"

namespace zarun {

log_file_handler_t::~log_file_handler_t() {
  if (file_.get() == nullptr) return;
  unregister_message_handler(this);  // under the message lock: no line is being written
  file_.reset();
}

bool log_file_handler_t::open(const char* path, int64_t calendar_seconds) {
  file_ = open_file_for_write(path);
  if (file_.get() == nullptr) return false;
  string_local_t<format_time_max_length + 1> created;
  (void)format_time(created, 0, calendar_seconds);
  (void)file_->printf("************ : log created on : %s\r\n", created.c_str());
  start_us_ = clock_.now_us();
  register_message_handler(this);
  return true;
}

void log_file_handler_t::handle(const message_t& msg) {
  if (msg.level == msg_level_debug || file_.get() == nullptr) return;
  const uint64_t elapsed = clock_.now_us() - start_us_;
  const uint64_t hours = elapsed / 3600000000u;
  // An elapsed time of 3723004000 microseconds gives 1 hour and a rest of 123004 ms, hence 2
  // minutes, 3 seconds and 4 ms: "01:02:03.004". Hours do not wrap at 24.
  const uint64_t rest_ms = elapsed / 1000 - hours * 3600000u;
  const uint64_t minutes = rest_ms / 60000;
  const uint64_t seconds = (rest_ms % 60000) / 1000;
  const uint64_t milliseconds = (rest_ms % 60000) % 1000;
  const char* prefix = msg.level == msg_level_warning ? "<WARNING> " : msg.level == msg_level_error ? "<ERROR> " : "";
  (void)file_->printf("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64 " : %s%s\r\n",
                      static_cast<int64_t>(hours), static_cast<int64_t>(minutes), static_cast<int64_t>(seconds),
                      static_cast<int64_t>(milliseconds), prefix, msg.c_str());
}

}  // namespace zarun
