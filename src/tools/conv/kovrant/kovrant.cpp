// kovrant: brings a project's conversion cache up to date. It loads the
// conversion rules (kovrant.ukv in the current folder), asks every converter
// the rules name for its version, and lets the project's conversion device
// convert one target, one source, one folder or the whole tree, running the
// converters in batches on its worker threads. Everything it reports also
// goes to a log file in the current folder.
//
//   kovrant -root ROOT TARGET_NAME
//   kovrant -root ROOT -source SOURCE_NAME
//   kovrant -root ROOT -dir [-update|-all] PATH
//   kovrant -root ROOT -update|-all
//   options: -config FILE, -threads N
//
// Exit code: 0; 1 for a command-line, root or rules failure; otherwise the
// conversion's result as 256 + result: 249 (-7) a conversion failed, 250 (-6)
// no rule converts the -source, 253 (-3) no source for the target.

#include <cstdint>

#include "qvcore/conversion/conversion_batches.h"
#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_item.h"
#include "qvcore/conversion/conversion_rule_lookup.h"
#include "qvcore/conversion/conversion_system.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/core/cdl.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/startup/startup.h"
#include "qvcore/conversion/log_file_handler.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/worker_pool.h"
#include "qvcore/timer/calendar_time.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_system.h"
#include "thread_count_option.h"

namespace {

using namespace zarun;

enum : int32_t { result_no_source_rule = -6 };

// The last argument as the program received it: the target, source or
// folder of the run.
const char* g_last_argument = "";
// A -threads value that was refused before start-up, to be reported once
// messages reach someone; null when none was.
const char* g_refused_thread_count = nullptr;

struct run_modes_t {
  bool all = false;
  bool update = false;
  bool dir = false;
  bool source = false;

