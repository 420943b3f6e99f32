#include "qvcore/startup/program_main.h"

#include "qvcore/core/cdl.h"
#include "qvcore/startup/startup.h"
#include "qvcore/messages/messages.h"

namespace zarun {

int process_exit_code(int result) {
  if (result > 255) return 255;
  if (result < 0) return result < -255 ? 255 : 256 + result;
  return result;
}

int program_main(int argc, char** argv, tool_body_t tool_body, before_startup_t before_startup) {
  static cdl_table_t table;
  g_cdl_table = &table;
  const bool stored_all = cdl_init(argc, argv);
  if (before_startup != nullptr) before_startup();
  core_startup();
  int result = 1;
  if (stored_all) {
    result = tool_body();
  } else {
    // Reported only now: before start-up the message would be discarded.
    msg_error("[cdl] Too many or too long command-line arguments; some were not stored.");
  }
  core_shutdown();
  return process_exit_code(result);
}

}  // namespace zarun
