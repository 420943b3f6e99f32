#pragma once
// Test support for conversion on access: a unit system with the rule
// classes and a loaded rules configuration; a temporary installation tree
// with one project and its conversion device; a fake runner that records the
// items it is given and can make their outputs.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_rule_lookup.h"
#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/conversion/conversion_runner.h"
#include "qvcore/conversion/dependency_file.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_system.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

namespace zarun::test {

// Loads rules texts into a unit system of the five rule classes and makes
// the "config" unit the rules configuration; drops it when the test ends.
class rules_fixture_t : public ::testing::Test {
 protected:
  rules_fixture_t() : system_({conversion_rule_classes, conversion_rule_class_count}) {}
  ~rules_fixture_t() override {
    drop_conversion_config();
    unit_drain_deferred();
  }

  // "UkvNunit { <units> }" loaded as the rules file; the unit named "config"
  // becomes the configuration. False when the load fails or there is no
  // config unit.
  bool load_rules(const std::string& units) {
    const std::string text = "UkvNunit\r\n{\r\n" + units + "\r\n}\r\n";
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, text.data(), text.size(), "kovrant.ukv")) return false;
    unit_load_file_t loader(&system_.handle);
    loader.on_main_thread = true;
    loader.file = file.get();
    if (!load_unit_file(loader)) return false;
    config_u* config = nullptr;
    for (unit_ptr_t& root : loader.result_list) {
      if (unit_is_kind_of(root.get(), &config_u::descriptor) && root.get() == unit_name_find_unit("config")) {
        config = static_cast<config_u*>(root.detach());
      }
    }
    if (config == nullptr) return false;
    conversion_config_set(config);
    unit_release_reference(config);  // the detached owner's reference
    return true;
  }

  // The rule named `name` (a unit name of the rules file).
  static rule_u* rule(const char* name) { return static_cast<rule_u*>(unit_name_find_unit(name)); }

  // What the driver's tool validation does: every rule's converter answers
  // with `version`.
  static void set_converter_versions(const char* version) {
    conversion_rules_find(conversion_config(), [version](rule_u* r) {
      r->converter_version.assign_cstr(version);
      return false;
    });
  }

  message_capture_t capture;

 private:
  unit_system_t system_;
};

// Seconds since 1970 for the files of a test: sources are written at
// `source_time`, outputs that are fresh at `output_time`.
inline constexpr int64_t source_time = 1600000000;
inline constexpr int64_t output_time = source_time + 100;

inline void set_mtime(const std::string& path, int64_t seconds, long nanoseconds = 0) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void write_file_at(const std::string& path, const std::string& bytes, int64_t seconds) {
  write_file(path, bytes);
  set_mtime(path, seconds);
}

// An installation tree in a temporary folder, with the project "proj":
// sources under <install>/proj, base trees beside it, the cache and the
// dependency files under <install>/rsrc/proj.
class install_tree_t {
 public:
  std::string install() const { return folder_.path(); }
  std::string source(const std::string& path) const { return folder_.path() + "/proj" + path; }
  std::string base(const std::string& tree, const std::string& path) const {
    return folder_.path() + "/" + tree + path;
  }
  std::string cache(const std::string& path) const { return folder_.path() + "/rsrc/proj/@cache" + path; }
  std::string dep(const std::string& path) const { return folder_.path() + "/rsrc/proj/@dep" + path; }

 private:
  temp_folder_t folder_;
};

// Records every call (one entry per item: "converter source") and, with
// `produce`, makes each item's output in the cache at output_time with a
// dependency file of the rule's converter version. Returns `failures`.
class fake_runner_t : public conversion_runner_t {
 public:
  explicit fake_runner_t(const install_tree_t& tree) : tree_(tree) {}

  int32_t run_conversions(rcfs_device_t& device, conversion_item_list_t& items) override {
    std::vector<std::string> call;
    for (const conversion_item_t& item : items) {
      call.push_back(std::string(item.rule->converter.c_str()) + " " + item.source.c_str());
      if (!produce) continue;
      string_dyn_t output;
      if (item.rule->extensions_differ && item.rule->dst_extension.length() != 0) {
        conversion_path_with_extension(output, item.source.c_str(), item.rule->dst_extension);
      } else {
        output.assign(item.source);
      }
      write_file_at(tree_.cache(output.c_str()), std::string("from ") + item.source.c_str(), output_time);
      dependency_record_t record;
      record.version.assign(item.rule->converter_version);
      record.set_primary_source(item.source.c_str());
      EXPECT_TRUE(dependency_file_write(device, record, output.c_str()));
    }
    calls.push_back(call);
    return failures;
  }

  // Every item of every call, in order.
  std::vector<std::string> items() const {
    std::vector<std::string> all;
    for (const auto& call : calls) all.insert(all.end(), call.begin(), call.end());
    return all;
  }

  std::vector<std::vector<std::string>> calls;
  bool produce = true;
  int32_t failures = 0;

 private:
  const install_tree_t& tree_;
};

// The file system for a test, started and stopped with it.
class file_system_scope_t {
 public:
  file_system_scope_t() { fs_system_start(); }
  ~file_system_scope_t() { fs_system_stop(); }
  file_system_scope_t(const file_system_scope_t&) = delete;
  file_system_scope_t& operator=(const file_system_scope_t&) = delete;
};

}  // namespace zarun::test
