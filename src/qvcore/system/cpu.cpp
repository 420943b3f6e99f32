/*
 * Fills one table of records for the processors the process may run on, and answers queries from
 * it. Each detection sizes the table before writing to its records. The first takes core and
 * package numbers from the operating system and copies one CPUID identity to every record; the
 * second decodes an APIC id per processor; the last describes the current processor alone. In the
 * first two, record i stands for the i-th set bit of the process mask, an order that the mask
 * loops and rank_in_mask must share.
 */
#include "qvcore/system/cpu.h"

#include <cstdlib>
#include <cstring>

#include "platform/cpu_instructions.h"
#include "qvcore/collections/array.h"
#include "platform/processor_topology.h"
#include "qvcore/messages/messages.h"
#include "qvcore/system/cpu_speed.h"

namespace zarun {

namespace {

constexpr const char* cpu_source = "qvcore/system/cpu";

// The table's storage is allocated once per fill: reserve takes exactly the
// requested capacity, and only while the table is empty.
class cpu_array_t final : public array_t<cpu_t> {
 public:
  // Released here because a virtual call from the base destructor would no longer reach this
  // override.
  ~cpu_array_t() override { release(); }
  void release() override {
    clear();
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }
  bool reserve(uint64_t n) override {
    if (n <= capacity_) return true;
    // A filled table is refused because this function does not move records into the new block.
    // The division bounds the byte count passed to malloc.
    if (size_ != 0 || n > npos / sizeof(cpu_t)) return false;
    cpu_t* block = static_cast<cpu_t*>(std::malloc(n * sizeof(cpu_t)));
    if (block == nullptr) return false;
    std::free(data_);
    data_ = block;
    capacity_ = n;
    return true;
  }
};

// Created on first use and never destroyed, so that it outlives every reader.
cpu_array_t& table() {
  static cpu_array_t* const instance = new cpu_array_t;
  return *instance;
}

// Collects the bits of each cpu_read_features call; resizing the table does not clear it.
uint64_t feature_mask = 0;

cpu_t& record(uint64_t index) { return table()[index]; }

struct cpuid_regs_t {
  uint32_t eax, ebx, ecx, edx;
};

cpuid_regs_t cpuid(uint32_t leaf, uint32_t sub_leaf = 0) {
  uint32_t r[4];
  platform::cpuid(leaf, sub_leaf, r);
  return {r[0], r[1], r[2], r[3]};
}

bool bit(uint32_t value, uint32_t index) { return (value >> index) & 1u; }

// Masks and shifts that stay defined for widths of 32 and more.
uint32_t low_bits(uint32_t value, uint32_t width) { return width >= 32 ? value : value & ((1u << width) - 1u); }
uint32_t shift_right(uint32_t value, uint32_t amount) { return amount >= 32 ? 0 : value >> amount; }
// The bit-scan builtins are undefined for 0, so both helpers answer 0 for it.
uint32_t lowest_bit_index(uint32_t value) { return value == 0 ? 0 : uint32_t(__builtin_ctz(value)); }
uint32_t floor_log2(uint32_t value) { return value == 0 ? 0 : 31u - uint32_t(__builtin_clz(value)); }

void move_thread_to(uint64_t mask) {
  platform::thread_affinity_set(mask);
  platform::thread_yield();
}

void move_thread_back(const platform::thread_affinity_saved_t& saved) {
  platform::thread_affinity_restore(saved);
  platform::thread_yield();
}

uint32_t popcount(uint64_t mask) { return uint32_t(__builtin_popcountll(mask)); }

// Index of processor `bit` among the processors of `mask`, lowest first.
uint64_t rank_in_mask(uint64_t mask, uint32_t bit) {
  // Counts the set bits below `bit`: for mask 0b1101 and bit 3, 0b1101 & 0b0111 = 0b0101 gives
  // index 2. `bit` must be below 64.
  return popcount(mask & ((uint64_t(1) << bit) - 1));
}

}  // namespace

// ---- the table ----

void cpu_array_resize(uint32_t n) {
  // This frees the old block, so references obtained earlier from cpu_at dangle after a resize.
  table().release();
  if (!table().append_default(n)) ZARUN_FATAL(cpu_source, "Failed to allocate %u processor records", n);
}

uint64_t cpu_count() { return table().size(); }

const cpu_t& cpu_at(uint64_t index) { return record(index); }

uint64_t cpu_feature_mask() { return feature_mask; }

// ---- detection ----

void cpu_detect_startup() {
  if (cpu_detect()) return;
  if (cpu_detect_fallback()) return;
  cpu_detect_default();
}

bool cpu_detect() {
  uint64_t process_mask = 0;
  if (!platform::process_affinity_mask(process_mask) || process_mask == 0) return false;
  // Must come before cpu_read_topology, which writes only to records that already exist and skips
  // larger indexes.
  cpu_array_resize(popcount(process_mask));
  if (!cpu_read_topology()) return false;

  // The topology comes from the operating system and every processor answers
  // CPUID alike, so the thread stays where it is: moving it onto each
  // processor in turn costs milliseconds of every program's start-up on
  // virtual machines, whose idle processors must first be woken.
  cpu_t identity;
  cpu_read_identity(identity);

  // Only the processors the process may run on.
  uint32_t speed = 0;
  uint64_t index = 0;
  // rest &= rest - 1 clears the lowest set bit, so index rises in step with the ranks that
  // cpu_read_topology used.
  for (uint64_t rest = process_mask; rest != 0 && index < cpu_count(); rest &= rest - 1, ++index) {
    cpu_t& cpu = record(index);
    // Isolates the lowest set bit: 0b1100 gives 0b0100.
    cpu.affinity_mask = rest & (~rest + 1);
    cpu.vendor = identity.vendor;
    cpu.features = identity.features;
    std::memcpy(cpu.vendor_text, identity.vendor_text, sizeof cpu.vendor_text);
    std::memcpy(cpu.brand_text, identity.brand_text, sizeof cpu.brand_text);
    // The speed is measured once, on the first hardware thread of core 0.
    if (cpu.core == 0 && cpu.thread == 0) speed = cpu_speed_khz(cpu);
    cpu.speed = speed;
  }
  return true;
}

bool cpu_read_topology() {
  uint64_t process_mask = 0;
  if (!platform::process_affinity_mask(process_mask)) return false;

  // Only the first 64 processors are seen, so at most 64 cores and 64
  // packages: one read with room for them all needs no size query before it
  // (each read opens two files per processor).
  size_t count = 0;
  array_dyn_t<platform::processor_group_t> groups;
  if (!groups.append_default(128)) return false;
  platform::topology_result_t result = platform::processor_topology_read(groups.data(), groups.size(), count);
  if (result == platform::topology_result_t::insufficient_buffer) {
    // After a failed first read, count is the number of entries needed, so the buffer grows by the
    // shortfall.
    if (!groups.append_default(count - groups.size())) return false;
    result = platform::processor_topology_read(groups.data(), groups.size(), count);
  }
  const bool read = result == platform::topology_result_t::ok;

  uint32_t core = 0;
  uint32_t package = 0;
  for (size_t g = 0; read && g < count; ++g) {
    // Processors outside the process mask are dropped, yet their group still advances the counter
    // below, so core and package numbers cover the whole machine and may have gaps.
    const uint64_t mask = groups[g].mask & process_mask;
    uint32_t j = 0;
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1) {
      const uint32_t b = uint32_t(__builtin_ctzll(rest));
      const uint64_t index = rank_in_mask(process_mask, b);
      if (index >= cpu_count()) continue;
      cpu_t& cpu = record(index);
      if (groups[g].kind == platform::processor_group_kind_t::core) {
        // Counts permitted processors only: with core mask 0b11 and process mask 0b10, processor 1
        // becomes thread 0.
        cpu.thread = j++;
        cpu.core = core;
        cpu.logical_processor = b;
      } else {
        cpu.package = package;
      }
    }
    if (groups[g].kind == platform::processor_group_kind_t::core) ++core;
    else ++package;
  }
  return read;
}