  bool whole_tree() const { return all || update || dir; }
  bool target() const { return !all && !update && !dir && !source; }
  const char* mode_text() const { return all ? "all" : "update"; }
};

void report_usage() {
  msg_error("Not enough parameters.");
  msg_info("Usage:");
  msg_info("Convert a resource given the target name (in-engine name):");
  msg_info("  kovrant -root ROOT TARGET_NAME");
  msg_info("Convert a resource given the source name (asset creator's name):");
  msg_info("  kovrant -root ROOT -source SOURCE_NAME");
  msg_info("Convert a subdirectory, recursively, in update mode (the -update option is optional):");
  msg_info("  kovrant -root ROOT -dir -update PATH");
  msg_info("Convert all resource in a subdirectory, recursively:");
  msg_info("  kovrant -root ROOT -dir -all PATH");
  msg_info("Convert everything, in update mode:");
  msg_info("  kovrant -root ROOT -update");
  msg_info("Convert everything:");
  msg_info("  kovrant -root ROOT -all");
}

// Before start-up: the worker pool's size. A count that would leave no
// worker (0, no digits, "08") would make the first conversion wait for
// ever; it falls back to one worker per core.
void read_worker_settings() {
  uint32_t strategy = worker_strategy_per_core;
  int32_t count = -1;
  if (cdl_param("-threads") != -1 && cdl_argc() == 2) {
    const char* value = cdl_arg();
    const int32_t parsed = thread_count_parse(value);
    if (parsed > 0) {
      strategy = worker_strategy_explicit;
      count = parsed;
    } else {
      g_refused_thread_count = value;
    }
  }
  core_request_worker_pool(strategy, count);
}

// The -root value checked as the converters check theirs. In target mode the
// last argument is the target, never a root value. False after the option's
// own message (if any); `root` then holds the name as far as it was taken.
bool take_root(converter_root_name_t& root, const run_modes_t& modes) {
  const int32_t at = cdl_param("-root");
  uint32_t items = cdl_argc();
  if (modes.target() && at != -1 && items >= 2 && static_cast<uint32_t>(at) + items == cdl_scope_size()) --items;
  return converter_take_root(items, root);
}

int32_t convert_source(rcfs_device_t& device, const char* source) {
  rule_u* rule = filter_conversion_source(source);
  if (rule == nullptr || !rule->is_live()) return result_no_source_rule;
  conversion_item_list_t items;
  if (items.append(source, rule) == nullptr) return rcfs_result_conversion_failed;
  return device.run_conversions(items) != 0 ? rcfs_result_conversion_failed : rcfs_result_ok;
}

int32_t run_work(rcfs_device_t& device, const char* label, const run_modes_t& modes) {
  const bool update = !modes.all;
  if (modes.dir) {
    msg_info("[%s] Massconverting the data @ %s (%s)", label, g_last_argument, modes.mode_text());
    return device.refresh_directory(g_last_argument, update, true);
  }
  if (modes.all || modes.update) {
    msg_info("[%s] Massconverting the data (%s)", label, modes.mode_text());
    return device.refresh_directory("/", update, true);
  }
  if (modes.source) return convert_source(device, g_last_argument);
  msg_info("[%s] Kovranting target '%s'", label, g_last_argument);
  return device.convert(g_last_argument);
}

void report_duration(const char* label, int64_t seconds) {
  if (seconds > 0) {
    msg_info("[%s] Conversion finished in %d:%02d:%02d", label, static_cast<int>(seconds / 3600),
             static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
  } else {
    msg_info("[%s] Conversion finished instantaneously.", label);
  }
}

// Everything between the driver's unit system coming and going.
int32_t run_with_unit_system(unit_system_t& system, const run_modes_t& modes) {
  const int64_t start = calendar_time_now();
  auto_ptr_t<log_file_handler_t> log(new log_file_handler_t());
  (void)log->open(modes.whole_tree() ? "mass_convert.log" : "single_convert.log", start);
  if (g_refused_thread_count != nullptr) {
    msg_warning("Invalid -threads value '%s', using the default.", g_refused_thread_count);
  }

  converter_root_name_t root;
  if (!take_root(root, modes)) {
    msg_error("Resource root (%s) was not found.", root.c_str());
    return 1;
  }
  if (cdl_param("-config") != -1) {
    if (cdl_argc() != 2) {
      msg_error("Conversion config parameter malformed!");
      return 1;
    }
    conversion_rules_file_name.assign_cstr(cdl_arg());
  }
  if (!init_conversion_system()) {
    msg_error("Failed to initialize conversion system.");
    log.reset();
    unregister_conversion_rule_types(system);
    return 1;
  }

  // The device hands its conversions to the batch runner, which runs the
  // converters as tasks on the workers.
  conversion_runner_set_default(conversion_batch_runner());
  int32_t result = 0;
  string_dyn_t label;
  {
    rcfs_device_t device(root.c_str());
    label.assign(device.name);
    result = run_work(device, label.c_str(), modes);
    report_duration(label.c_str(), calendar_time_now() - start);
  }
  log.reset();
  drop_conversion_config();
  unregister_conversion_rule_types(system);
  // The log is closed: this line reaches the console only.
  if (result != 0) msg_error("[%s] The massconversion ended with ERRORs, check the log file.", label.c_str());
  return result;
}

int run_tool() {
  if (cdl_scope_size() < 2) {
    report_usage();
    return 1;
  }
  run_modes_t modes;
  modes.all = cdl_param("-all") != -1;
  modes.update = cdl_param("-update") != -1;
  modes.dir = cdl_param("-dir") != -1;
  modes.source = cdl_param("-source") != -1;
  // "-dir -update" without a folder would take an option for the folder and
  // convert nothing.
  if (modes.dir && g_last_argument[0] == '-') {
    report_usage();
    return 1;
  }

  int32_t result = 0;
  {
    unit_system_t system(unit_bank_t{});
    unit_system_make_default(system);
    result = run_with_unit_system(system, modes);
    // Units released during the run are still queued: destroy them while
    // their unit system exists.
    unit_drain_deferred();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) g_last_argument = argv[argc - 1];
  return zarun::program_main(argc, argv, run_tool, read_worker_settings);
}
