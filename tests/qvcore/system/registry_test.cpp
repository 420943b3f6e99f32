/*
 * Checks reading 32-bit values through registry-style paths and splitting a key path into its root
 * and sub key. The processor speed read this way is compared with what Linux states in its cpufreq
 * folder or /proc/cpuinfo. Success must be silent, while a failure must leave the output value
 * alone and report an exact list of errors; the tests preset the outputs and capture the messages
 * to see both.
 */
#include "qvcore/system/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "support/message_capture.h"

namespace zarun {
namespace {

using test::captured_message_t;

// The speed of processor 0 as this machine states it, in whole MHz: the
// base or else the maximum frequency of its cpufreq folder (kHz), else
// "cpu MHz" of /proc/cpuinfo; -1 if absent.
long stated_mhz_of_processor_0() {
  for (const char* file : {"base_frequency", "cpuinfo_max_freq"}) {
    std::ifstream frequency(std::string("/sys/devices/system/cpu/cpu0/cpufreq/") + file);
    long khz = 0;
    // A missing, unreadable or zero entry falls through to the next source. Adding 500 rounds to
    // the nearest MHz: 3399600 kHz gives 3400.
    if (frequency >> khz && khz > 0) return (khz + 500) / 1000;
  }
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Stops at the entry of another processor, so that its speed is not taken for that of
    // processor 0.
    if (line.rfind("processor", 0) == 0 && line.find(": 0") == std::string::npos) return -1;
    // std::stod skips the blanks after the colon, and a stated 2899.998 rounds to 2900.
    if (line.rfind("cpu MHz", 0) == 0) return std::lround(std::stod(line.substr(line.find(':') + 1)));
  }
  return -1;
}

// The text after the last separator is the value name; everything before it is the key path,
// beginning with the root.
constexpr const char* mhz_path = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\~MHz";

TEST(RegistryReadU32, ProcessorSpeedIsTheMachinesStatedSpeedSilently) {
  const long expected = stated_mhz_of_processor_0();
  if (expected < 0) GTEST_SKIP() << "this machine states no processor speed";
  test::message_capture_t capture;
  uint32_t value = 7;
  ASSERT_TRUE(registry_read_u32(value, mhz_path));
  EXPECT_EQ(value, static_cast<uint32_t>(expected));
  EXPECT_TRUE(capture.messages.empty());
}

// A path and the messages its failure must produce, in order. The path is only borrowed, so its
// text must outlive the case.
struct failure_case_t {
  const char* path;
  std::vector<std::string> errors;
};

TEST(RegistryReadU32, FailuresReportAndLeaveTheValue) {
  // These two strings own the text that the table points into. The key path exceeds its limit by
  // the 19 characters of the root and separator, the value name by just one.
  const std::string long_key = "HKEY_LOCAL_MACHINE\\" + std::string(registry_key_path_max, 'k') + "\\v";
  const std::string long_name = "HKEY_LOCAL_MACHINE\\k\\" + std::string(registry_value_name_max + 1, 'v');
  // A path splits at its last separator. In "\v" that leaves an empty key path, refused at once,
  // while "\\v" leaves a single separator, which gets as far as the root lookup and fails there
  // with another message. A key that cannot be opened gives two errors, first for the sub key and
  // then with the name of its tree; a value missing from an opened key gives one.
  const failure_case_t cases[] = {
      {"NoSeparator", {"[reg] Invalid value path 'NoSeparator'."}},
      {"\\v", {"[reg] Invalid value path '\\v'."}},
      {"HKEY_LOCAL_MACHINE\\k\\", {"[reg] Invalid value path 'HKEY_LOCAL_MACHINE\\k\\'."}},
      // Separators before the root name are skipped; a key path of nothing else has no root.
      {"\\\\v", {"[reg] Invalid registry key path '\\'."}},
      {"\\HKEY_LOCAL_MACHINE\\v", {"[reg] Failed to get registry value 'v'."}},
      {long_key.c_str(), {"[reg] Invalid absolute value name '" + long_key + "'."}},
      {long_name.c_str(), {"[reg] Invalid absolute value name '" + long_name + "'."}},
      {"hkey_local_machine\\HARDWARE\\v",
       {"[reg] Registry root key name 'hkey_local_machine' from key path 'hkey_local_machine\\HARDWARE' did not "
        "match any known registry root."}},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Value",
       {"[reg] Failed to open registry sub key 'SOFTWARE\\Vendor'.",
        "[reg] Failed to open key 'SOFTWARE\\Vendor' under tree 'HKEY_LOCAL_MACHINE'."}},
      {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\99999\\~MHz",
       {"[reg] Failed to open registry sub key 'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\99999'.",
        "[reg] Failed to open key 'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\99999' under tree "
        "'HKEY_LOCAL_MACHINE'."}},
      {"HKEY_CURRENT_USER\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\~MHz",
       {"[reg] Failed to open registry sub key 'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0'.",
        "[reg] Failed to open key 'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0' under tree "
        "'HKEY_CURRENT_USER'."}},
      // The root key itself opens; it holds no values.
      {"HKEY_LOCAL_MACHINE\\~MHz", {"[reg] Failed to get registry value '~MHz'."}},
      {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\Identifier",
       {"[reg] Failed to get registry value 'Identifier'."}},
  };
  for (const failure_case_t& c : cases) {
    SCOPED_TRACE(c.path);
    test::message_capture_t capture;
    uint32_t value = 0xABCD;
    EXPECT_FALSE(registry_read_u32(value, c.path));
    // The preset must survive, so a caller can keep a default in the variable and ignore the
    // failure.
    EXPECT_EQ(value, 0xABCDu);
    std::vector<std::string> errors;
    for (const captured_message_t& m : capture.messages) {
      EXPECT_EQ(m.level, msg_level_error);
      errors.push_back(m.text);
    }
    // Comparing whole lists also catches missing, extra or reordered messages.
    EXPECT_EQ(errors, c.errors);
  }
}

