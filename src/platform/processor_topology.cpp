/*
 * Groups the processors in the calling thread's affinity mask into cores and packages, using the
 * sibling lists in sysfs. One ascending pass over the mask opens a group at each processor that no
 * earlier group covers, which orders the groups by lowest processor. The save, set and restore
 * functions change or keep the calling thread's own set, so a save has to come before a set if the
 * old one is to return.
 */
#include "platform/processor_topology.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zarun::platform {

namespace {

constexpr int mask_bits = 64;

// Reads a small sysfs file into `text` (NUL-terminated); false when missing.
bool read_small_file(const char* path, char* text, size_t capacity) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, capacity - 1);
  close(fd);
  // An empty file counts as a failure, like a missing one.
  if (n <= 0) return false;
  text[n] = '\0';
  return true;
}

// Parses a processor list such as "0-3,8,10-11" into a mask of the
// processors below 64.
bool parse_cpu_list(const char* text, uint64_t& mask) {
  mask = 0;
  const char* p = text;
  const char* end = text + std::strlen(text);
  while (p < end && *p != '\n') {
    unsigned first = 0, last = 0;
    auto r = std::from_chars(p, end, first);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    // A number without "-" is a range of one: "8" gives 8 to 8.
    last = first;
    if (p < end && *p == '-') {
      r = std::from_chars(p + 1, end, last);
      if (r.ec != std::errc() || last < first) return false;
      p = r.ptr;
    }
    // The bound also keeps the shift below 64: "62-70" sets only bits 62 and 63.
    for (unsigned b = first; b <= last && b < mask_bits; ++b) mask |= uint64_t(1) << b;
    if (p < end && *p == ',') ++p;
  }
  return true;
}

bool read_topology_file(int cpu, const char* name, char* text, size_t capacity) {
  char path[96];
  std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/%s", cpu, name);
  return read_small_file(path, text, capacity);
}

}  // namespace

bool process_affinity_mask(uint64_t& mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  mask = 0;
  for (int b = 0; b < mask_bits; ++b)
    if (CPU_ISSET(b, &set)) mask |= uint64_t(1) << b;
  return true;
}

// Save and restore copy the set as raw bytes, so both sizes must match exactly.
static_assert(sizeof(cpu_set_t) == sizeof(thread_affinity_saved_t::bytes));

bool thread_affinity_save(thread_affinity_saved_t& saved) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  std::memcpy(saved.bytes, &set, sizeof set);
  return true;
}

bool thread_affinity_restore(const thread_affinity_saved_t& saved) {
  cpu_set_t set;
  std::memcpy(&set, saved.bytes, sizeof set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

bool thread_affinity_set(uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A zero `mask` builds an empty set, which the system refuses, so the call returns false.
  for (int b = 0; b < mask_bits; ++b)
    if (mask & (uint64_t(1) << b)) CPU_SET(b, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

void thread_yield() { sched_yield(); }

topology_result_t processor_topology_read(processor_group_t* groups, size_t capacity, size_t& count) {
  count = 0;
  uint64_t allowed = 0;
  if (!process_affinity_mask(allowed)) return topology_result_t::failed;

  // Each list names every processor of its core or package, so one read per
  // core and one per package suffice.
  std::vector<processor_group_t> cores;
  std::vector<processor_group_t> packages;
  uint64_t in_cores = 0;
  uint64_t in_packages = 0;
  char text[256];
  for (int cpu = 0; cpu < mask_bits; ++cpu) {
    const uint64_t bit = uint64_t(1) << cpu;
    if (!(allowed & bit)) continue;
    uint64_t members = 0;
    // With processors 0-3 allowed and cores "0,2" and "1,3", processor 0 opens mask 0x5 and
    // processor 1 opens 0xA; 2 and 3 are then already covered and read no core list.
    if (!(in_cores & bit)) {
      if (!read_topology_file(cpu, "thread_siblings_list", text, sizeof text) || !parse_cpu_list(text, members))
        return topology_result_t::failed;
      // A processor always belongs to its own group, and to one group only.
      members = ((members & allowed) | bit) & ~in_cores;
      cores.push_back({processor_group_kind_t::core, members});
      in_cores |= members;
    }
    if (!(in_packages & bit)) {
      if (!read_topology_file(cpu, "core_siblings_list", text, sizeof text) || !parse_cpu_list(text, members))
        return topology_result_t::failed;
      // Masking with `in_packages` keeps the groups disjoint even if two lists overlap.
      members = ((members & allowed) | bit) & ~in_packages;
      packages.push_back({processor_group_kind_t::package, members});
      in_packages |= members;
    }
  }

  // `count` is set before the capacity check, so a size query with capacity 0 learns how many
  // groups to allocate and `groups` may be null.
  count = cores.size() + packages.size();
  if (capacity < count) return topology_result_t::insufficient_buffer;
  size_t i = 0;
  for (const processor_group_t& g : cores) groups[i++] = g;
  for (const processor_group_t& g : packages) groups[i++] = g;
  return topology_result_t::ok;
}

}  // namespace zarun::platform
