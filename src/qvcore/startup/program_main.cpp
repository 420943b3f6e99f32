/*
 * Runs a program from stored arguments to exit code: the core is up only around the tool body, and
 * that body is skipped when an argument could not be stored. The reason for such a failure waits
 * in the report of cdl_init until the core can deliver messages.
 */
#include "qvcore/startup/program_main.h"

#include "qvcore/core/cdl.h"
#include "qvcore/startup/startup.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/utf8.h"

namespace zarun {

namespace {

// Says which arguments were not stored and why, so that a caller can mend
// its command line.
void report_unstored_arguments(const cdl_init_report_t& report) {
  if (report.failure == cdl_init_failure_not_utf8) {
    string_dyn_t shown;
    if (report.failed_text == nullptr || !utf8_escape_for_display(shown, report.failed_text)) shown.clear();
    msg_error("[cdl] Argument %u is not valid UTF-8: '%s'.", report.failed_index, shown.c_str());
  } else if (report.failure == cdl_init_failure_no_room) {
    msg_error("[cdl] Argument %u is too long: the arguments may take %u bytes together, one terminating zero each.",
              report.failed_index, cdl_text_capacity);
  }
  // Tested apart from the chain above, so a command line with both problems gets both messages.
  if (report.given > cdl_max_args) {
    msg_error("[cdl] Too many arguments: %u given, at most %u stored (the program's path included).", report.given,
              cdl_max_args);
  }
}

}  // namespace

int process_exit_code(int result) {
  if (result > 255) return 255;
  // For example -1 exits as 255 and -255 as 1; -256 would come out as 0, hence the clamp below
  // -255.
  if (result < 0) return result < -255 ? 255 : 256 + result;
  return result;
}

int program_main(int argc, char** argv, tool_body_t tool_body, before_startup_t before_startup) {
  static cdl_table_t table;
  g_cdl_table = &table;
  const bool stored_all = cdl_init(argc, argv);
  if (before_startup != nullptr) before_startup();
  core_startup();
  // Stays 1 when the tool body is skipped, so the process exits as failed.
  int result = 1;
  if (stored_all) {
    result = tool_body();
  } else {
    // Reported only now: before start-up the message would be discarded.
    msg_error("[cdl] Too many or too long command-line arguments; some were not stored.");
    report_unstored_arguments(cdl_last_init_report());
  }
  core_shutdown();
  return process_exit_code(result);
}

}  // namespace zarun