bool cpu_detect_fallback() {
  uint64_t process_mask = 0;
  if (!platform::process_affinity_mask(process_mask) || process_mask == 0) return false;
  const uint32_t n = popcount(process_mask);
  cpu_array_resize(n);

  platform::thread_affinity_saved_t saved;
  // The thread is moved only if its present affinity could be saved, as otherwise it could not be
  // put back. Without moving, all records are read on whatever processor the thread happens to run
  // on.
  const bool move = n > 1 && platform::thread_affinity_save(saved);
  uint64_t rest = process_mask;
  for (uint32_t i = 0; i < n; ++i, rest &= rest - 1) {
    cpu_t& cpu = record(i);
    // The operating system's number of the processor this record stands for.
    cpu.logical_processor = uint32_t(__builtin_ctzll(rest));
    cpu.affinity_mask = rest & (~rest + 1);
    if (move) move_thread_to(cpu.affinity_mask);
    cpu_read_identity(cpu);
    // Measured once, for record 0, and copied from there to the later records.
    cpu.speed = i == 0 ? cpu_speed_khz(cpu) : record(0).speed;
    // Needs the vendor that cpu_read_identity has just stored, since it selects the decoding
    // rules.
    cpu_decode_apic_ids(cpu);
  }
  if (move) move_thread_back(saved);
  return true;
}

