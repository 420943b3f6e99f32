#include "platform/registry.h"

#include <strings.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace zarun::platform {

namespace {

// Handles: the roots are small fixed numbers; a processor key carries the
// processor number above processor_key_base.
constexpr registry_key_t root_key_base = 0x100;
constexpr registry_key_t root_key_local_machine = root_key_base + 2;
constexpr registry_key_t processor_key_base = 0x10000;
constexpr uint32_t processor_limit = 1u << 20;

constexpr char processor_key_prefix[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";

bool is_root(registry_key_t key) { return key >= root_key_base && key < root_key_base + 4; }
bool is_processor_key(registry_key_t key) {
  return key >= processor_key_base && key < processor_key_base + registry_key_t(processor_limit);
}

// Parses a canonical decimal processor number ("0", "17"; no sign, no
// leading zeros) that makes up the whole text.
bool parse_processor_number(const char* text, uint32_t& n) {
  const char* end = text + std::strlen(text);
  if (text == end || (text[0] == '0' && end - text > 1)) return false;
  auto r = std::from_chars(text, end, n);
  return r.ec == std::errc() && r.ptr == end && n < processor_limit;
}

// The folder that stands for "/" when processor files are read.
std::string g_system_root;

// `relative` (beginning with "/") under the system root.
std::string system_path(const char* relative) { return g_system_root + relative; }

// The sysfs folder of processor n.
std::string processor_folder(uint32_t n) {
  char relative[64];
  std::snprintf(relative, sizeof relative, "/sys/devices/system/cpu/cpu%u", n);
  return system_path(relative);
}

bool processor_exists(uint32_t n) { return access(processor_folder(n).c_str(), F_OK) == 0; }

// Skips blanks and tabs, then expects ':'; returns the text after it.
const char* after_colon(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == ':' ? p + 1 : nullptr;
}

// The "cpu MHz" line of processor n in /proc/cpuinfo, rounded to whole MHz.
// Stops reading at the end of that processor's block: the kernel produces
// the file block by block, so earlier processors cost less.
bool cpuinfo_mhz(uint32_t n, uint32_t& mhz) {
  FILE* f = std::fopen(system_path("/proc/cpuinfo").c_str(), "re");
  if (f == nullptr) return false;
  char line[512];
  bool in_block = false;
  bool found = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "processor", 9) == 0) {
      if (in_block) break;
      const char* v = after_colon(line + 9);
      uint32_t number = 0;
      if (v == nullptr) continue;
      while (*v == ' ' || *v == '\t') ++v;
      auto r = std::from_chars(v, v + std::strlen(v), number);
      in_block = r.ec == std::errc() && number == n;
    } else if (in_block && std::strncmp(line, "cpu MHz", 7) == 0) {
      const char* v = after_colon(line + 7);
      if (v == nullptr) continue;
      while (*v == ' ' || *v == '\t') ++v;
      double value = 0;
      auto r = std::from_chars(v, v + std::strlen(v), value);
      if (r.ec == std::errc() && value >= 0 && value < 4294967295.0) {
        mhz = static_cast<uint32_t>(std::lround(value));
        found = true;
      }
      break;
    }
  }
  std::fclose(f);
  return found;
}

// A frequency file of processor n's cpufreq folder: one decimal count of
// kHz, rounded here to whole MHz. False when the file is missing, holds
// anything else, or states 0 (a driver that does not know).
bool cpufreq_mhz(uint32_t n, const char* file, uint32_t& mhz) {
  const std::string path = processor_folder(n) + "/cpufreq/" + file;
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  char text[32];
  const size_t length = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  const char* end = text + length;
  uint64_t khz = 0;
  auto r = std::from_chars(text, end, khz);
  if (r.ec != std::errc() || r.ptr == text) return false;
  for (const char* p = r.ptr; p != end; ++p) {
    if (*p != '\n' && *p != ' ' && *p != '\t') return false;
  }
  const uint64_t rounded = (khz + 500) / 1000;
  if (rounded == 0 || rounded > 0xFFFFFFFEu) return false;
  mhz = static_cast<uint32_t>(rounded);
  return true;
}

// The processor's nominal speed. The current speed of /proc/cpuinfo drops
// far below it on an idle machine that scales its frequency, so the base
// frequency comes first, then the highest the processor reaches, and the
// current speed only where neither is published.
bool processor_mhz(uint32_t n, uint32_t& mhz) {
  return cpufreq_mhz(n, "base_frequency", mhz) || cpufreq_mhz(n, "cpuinfo_max_freq", mhz) || cpuinfo_mhz(n, mhz);
}

}  // namespace

void registry_set_system_root(const char* root) { g_system_root.assign(root); }

registry_key_t registry_root_key(uint32_t index) {
  return index < 4 ? root_key_base + registry_key_t(index) : registry_key_invalid;
}

registry_key_t registry_key_open(registry_key_t parent, const char* sub_key) {
  if (!is_root(parent) && !is_processor_key(parent)) return registry_key_invalid;
  if (sub_key[0] == '\0') return parent;
  if (parent != root_key_local_machine) return registry_key_invalid;
  // Key names are compared without regard to case, as the registry does.
  const size_t prefix = sizeof processor_key_prefix - 1;
  if (strncasecmp(sub_key, processor_key_prefix, prefix) != 0) return registry_key_invalid;
  uint32_t n = 0;
  if (!parse_processor_number(sub_key + prefix, n) || !processor_exists(n)) return registry_key_invalid;
  return processor_key_base + registry_key_t(n);
}

bool registry_value_query(registry_key_t key, const char* name, uint32_t& type, void* buffer, uint32_t& size) {
  if (!is_processor_key(key) || strcasecmp(name, "~MHz") != 0) return false;
  uint32_t mhz = 0;
  if (!processor_mhz(static_cast<uint32_t>(key - processor_key_base), mhz)) return false;
  if (size < sizeof mhz) return false;
  std::memcpy(buffer, &mhz, sizeof mhz);
  type = registry_type_u32;
  size = sizeof mhz;
  return true;
}

bool registry_key_close(registry_key_t key) { return is_root(key) || is_processor_key(key); }

}  // namespace zarun::platform
