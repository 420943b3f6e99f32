// libFuzzer target: the input is a rules file. It is loaded as a text unit
// file into a unit system of the five rule classes, and the root unit named
// "config" becomes the rules configuration when it is one, as the driver
// takes it. Then every rule list, rule and blacklist is walked, each rule's
// converter command is built for a fixed batch, and the rule lookups answer a
// few fixed source and output names, with and without a source device.
//
// Checked on every input: a built command ends with "-root" and the root
// name and names an executable of at most 255 bytes; every rule the lookups
// return belongs to the configuration; once the configuration is dropped and
// the deferred list drained, no unit of the file is left alive under its
// name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_allocation_limit.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_rule_lookup.h"
#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/conversion/conversion_task.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_system.h"
#include "qvcore/units/unit_text_file_access.h"

namespace zarun {
namespace {

unit_text_file_read_t read_no_file(const char*, uint32_t, char*&, uint64_t&) { return unit_text_file_not_opened; }
void plain_location(mstring_t& out, const char* path, uint32_t) { out.assign_cstr(path); }
const unit_text_file_access_t no_includes{read_no_file, plain_location};

// A source tree in which every ".wtx" and ".wgm" file exists.
class source_tree_t final : public fs_device_t {
 public:
  source_tree_t() : fs_device_t(fs_kind_system, "", true) {}
  bool stat(const char* path, fs_stat_t*) override {
    const size_t length = std::strlen(path);
    return length >= 4 && (std::strcmp(path + length - 4, ".wtx") == 0 || std::strcmp(path + length - 4, ".wgm") == 0);
  }
};

const char* const source_names[] = {"/m/a.wtx", "/temp/b.wtx", "/m/car_old.wgm", "/raw/notes.txt", "/automat/x.fx",
                                    "", "/m.d/noext", "/m/a b/-c.xmat", "/m/\xc3\xa9t\xc3\xa9.png"};
const char* const output_names[] = {"/m/a.zdx", "/m/a.zgo", "/legacy/a.zdx", "/m.d/a", "/m/a.xmat", "/x", ""};

// Records the name of every named unit reachable from the configuration.
void note_name(std::vector<std::string>& names, const unit_t* unit) {
  if (unit == nullptr) return;
  string_dyn_t text;
  if (unit_name_text(text, unit) && std::strncmp(text.c_str(), "_nameless.", 10) != 0) names.push_back(text.c_str());
}

bool in_configuration(const config_u* config, const rule_u* wanted) {
  return conversion_rules_find(config, [wanted](rule_u* rule) { return rule == wanted; }) != nullptr;
}

void walk_configuration(const config_u* config, std::vector<std::string>& names) {
  note_name(names, config);
  for (const unit_ptr_t& list_pointer : config->blacklists) {
    const blacklist_u* list = static_cast<const blacklist_u*>(list_pointer.get());
    if (list == nullptr) continue;
    note_name(names, list);
    for (const unit_ptr_t& entry_pointer : list->elements) {
      const black_u* entry = static_cast<const black_u*>(entry_pointer.get());
      if (entry == nullptr) continue;
      note_name(names, entry);
      for (const char* source : source_names) (void)entry->blacklists(source);
    }
  }
  for (const unit_ptr_t& list_pointer : config->rulelists) note_name(names, list_pointer.get());

  // Every rule's command for a batch of awkward names, with and without a
  // tools folder.
  conversion_rules_find(config, [&](rule_u* rule) {
    note_name(names, rule);
    if (rule->batch_limit < 1 || rule->batch_limit > 64) __builtin_trap();
    for (const char* tools_folder : {"", "/opt/tools"}) {
      array_dyn_t<string_dyn_t> batch;
      for (const char* source : {"/m/a b.wtx", "/-x/%s%n.wtx", "/m/\xc3\xa9.wtx"}) {
        if (!batch.append(string_dyn_t(source))) std::abort();
      }
      conversion_task_t task(rule, "proj", tools_folder, batch);
      string_dyn_t executable;
      array_dyn_t<string_dyn_t> arguments;
      const bool built = task.build_command(executable, arguments);
      if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) {
        msg_info("rule converter '%s' options '%s': %s, %llu arguments", rule->converter.c_str(),
                 rule->options.c_str(), built ? "built" : "not built",
                 static_cast<unsigned long long>(arguments.size()));
      }
      if (!built) continue;
      const uint64_t count = arguments.size();
      if (executable.length() > 255 || count < 2 || std::strcmp(arguments[count - 2].c_str(), "-root") != 0 ||
          std::strcmp(arguments[count - 1].c_str(), "proj") != 0)
        __builtin_trap();
    }
    return false;
  });
  for (const link_ptr_t<rule_u>& direct : config->direct_rules) {
    if (direct.get() == nullptr || !direct->self_dependency || !in_configuration(config, direct.get()))
      __builtin_trap();
  }