void cpu_detect_default() {
  cpu_array_resize(1);
  cpu_t& cpu = record(0);
  cpu_read_identity(cpu);
  cpu.speed = cpu_speed_khz(cpu);
}

void cpu_read_identity(cpu_t& cpu) {
  const cpuid_regs_t leaf0 = cpuid(0);
  // The vendor text is spread over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
  std::memcpy(cpu.vendor_text + 0, &leaf0.ebx, 4);
  std::memcpy(cpu.vendor_text + 4, &leaf0.edx, 4);
  std::memcpy(cpu.vendor_text + 8, &leaf0.ecx, 4);
  cpu.vendor_text[12] = '\0';
  if (std::strcmp(cpu.vendor_text, "GenuineIntel") == 0) cpu.vendor = cpu_vendor_intel;
  else if (std::strcmp(cpu.vendor_text, "AuthenticAMD") == 0) cpu.vendor = cpu_vendor_amd;
  else cpu.vendor = cpu_vendor_other;

  if (cpuid(0x80000000).eax >= 0x80000002) {
    for (uint32_t i = 0; i < 3; ++i) {
      const cpuid_regs_t r = cpuid(0x80000002 + i);
      const uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
      // Three leaves of 16 bytes fill indexes 0 to 47, which leaves index 48 for the terminator.
      std::memcpy(cpu.brand_text + 16 * i, words, 16);
    }
    cpu.brand_text[48] = '\0';
  } else {
    std::strcpy(cpu.brand_text, "Unknown");
  }
  cpu_read_features(cpu);
}

void cpu_read_features(cpu_t& cpu) {
  // The highest supported leaves are read first, because a leaf beyond them need not return
  // meaningful bits.
  const uint32_t max_basic = cpuid(0).eax;
  const uint32_t max_extended = cpuid(0x80000000).eax;
  const cpuid_regs_t leaf1 = cpuid(1);
  uint64_t f = 0;
  if (bit(leaf1.edx, 15)) f |= cpu_feature_cmov;
  if (bit(leaf1.edx, 4)) f |= cpu_feature_tsc;
  if (max_extended >= 0x80000007 && bit(cpuid(0x80000007).edx, 8)) f |= cpu_feature_invariant_tsc;
  if (bit(leaf1.edx, 28)) f |= cpu_feature_htt;
  if (bit(leaf1.edx, 25)) f |= cpu_feature_sse;
  if (bit(leaf1.edx, 26)) f |= cpu_feature_sse2;
  if (bit(leaf1.ecx, 0)) f |= cpu_feature_sse3;
  if (bit(leaf1.ecx, 9)) f |= cpu_feature_ssse3;
  if (bit(leaf1.ecx, 19)) f |= cpu_feature_sse41;
  if (bit(leaf1.ecx, 20)) f |= cpu_feature_sse42;
  if (bit(leaf1.ecx, 28)) f |= cpu_feature_avx;
  if (max_basic >= 7 && bit(cpuid(7, 0).ebx, 5)) f |= cpu_feature_avx2;
  if (bit(leaf1.edx, 29)) f |= cpu_feature_leaf1_edx29;
  if (bit(leaf1.ecx, 23)) f |= cpu_feature_popcnt;
  cpu.features = f;
  feature_mask |= f;
}

void cpu_decode_apic_ids(cpu_t& cpu) {
  cpu_apic_leaves_t l;
  l.max_basic = cpuid(0).eax;
  l.max_extended = cpuid(0x80000000).eax;
  const cpuid_regs_t leaf1 = cpuid(1);
  l.leaf1_ebx = leaf1.ebx;
  l.leaf1_ecx = leaf1.ecx;
  l.leaf1_edx = leaf1.edx;
  // Registers of leaves above the reported maximum keep their default 0; cpu_decode_apic_leaves
  // gets the maxima as well and tests them before relying on those fields.
  if (l.max_basic >= 4) l.leaf4_eax = cpuid(4, 0).eax;
  if (l.max_basic >= 11) {
    for (uint32_t s = 0; s < 2; ++s) {
      const cpuid_regs_t r = cpuid(11, s);
      l.leaf11_eax[s] = r.eax;
      l.leaf11_ebx[s] = r.ebx;
      if (s == 0) l.leaf11_edx = r.edx;
    }
  }
  if (l.max_extended >= 0x80000001) l.ext1_ecx = cpuid(0x80000001).ecx;
  if (l.max_extended >= 0x80000008) l.ext8_ecx = cpuid(0x80000008).ecx;
  cpu_decode_apic_leaves(cpu, l);
}

