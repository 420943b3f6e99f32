#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace zarun::platform {
namespace {

// A machine laid out in a temporary folder, standing for "/" while it lives.
class fake_machine_t {
 public:
  fake_machine_t() { registry_set_system_root(folder_.path().c_str()); }
  ~fake_machine_t() { registry_set_system_root(""); }
  fake_machine_t(const fake_machine_t&) = delete;
  fake_machine_t& operator=(const fake_machine_t&) = delete;

  // Processor n exists; `file` of its cpufreq folder holds `text` unless null.
  void processor(uint32_t n, const char* file = nullptr, const char* text = nullptr) const {
    const std::string folder = folder_.path() + "/sys/devices/system/cpu/cpu" + std::to_string(n);
    std::filesystem::create_directories(folder + "/cpufreq");
    if (file != nullptr) test::write_file(folder + "/cpufreq/" + file, text);
  }
  void cpuinfo(const std::string& text) const {
    std::filesystem::create_directories(folder_.path() + "/proc");
    test::write_file(folder_.path() + "/proc/cpuinfo", text);
  }

 private:
  test::temp_folder_t folder_;
};

// The "~MHz" value of processor n; nullopt when it is not found.
std::optional<uint32_t> processor_mhz(uint32_t n) {
  const registry_key_t key = registry_key_open(
      registry_root_key(2), ("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(n)).c_str());
  if (key == registry_key_invalid) return std::nullopt;
  uint32_t type = 0;
  uint32_t value = 0;
  uint32_t size = sizeof value;
  const bool found = registry_value_query(key, "~MHz", type, &value, size);
  EXPECT_TRUE(registry_key_close(key));
  if (!found) return std::nullopt;
  EXPECT_EQ(type, registry_type_u32);
  EXPECT_EQ(size, sizeof value);
  return value;
}

// Processor 0 idles at 799 MHz; processor 1 at 801 MHz.
const char* const idle_cpuinfo =
    "processor\t: 0\nmodel name\t: test\ncpu MHz\t\t: 798.512\n\n"
    "processor\t: 1\nmodel name\t: test\ncpu MHz\t\t: 801.000\n\n";

TEST(PlatformRegistry, ProcessorSpeedPrefersBaseThenMaximumThenCurrentFrequency) {
  struct speed_case_t {
    const char* name;
    const char* base;  // kHz texts of cpu0's cpufreq files; null: absent
    const char* max;
    bool cpuinfo;
    std::optional<uint32_t> mhz;
  } cases[] = {
      {"base first", "2100000\n", "3900000\n", true, 2100},
      {"maximum without base", nullptr, "3900000\n", true, 3900},
      {"current without cpufreq files", nullptr, nullptr, true, 799},
      {"rounded to whole MHz", "2099500\n", nullptr, true, 2100},
      {"base of 0 is no speed", "0\n", "3600000\n", true, 3600},
      {"unreadable base", "fast\n", "3600000\n", true, 3600},
      {"number with trailing text", "2100000 kHz\n", nullptr, true, 799},
      {"unreadable files, no cpuinfo", "x", "", false, std::nullopt},
      {"no source at all", nullptr, nullptr, false, std::nullopt},
  };
  for (const speed_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    fake_machine_t machine;
    machine.processor(0);
    if (c.base != nullptr) machine.processor(0, "base_frequency", c.base);
    if (c.max != nullptr) machine.processor(0, "cpuinfo_max_freq", c.max);
    if (c.cpuinfo) machine.cpuinfo(idle_cpuinfo);
    EXPECT_EQ(processor_mhz(0), c.mhz);
  }
}

TEST(PlatformRegistry, EachProcessorReadsItsOwnFiles) {
  fake_machine_t machine;
  machine.cpuinfo(idle_cpuinfo);
  machine.processor(0, "base_frequency", "2100000\n");
  machine.processor(1, "cpuinfo_max_freq", "4200000\n");
  machine.processor(2);
  EXPECT_EQ(processor_mhz(0), 2100u);
  EXPECT_EQ(processor_mhz(1), 4200u);
  // Processor 2 has neither a frequency file nor a cpuinfo block.
  EXPECT_EQ(processor_mhz(2), std::nullopt);
  // A processor without a sysfs folder has no key.
  EXPECT_EQ(processor_mhz(3), std::nullopt);
}

}  // namespace
}  // namespace zarun::platform
