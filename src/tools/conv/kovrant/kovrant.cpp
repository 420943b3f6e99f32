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
//   options: -config FILE, -threads N (anywhere before the last argument)
//   kovrant -h | -help | --help
//
// Names from the command line are made canonical before use ("\" turned
// into "/", a leading "/", "." and ".." resolved); one that climbs out of the
// project, and a -dir that is not a folder of the project, are refused.
//
// Exit code: 0; 1 for a command-line, root or rules failure; otherwise the
// conversion's result as 256 + result: 249 (-7) a conversion failed, 250 (-6)
// no rule converts the -source, 253 (-3) no source for the target.

#include <cstdint>
#include <cstring>

#include "qvcore/conversion/conversion_batches.h"
#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_item.h"
#include "qvcore/conversion/conversion_rule_lookup.h"
#include "qvcore/conversion/conversion_system.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/core/cdl.h"
#include "qvcore/conversion/log_file_handler.h"
#include "qvcore/core/install_root.h"
#include "qvcore/startup/program_main.h"
#include "qvcore/startup/startup.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/worker_pool.h"
#include "qvcore/timer/calendar_time.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"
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
  // Whether the last argument names what the run converts (a target, a
  // source or a folder); it is then never an option's value.
  bool last_is_name() const { return dir || (!all && !update); }
  const char* mode_text() const { return all ? "all" : "update"; }
};

run_modes_t read_modes() {
  run_modes_t modes;
  modes.all = cdl_param("-all") != -1;
  modes.update = cdl_param("-update") != -1;
  modes.dir = cdl_param("-dir") != -1;
  modes.source = cdl_param("-source") != -1;
  return modes;
}

// Selects option `name` and counts it as cdl_argc does (0 when absent, else
// 1 + its values), leaving out the last argument when that names what the
// run converts: "-config x.ukv /units/a.ukv" gives -config one value.
uint32_t option_items(const char* name, const run_modes_t& modes) {
  const int32_t at = cdl_param(name);
  uint32_t items = cdl_argc();
  if (modes.last_is_name() && at != -1 && items >= 2 && static_cast<uint32_t>(at) + items == cdl_scope_size()) {
    --items;
  }
  return items;
}

bool asks_for_help() {
  for (uint32_t i = 1; i < cdl_scope_size(); ++i) {
    const char* argument = cdl_scope_arg(i);
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "-help") == 0 ||
        std::strcmp(argument, "--help") == 0) {
      return true;
    }
  }
  return false;
}

void print_usage() {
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
  msg_info("Options, anywhere before the last argument:");
  msg_info("  -config FILE  the rules file (kovrant.ukv in the current folder by default)");
  msg_info("  -threads N    the number of worker threads, 1 to 128 (one per processor core by default)");
  msg_info("Exit codes:");
  msg_info("  0    everything converted");
  msg_info("  1    a command-line, root or rules failure");
  msg_info("  249  a conversion failed");
  msg_info("  250  no rule converts the source");
  msg_info("  253  the target has no source");
}

void report_usage() {
  msg_error("Not enough parameters.");
  print_usage();
}

// Before start-up: the worker pool's size. A count that would leave no
// worker (0, no digits, "08") would make the first conversion wait for
// ever; it falls back to one worker per core.
void read_worker_settings() {
  uint32_t strategy = worker_strategy_per_core;
  int32_t count = -1;
  if (option_items("-threads", read_modes()) == 2) {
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

// The -root value checked as the converters check theirs. False after the
// option's own message (if any); `root` then holds the name as far as it
// was taken.
bool take_root(converter_root_name_t& root, const run_modes_t& modes) {
  return converter_take_root(option_items("-root", modes), root);
}

// `typed` as the project's devices and dependency files name it: "\" turned
// into "/", empty and "." segments dropped, ".." resolved, beginning with
// "/". A dependency file whose primary source is named otherwise cannot be
// read back, and the output would be converted on every run. False with an
// error when the name climbs out of the project.
bool canonical_project_path(string_dyn_t& out, const char* typed) {
  string_dyn_t normal;
  const fs_path_result_t result = fs_path_normalize(normal, typed, false);
  if (result != fs_path_ok) {
    if (result == fs_path_outside) {
      msg_error("Path '%s' leads out of the project.", typed);
    } else {
      msg_error("Path '%s' is too long.", typed);
    }
    return false;
  }
  return normal.c_str()[0] == '/' ? out.assign(normal) : out.format("/%s", normal.c_str());
}

// Whether `folder` (canonical) is a folder of the project's source tree.
// Asked of a device over the project, so that a folder a link puts outside
// the project is none of its folders.
bool project_folder_exists(const char* root, const char* folder) {
  string_dyn_t install_root;
  if (!install_root_from_module_path(install_root)) return false;
  string_dyn_t project("%s/%s", install_root.c_str(), root);
  sysfs_device_t source(project.c_str(), true);
  return source.is_directory(std::strcmp(folder, "/") == 0 ? "" : folder);
}

int32_t convert_source(rcfs_device_t& device, const char* source) {
  rule_u* rule = filter_conversion_source(source);
  if (rule == nullptr || !rule->is_live()) return result_no_source_rule;
  conversion_item_list_t items;
  if (items.append(source, rule) == nullptr) return rcfs_result_conversion_failed;
  return device.run_conversions(items) != 0 ? rcfs_result_conversion_failed : rcfs_result_ok;
}

// `name` is the canonical last argument where the mode uses it.
int32_t run_work(rcfs_device_t& device, const char* label, const run_modes_t& modes, const char* name) {
  const bool update = !modes.all;
  if (modes.dir) {
    msg_info("[%s] Massconverting the data @ %s (%s)", label, name, modes.mode_text());
    return device.refresh_directory(name, update, true);
  }
  if (modes.all || modes.update) {
    msg_info("[%s] Massconverting the data (%s)", label, modes.mode_text());
    return device.refresh_directory("/", update, true);
  }
  if (modes.source) return convert_source(device, name);
  msg_info("[%s] Kovranting target '%s'", label, name);
  return device.convert(name);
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
    if (option_items("-config", modes) != 2) {
      msg_error("Conversion config parameter malformed!");
      return 1;
    }
    conversion_rules_file_name.assign_cstr(cdl_arg());
  }
  string_dyn_t name;
  if (modes.last_is_name()) {
    if (!canonical_project_path(name, g_last_argument)) return 1;
    // A refresh of a folder that is not there would convert nothing and
    // report success.
    if (modes.dir && !project_folder_exists(root.c_str(), name.c_str())) {
      msg_error("'%s' is not a folder of the project.", g_last_argument);
      return 1;
    }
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
    result = run_work(device, label.c_str(), modes, name.c_str());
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
  if (asks_for_help()) {
    print_usage();
    return 1;
  }
  const run_modes_t modes = read_modes();
  // "-dir -update" without a folder would take an option for the folder and
  // convert nothing; "-root ROOT" alone would take the root for the target.
  const uint32_t count = cdl_scope_size();
  const bool root_is_last = std::strcmp(cdl_scope_arg(count - 2), "-root") == 0;
  if ((modes.dir && g_last_argument[0] == '-') || (modes.target() && root_is_last)) {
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