void cpu_decode_apic_leaves(cpu_t& cpu, const cpu_apic_leaves_t& l) {
  // The top byte of leaf 1 EBX is the initial APIC id; the byte below it counts the logical
  // processor ids of a package.
  const uint32_t id = l.leaf1_ebx >> 24;
  const uint32_t logical = (l.leaf1_ebx >> 16) & 0xFF;
  const bool htt = bit(l.leaf1_edx, 28);

  if (cpu.vendor == cpu_vendor_intel) {
    if (bit(l.leaf1_ecx, 21) && l.max_basic >= 11) {
      // x2APIC: the id splits at the thread level shift and the core level shift.
      const uint32_t s = (l.leaf11_ebx[0] & 0xFFFF) != 0 ? l.leaf11_eax[0] & 0x1F : 0;
      const uint32_t c = (l.leaf11_ebx[1] & 0xFFFF) != 0 ? l.leaf11_eax[1] & 0x1F : 0;
      const uint32_t x = l.leaf11_edx;
      // With s = 1, c = 4 and x = 0b10011, the lowest bit gives thread 1, the next three bits core
      // 1 and the rest package 1.
      cpu.thread = low_bits(x, s);
      cpu.core = low_bits(shift_right(x, s), c > s ? c - s : 0);
      cpu.package = shift_right(x, c);
    } else if (l.max_basic >= 4) {
      // The field holds the number of core ids minus one, so cores is 1 to 64 and never a zero
      // divisor.
      const uint32_t cores = (l.leaf4_eax >> 26) + 1;
      if (!htt) {
        cpu.thread = 0;
        // Without hardware threads the id counts cores through the packages: id 5 with 4 cores is
        // package 1, core 1.
        cpu.package = id / cores;
        cpu.core = id % cores;
      } else {
        // Id fields are whole bits wide, so the logical count is rounded up to a power of two,
        // such as 6 to 8. With logical 8, cores 4 and id 11 (0b1011), t = 1 and k = 2 give thread
        // 1, core 1, package 1.
        uint32_t p = 1;
        while (p < logical) p <<= 1;
        const uint32_t t = lowest_bit_index(p / cores);
        const uint32_t k = lowest_bit_index(cores);
        cpu.thread = low_bits(id, t);
        cpu.core = k == 0 ? 0 : low_bits(shift_right(id, t), k);
        cpu.package = shift_right(id, t + k);
      }
    } else {
      cpu.package = 0;
      // Without leaf 4 there is no core count, so the lowest id bit is taken as the thread: id 5
      // is core 2, thread 1.
      if (htt && logical >= 2) {
        cpu.thread = id & 1;
        cpu.core = id >> 1;
      } else {
        cpu.thread = 0;
        cpu.core = id;
      }
    }
  } else if (cpu.vendor == cpu_vendor_amd) {
    // The core count comes from this leaf; without it the record is set to package, core and
    // thread 0.
    if (l.max_extended < 0x80000008) {
      cpu.package = cpu.core = cpu.thread = 0;
      return;
    }
    const uint32_t cores = (l.ext8_ecx & 0xFF) + 1;
    // With this bit set, the HTT flag announces several cores rather than threads, so the whole id
    // is split into package and core.
    const bool legacy_cmp = l.max_extended >= 0x80000001 && bit(l.ext1_ecx, 1);
    if (!htt || legacy_cmp) {
      cpu.thread = 0;
      cpu.package = id / cores;
      cpu.core = id % cores;
      return;
    }
    const uint32_t field = (l.ext8_ecx >> 12) & 0xF;
    // A nonzero field is the width in bits of the core id part; zero means that the core count
    // itself is used.
    const uint32_t m = field != 0 ? 1u << field : cores;
    const uint32_t t = lowest_bit_index(logical / cores);
    if (t == 0) {
      cpu.package = cpu.core = cpu.thread = 0;
      return;
    }
    const uint32_t log2_m = floor_log2(m);
    cpu.thread = low_bits(id, t);
    // With cores 4, field 4, logical 8 and id 11, m = 16 and t = 1; the lowest bit is thread 1,
    // and the next three bits give v = 5, which is package 1, core 1.
    const uint32_t v = low_bits(shift_right(id, t), log2_m > t ? log2_m - t : 0);
    cpu.package = v / cores;
    cpu.core = v % cores;
  }
}

uint32_t cpu_core_count() {
  uint32_t cores = 0;
  // Relies on a core having one record with thread 0. cpu_read_topology ensures this by numbering
  // permitted processors from 0; default records count as well, so the table of cpu_detect_default
  // gives 1.
  for (uint64_t i = 0; i < cpu_count(); ++i) cores += cpu_at(i).thread == 0 ? 1 : 0;
  return cores;
}

}  // namespace zarun