  // The lookups.
  source_tree_t tree;
  for (const char* source : source_names) {
    const rule_u* rule = filter_conversion_source(source);
    if (rule != nullptr && (rule->converter.length() == 0 || !in_configuration(config, rule))) __builtin_trap();
  }
  for (const char* output : output_names) {
    for (const char* given : {"", "/m/a.wtx", "/m/a.txt"}) {
      for (fs_device_t* device : {static_cast<fs_device_t*>(nullptr), static_cast<fs_device_t*>(&tree)}) {
        string_dyn_t source(given);
        const rule_u* rule = find_conversion_rule(source, output, device);
        if (rule != nullptr && !in_configuration(config, rule)) __builtin_trap();
        // A short fixed string never holds a cut name.
        string_local_t<12> small;
        small.assign_cstr(given);
        rule = find_conversion_rule(small, output, device);
        if (rule != nullptr && !in_configuration(config, rule)) __builtin_trap();
        if (std::strlen(small.c_str()) != small.length() || small.length() >= 12) __builtin_trap();
      }
    }
  }
}

unit_system_t& rules_system() {
  // Messages go nowhere (a dispatcher without listeners) unless
  // ZARUN_FUZZ_VERBOSE is set, which helps to replay a finding.
  static bool started = [] {
    msg_dispatcher_create();
    if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) console_message_handler_install();
    unit_text_set_file_access(&no_includes);
    return true;
  }();
  (void)started;
  static unit_system_t system({conversion_rule_classes, conversion_rule_class_count});
  return system;
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  unit_system_t& system = rules_system();
  std::vector<std::string> names;
  {
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, data, size, "kovrant.ukv")) std::abort();
    unit_load_file_t loader(&system.handle);
    loader.on_main_thread = true;
    loader.file = file.get();
    const bool loaded = load_unit_file(loader);
    if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) {
      msg_info("loaded: %s, %llu root units", loaded ? "yes" : "no",
               static_cast<unsigned long long>(loader.result_list.size()));
    }
    if (loaded) {
      unit_t* config = unit_name_find_unit("config");
      for (unit_ptr_t& root : loader.result_list) {
        note_name(names, root.get());
        // The configuration leaves the loader, whose owner pointers would
        // dispose of it, and keeps one reference.
        if (root.get() == config && unit_is_kind_of(config, &config_u::descriptor)) {
          root.detach();
          conversion_config_set(static_cast<config_u*>(config));
          unit_release_reference(config);
        }
      }
    }
    loader.file = nullptr;
  }
  if (conversion_config() != nullptr) walk_configuration(conversion_config(), names);
  drop_conversion_config();
  unit_drain_deferred();
  if (unit_deferred_count() != 0) __builtin_trap();
  for (const std::string& name : names) {
    if (unit_name_find_unit(name.c_str()) != nullptr) {
      std::fprintf(stderr, "alive: %s\n", name.c_str());
      std::abort();
    }
  }
  return 0;
}