TEST(RegistrySplitRoot, SkipsSeparatorsAroundTheRootName) {
  struct split_case_t {
    const char* key_path;
    uint32_t root;
    const char* sub_key;
  } cases[] = {
      {"HKEY_CLASSES_ROOT\\a", 0, "a"},
      {"\\\\HKEY_CURRENT_USER\\\\a\\b", 1, "a\\b"},
      {"HKEY_LOCAL_MACHINE", 2, ""},
      {"HKEY_USERS\\\\", 3, ""},
  };
  for (const split_case_t& c : cases) {
    SCOPED_TRACE(c.key_path);
    test::message_capture_t capture;
    uint32_t root = 99;
    // With nothing after the root, the sub key must become an empty text: EXPECT_STREQ would not
    // accept null as equal to "".
    const char* sub_key = nullptr;
    ASSERT_TRUE(registry_split_root(root, &sub_key, c.key_path));
    EXPECT_EQ(root, c.root);
    EXPECT_STREQ(sub_key, c.sub_key);
    // The sub key output is optional; null asks for the root alone.
    EXPECT_TRUE(registry_split_root(root, nullptr, c.key_path));
    EXPECT_TRUE(capture.messages.empty());
  }
}

// Root names must match in full: one letter more than HKEY_LOCAL_MACHINE or one less than
// HKEY_USERS is refused. Paths made only of separators count as empty.
TEST(RegistrySplitRoot, RefusesEmptyPathsAndUnknownRoots) {
  struct refusal_t {
    const char* key_path;
    const char* error;
  } cases[] = {
      {"", "[reg] Invalid registry key path ''."},
      {"\\\\", "[reg] Invalid registry key path '\\\\'."},
      {"HKEY_LOCAL_MACHINEX\\a",
       "[reg] Registry root key name 'HKEY_LOCAL_MACHINEX' from key path 'HKEY_LOCAL_MACHINEX\\a' did not match any "
       "known registry root."},
      {"HKEY_USER\\a",
       "[reg] Registry root key name 'HKEY_USER' from key path 'HKEY_USER\\a' did not match any known registry "
       "root."},
  };
  for (const refusal_t& c : cases) {
    SCOPED_TRACE(c.key_path);
    test::message_capture_t capture;
    uint32_t root = 99;
    EXPECT_FALSE(registry_split_root(root, nullptr, c.key_path));
    EXPECT_EQ(root, 99u);
    // One comparison covers the number of messages, their level and their text.
    EXPECT_EQ(capture.messages, (std::vector<captured_message_t>{{msg_level_error, c.error}}));
  }
}

}  // namespace
}  // namespace zarun
