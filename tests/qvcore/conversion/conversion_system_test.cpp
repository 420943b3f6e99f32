/*
 * Starts the conversion system from rules files written into a temporary folder and checks which
 * units, messages and registrations are left after success and after refusal. The fixture makes a
 * unit system of its own the default, so unit_name_find_unit sees what init_conversion_system
 * loaded. A test writes its rules, may change the global conversion_rules_file_name, then starts
 * the system and compares the captured errors whole and in order.
 */
#include "qvcore/conversion/conversion_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "converter_scripts.h"
#include "qvcore/conversion/conversion_config.h"

namespace zarun::test {
namespace {

// The driver's set-up: a unit system of its own made the default, the file
// system, and a current folder for the rules file and the converters.
class conversion_system_test : public ::testing::Test {
 protected:
  // The rules file name is a global, so it is saved here and put back by the destructor; a name
  // set by one test would otherwise reach the next.
  conversion_system_test() : saved_name_(conversion_rules_file_name) { unit_system_make_default(system_); }
  // This body runs before the members are destroyed, so system_ still exists while the
  // configuration is dropped, the types are unregistered and the deferred work is drained.
  ~conversion_system_test() override {
    drop_conversion_config();
    unregister_conversion_rule_types(system_);
    unit_drain_deferred();
    conversion_rules_file_name.assign(saved_name_);
  }

  void rules_file(const std::string& units, const std::string& name = "kovrant.ukv") const {
    write_file(scripts.folder() / name, "UkvNunit\r\n{\r\n" + units + "\r\n}\r\n");
  }
  std::vector<captured_message_t> errors() const {
    std::vector<captured_message_t> out;
    for (const captured_message_t& m : capture.messages)
      if (m.level == msg_level_error) out.push_back(m);
    return out;
  }

  // Members are destroyed in reverse order: the unit system goes before the scripts and the file
  // system, and the capture outlives them all.
  message_capture_t capture;
  file_system_scope_t file_system;
  converter_scripts_t scripts;
  unit_system_t system_{unit_bank_t{}};

 private:
  string_dyn_t saved_name_;
};

TEST_F(conversion_system_test, loads_the_config_unit_and_asks_the_converters) {
  rules_file(R"(
    config : CONFIG { rulelists[] : rules }
    rulelist : rules { elements[] : texts }
    rule : texts { src_extension : ".txt"  converter : tool }
    rule : unused { src_extension : ".x" }
  )");
  scripts.add("tool", "version:7\n");
  ASSERT_TRUE(init_conversion_system());
  ASSERT_NE(conversion_config(), nullptr);
  const rule_u* texts = static_cast<const rule_u*>(unit_name_find_unit("texts"));
  ASSERT_NE(texts, nullptr);
  EXPECT_STREQ(texts->converter_version.c_str(), "7");
  EXPECT_EQ(unit_name_find_unit("unused"), nullptr);  // not the root: released
  // The script logs one line of arguments for each start, so a single line means that it ran once.
  EXPECT_EQ(scripts.starts("tool"), "-V\n");
  // One descriptor stands ahead of the rule classes, so class i is at i + 1; unregistering below
  // leaves just that one.
  ASSERT_EQ(system_.descriptors.size(), 6u);
  for (uint64_t i = 0; i < conversion_rule_class_count; ++i)
    EXPECT_EQ(system_.descriptors[i + 1], conversion_rule_classes[i]);
  EXPECT_EQ(errors(), std::vector<captured_message_t>{});

  unregister_conversion_rule_types(system_);
  EXPECT_EQ(system_.descriptors.size(), 1u);
  EXPECT_EQ(system_.find("config"), nullptr);
}

TEST_F(conversion_system_test, the_rules_file_named_by_the_config_option) {
  rules_file("config : config {}", "other.ukv");
  conversion_rules_file_name.assign_cstr("other.ukv");
  EXPECT_TRUE(init_conversion_system());
  EXPECT_NE(conversion_config(), nullptr);
}

struct refused_rules_t {
  const char* file;
  std::string units;  // the rules file; empty: no file
  std::vector<std::string> errors;
};

TEST_F(conversion_system_test, without_a_usable_config_unit_nothing_is_loaded) {
  const refused_rules_t cases[] = {
      {"missing",
       "",
       // Once by the whole-file cache's load, once by the plain open.
       {"[fs] Failed to open file 'missing.ukv' in the read_only mode.",
        "[fs] Failed to open file 'missing.ukv' in the read_only mode.",
        "Failed to open the configuration file 'missing.ukv'."}},
      {"noconfig",
       "rule : texts { src_extension : \".txt\" }",
       {"[unit] There was not a root unit 'config' in the file '<SYSFS>noconfig.ukv'."}},
      {"otherclass",
       "rule : config { src_extension : \".txt\" }",
       {"[unit] The unit 'config' in file '<SYSFS>otherclass.ukv' has type 'rule', but the code expected 'config' "
        "type."}},
  };
  for (const refused_rules_t& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh name for each case: the whole-file cache keeps what it read.
    const std::string name = std::string(c.file) + ".ukv";
    conversion_rules_file_name.assign_cstr(name.c_str());
    // The first case has no units, so its file is not written and the open itself fails.
    if (!c.units.empty()) rules_file(c.units, name);
    capture.messages.clear();
    EXPECT_FALSE(init_conversion_system());
    EXPECT_EQ(conversion_config(), nullptr);
    std::vector<std::string> texts;
    for (const captured_message_t& m : errors()) texts.push_back(m.text);
    EXPECT_EQ(texts, c.errors);
    // In the last case a unit named "config" does get read, but of the wrong class; it must not
    // stay findable after the refusal.
    EXPECT_EQ(unit_name_find_unit("config"), nullptr);
  }
}

TEST_F(conversion_system_test, a_rules_file_name_longer_than_255_bytes_is_not_cut_to_fit) {
  const std::string fitting(255, 'r');
  rules_file("config : config {}", fitting);  // the file the cut name would open
  // The name is now 256 bytes. If it were cut to 255, a good configuration would be loaded and the
  // call below would return true.
  conversion_rules_file_name.assign_cstr((fitting + "s").c_str());
  EXPECT_FALSE(init_conversion_system());
  EXPECT_EQ(conversion_config(), nullptr);
  const std::vector<captured_message_t> expected = {
      {msg_level_error, "The configuration file name '" + fitting + "s' is longer than 255 bytes."},
      {msg_level_error, "Failed to open the configuration file '" + fitting + "s'."},
  };
  // There is no "[fs]" message in the list, so no open was tried with the long name.
  EXPECT_EQ(errors(), expected);
}

}  // namespace
}  // namespace zarun::test
