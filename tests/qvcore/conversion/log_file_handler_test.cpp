/*
 * Checks a log file that receives the dispatched messages for as long as its handler is open. A
 * fake clock supplies the elapsed time stamped on the lines, while the calendar time for the
 * heading is passed to `open` separately, so the whole text can be compared exactly. Tests move
 * the clock, send messages and read the file back.
 */
#include "qvcore/conversion/log_file_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "qvcore/timer/system_timer.h"
#include "qvcore/timer/wall_clock.h"
#include "qvcore/ufs/fs_system.h"
#include "support/fake_clock.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

namespace zarun::test {
namespace {

// 2020-09-13 12:26:40 UTC.
constexpr int64_t opened_at = 1600000000;
const char first_line[] = "************ : log created on : Sunday September 13 2020 @ 12:26:40\r\n";

// A log in a temporary folder whose clock counts microseconds exactly:
// `at(us)` moves the clock to `us` after the log was opened.
class log_file_handler_test : public ::testing::Test {
 protected:
  // The time zone is fixed first because the heading shows a calendar time, which would otherwise
  // depend on the machine. The frequency must be set before the timer is initialized; it makes one
  // count a microsecond.
  log_file_handler_test() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    fs_system_start();
    fake.frequency = 1000000;
    EXPECT_TRUE(timer.initialize());
  }
  ~log_file_handler_test() override { fs_system_stop(); }

  void at(uint64_t us) { fake.counter = us; }
  std::string text() const { return read_file(path); }

  message_capture_t capture;  // the dispatcher the log joins
  fake_clock_t fake;
  // The timer works on `fake` and the clock on the timer, so these three must stay in this order.
  // Likewise `path` is built from `folder`.
  timer::qpc_pure_timer_t timer{fake};
  timer::wall_clock_t clock{&timer};
  temp_folder_t folder;
  const std::string path = folder / "mass_convert.log";
};

TEST_F(log_file_handler_test, lines_carry_the_time_since_opening_and_the_level) {
  write_file(path, std::string(500, 'x'));  // an earlier log is replaced
  {
    log_file_handler_t log(clock);
    ASSERT_TRUE(log.open(path.c_str(), opened_at));
    at(1500000);
    msg_info("[proj] converting");
    // Stamps are cut to milliseconds, not rounded: 1500999 us still shows as 00:00:01.500.
    at(1500999);
    msg_warning("careful");
    msg_debug("never in the log");
    // 3725.25 seconds are 1 hour, 2 minutes and 5.250 seconds.
    at(3725250000);
    msg_error("failed");
    // 360000 seconds are 100 hours: the hours grow to three digits instead of wrapping into days,
    // and the 7 us vanish.
    at(uint64_t{360000000000} + 7);
    msg_info("a long run");
  }
  msg_info("after the log was closed");
  EXPECT_EQ(text(), std::string(first_line) +
                        "00:00:01.500 : [proj] converting\r\n"
                        "00:00:01.500 : <WARNING> careful\r\n"
                        "01:02:05.250 : <ERROR> failed\r\n"
                        "100:00:00.000 : a long run\r\n");
}

TEST_F(log_file_handler_test, the_time_counts_from_the_opening) {
  // The clock already stands at 42 seconds when the log opens, so a stamp of 00:00:00.061 shows
  // that this start is subtracted.
  at(42000000);
  log_file_handler_t log(clock);
  ASSERT_TRUE(log.open(path.c_str(), opened_at));
  at(42000000 + 61001);
  msg_info("one");
  EXPECT_EQ(text(), std::string(first_line) + "00:00:00.061 : one\r\n");
}

TEST_F(log_file_handler_test, a_log_that_cannot_be_created_leaves_the_console_alone) {
  // A folder stands where the log should go.
  const std::string taken = folder / "single_convert.log";
  std::filesystem::create_directories(taken);
  {
    log_file_handler_t log(clock);
    EXPECT_FALSE(log.open(taken.c_str(), opened_at));
    const std::vector<captured_message_t> reported = {
        {msg_level_error, "[fs] Failed to open file '" + taken + "' in the create_truncate mode."},
        {msg_level_error, "[fs] Reason: File exists"}};
    EXPECT_EQ(capture.messages, reported);
    EXPECT_FALSE(log.is_open());
    capture.messages.clear();
    // After the failed open, a message must still reach the capture once and unchanged.
    msg_info("console only");
  }
  const std::vector<captured_message_t> expected = {{msg_level_info, "console only"}};
  EXPECT_EQ(capture.messages, expected);
}

}  // namespace
}  // namespace zarun::test
