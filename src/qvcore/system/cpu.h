#pragma once
// The processor table: one cpu_t per logical processor the process may run
// on (at most 64), filled once by detection during core start-up, before any
// other thread exists, and only read afterwards.
//
// Start-up runs cpu_detect; when it fails cpu_detect_fallback; when that
// fails too cpu_detect_default (cpu_detect_startup does all three), so the
// table always holds at least one record afterwards. The fallback moves the
// calling thread onto each processor in turn to read its APIC id there and
// puts it back on its original processor set at the end.

#include <cstdint>

namespace zarun {

enum : uint32_t { cpu_vendor_intel = 0, cpu_vendor_amd = 1, cpu_vendor_other = 2 };

// A clock speed that could not be found out.
inline constexpr uint32_t cpu_speed_unknown = 0xFFFFFFFF;

// Feature bits of cpu_t::features.
enum : uint64_t {
  cpu_feature_cmov = 1ull << 0,
  cpu_feature_tsc = 1ull << 1,
  cpu_feature_invariant_tsc = 1ull << 2,
  cpu_feature_htt = 1ull << 3,
  cpu_feature_sse = 1ull << 4,
  cpu_feature_sse2 = 1ull << 5,
  cpu_feature_sse3 = 1ull << 6,
  cpu_feature_ssse3 = 1ull << 7,
  cpu_feature_sse41 = 1ull << 8,
  cpu_feature_sse42 = 1ull << 9,
  cpu_feature_avx = 1ull << 10,
  cpu_feature_avx2 = 1ull << 11,
  cpu_feature_leaf1_edx29 = 1ull << 12,
  cpu_feature_popcnt = 1ull << 13,
};

struct cpu_t {
  uint32_t vendor = cpu_vendor_other;
  uint32_t speed = 0;               // kHz
  uint64_t features = 0;            // cpu_feature_* bits
  uint32_t package = 0;             // physical package index
  uint32_t core = 0;                // core index over the whole machine
  uint32_t thread = 0;              // hardware thread within the core, 0 first
  uint32_t logical_processor = 0;   // the operating system's number
  uint64_t affinity_mask = 0;       // the bit of this processor
  char vendor_text[13] = {};        // CPUID vendor string
  char brand_text[49] = {};         // CPUID brand string, or "Unknown"
};

// ---- the table ----
// Empties the table and fills it with n default records (vendor other, all
// numbers 0, both texts empty). Fatal when memory runs out.
void cpu_array_resize(uint32_t n);
// Number of records.
uint64_t cpu_count();
// Record `index`; fatal when index >= cpu_count().
const cpu_t& cpu_at(uint64_t index);
// The features of every detected processor ORed together.
uint64_t cpu_feature_mask();
// Records whose thread field is 0: one per processor core.
uint32_t cpu_core_count();

// ---- detection ----
// Runs the three detections below in turn until one succeeds.
void cpu_detect_startup();
// From the operating system's topology; false when it cannot be read or the
// process may run on none of the first 64 processors.
bool cpu_detect();
// From each processor's APIC id; false when the process mask cannot be read.
bool cpu_detect_fallback();
// One record, filled from the processor the thread runs on.
void cpu_detect_default();

// Assigns core, thread and package to the records from the operating
// system's grouping of processors into cores and packages; the records'
// logical processor numbers are the processors of the process mask, lowest
// first. False when the topology cannot be read.
bool cpu_read_topology();
// Vendor, brand text and features of the processor the thread runs on.
void cpu_read_identity(cpu_t& cpu);
void cpu_read_features(cpu_t& cpu);
// Package, core and thread from the APIC id of the processor the thread runs
// on, by the vendor's rules; a record of another vendor is left unchanged.
void cpu_decode_apic_ids(cpu_t& cpu);

// The CPUID registers that the APIC id decoding reads.
struct cpu_apic_leaves_t {
  uint32_t max_basic = 0;       // leaf 0 EAX
  uint32_t max_extended = 0;    // leaf 80000000 EAX
  uint32_t leaf1_ebx = 0, leaf1_ecx = 0, leaf1_edx = 0;
  uint32_t leaf4_eax = 0;
  uint32_t leaf11_eax[2] = {}, leaf11_ebx[2] = {};  // sub-leaves 0 and 1
  uint32_t leaf11_edx = 0;                          // x2APIC id
  uint32_t ext1_ecx = 0;        // leaf 80000001 ECX
  uint32_t ext8_ecx = 0;        // leaf 80000008 ECX
};
// The decoding itself, over given register values (cpu.vendor chooses the rules).
void cpu_decode_apic_leaves(cpu_t& cpu, const cpu_apic_leaves_t& leaves);

}  // namespace zarun
