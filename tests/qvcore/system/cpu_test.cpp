/*
 * Checks the processor table against the affinity mask that Linux reports for the process, and the
 * splitting of APIC ids against hand-made CPUID values. The detection functions and
 * cpu_array_resize all fill one shared table, read through cpu_count and cpu_at, so a test that
 * reads the table fills it first. Detection must also leave the affinity mask as it found it.
 */
#include "qvcore/system/cpu.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <set>
#include <utility>

#include "support/message_capture.h"

namespace zarun {
namespace {

// Pid 0 asks for the calling thread's mask. The result has room for processors 0 to 63 only.
uint64_t process_mask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  uint64_t mask = 0;
  for (int b = 0; b < 64; ++b)
    if (CPU_ISSET(b, &set)) mask |= uint64_t(1) << b;
  return mask;
}

// What every detection must give on this machine: one record per processor
// of the process mask, in order, each standing for its own processor.
void expect_table_matches_process_mask() {
  const uint64_t mask = process_mask();
  // This must hold before the loop runs: with more records than mask bits, rest would reach 0, for
  // which __builtin_ctzll is undefined.
  ASSERT_EQ(cpu_count(), uint64_t(__builtin_popcountll(mask)));
  uint64_t rest = mask;
  // Clearing the lowest set bit moves on to the next processor: mask 0b1101 becomes 0b1100 and
  // then 0b1000, so the three records must name processors 0, 2 and 3.
  for (uint64_t i = 0; i < cpu_count(); ++i, rest &= rest - 1) {
    SCOPED_TRACE(i);
    const cpu_t& cpu = cpu_at(i);
    const uint32_t bit = uint32_t(__builtin_ctzll(rest));
    EXPECT_EQ(cpu.logical_processor, bit);
    EXPECT_EQ(cpu.affinity_mask, uint64_t(1) << bit);
    // CPUID gives the vendor as exactly twelve characters.
    EXPECT_EQ(std::strlen(cpu.vendor_text), 12u);
    EXPECT_GT(std::strlen(cpu.brand_text), 0u);
    const uint32_t vendor = std::strcmp(cpu.vendor_text, "GenuineIntel") == 0   ? cpu_vendor_intel
                            : std::strcmp(cpu.vendor_text, "AuthenticAMD") == 0 ? cpu_vendor_amd
                                                                                : cpu_vendor_other;
    EXPECT_EQ(cpu.vendor, vendor);
    // Every x86-64 processor has these.
    EXPECT_EQ(cpu.features & (cpu_feature_sse2 | cpu_feature_cmov | cpu_feature_tsc),
              cpu_feature_sse2 | cpu_feature_cmov | cpu_feature_tsc);
    // The common mask must contain at least the features of each record.
    EXPECT_EQ(cpu_feature_mask() & cpu.features, cpu.features);
    EXPECT_EQ(cpu.speed, cpu_at(0).speed);
  }
}

TEST(CpuDetect, FillsOneRecordPerProcessorSilentlyAndRestoresAffinity) {
  const uint64_t before = process_mask();
  test::message_capture_t capture;
  ASSERT_TRUE(cpu_detect());
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(process_mask(), before);
  expect_table_matches_process_mask();

  // Cores are numbered 0..k-1, threads within a core 0..t-1, no pair twice.
  std::set<std::pair<uint32_t, uint32_t>> seen;
  uint32_t cores = 0;
  for (uint64_t i = 0; i < cpu_count(); ++i) {
    const cpu_t& cpu = cpu_at(i);
    EXPECT_TRUE(seen.insert({cpu.core, cpu.thread}).second) << i;
    if (cpu.thread == 0) ++cores;
  }
  // Every thread above 0 needs its predecessor on the same core, so each core seen has a thread 0
  // and was counted once. With all core numbers below that count, the numbering has no gaps.
  for (const auto& [core, thread] : seen) {
    EXPECT_LT(core, cores);
    if (thread > 0) {
      EXPECT_TRUE(seen.count({core, thread - 1}));
    }
  }
  EXPECT_NE(cpu_at(0).speed, 0u);
}

TEST(CpuDetect, StartupDetectionAgreesWithTheFirstDetection) {
  test::message_capture_t capture;
  cpu_detect_startup();
  EXPECT_TRUE(capture.messages.empty());
  expect_table_matches_process_mask();
}

TEST(CpuDetectFallback, FillsTheTableFromTheProcessMask) {
  const uint64_t before = process_mask();
  ASSERT_TRUE(cpu_detect_fallback());
  EXPECT_EQ(process_mask(), before);
  expect_table_matches_process_mask();
}

TEST(CpuDetectDefault, MakesOneRecordOfTheCurrentProcessor) {
  cpu_detect_default();
  ASSERT_EQ(cpu_count(), 1u);
  EXPECT_EQ(cpu_at(0).logical_processor, 0u);
  EXPECT_GT(std::strlen(cpu_at(0).brand_text), 0u);
}

TEST(CpuArrayResize, GivesDefaultRecords) {
  // Filling a record first lets the checks below notice fields that survive the resize.
  cpu_detect_default();
  cpu_array_resize(3);
  ASSERT_EQ(cpu_count(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    const cpu_t& cpu = cpu_at(i);
    EXPECT_EQ(cpu.vendor, cpu_vendor_other);
    EXPECT_EQ(cpu.speed, 0u);
    EXPECT_EQ(cpu.features, 0u);
    EXPECT_EQ(cpu.core, 0u);
    EXPECT_EQ(cpu.affinity_mask, 0u);
    EXPECT_STREQ(cpu.vendor_text, "");
    EXPECT_STREQ(cpu.brand_text, "");
  }
}

TEST(CpuAtDeathTest, IndexBeyondTheTableIsFatal) {
  // This style runs the test binary anew for the dying statement instead of only forking, which
  // matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cpu_array_resize(2);
  EXPECT_DEATH(cpu_at(2), "Index outside array boundaries");
}

// One set of CPUID results and the package, core and thread that the APIC id in it must be split
// into.
struct apic_case_t {
  const char* name;
  uint32_t vendor;
  cpu_apic_leaves_t leaves;
  uint32_t package, core, thread;
};

// CPUID leaf 1 has the HTT flag in EDX bit 28 and the x2APIC flag in ECX bit 21.
constexpr uint32_t htt = 1u << 28;
constexpr uint32_t x2apic = 1u << 21;
// Leaf 1 EBX holds the APIC id in its top byte and the logical processor count in the byte below:
// id 13 with 8 processors gives 0x0D080000.
uint32_t leaf1_ebx(uint32_t apic_id, uint32_t logical) { return apic_id << 24 | logical << 16; }

TEST(CpuDecodeApicLeaves, SplitsTheIdByVendorRules) {
  std::vector<apic_case_t> cases;
  {
    // x2APIC: 1 thread bit, core level at bit 4: id 0b1'011'1 -> package 1, core 3, thread 1.
    cpu_apic_leaves_t l;
    l.max_basic = 11;
    l.leaf1_ecx = x2apic;
    // The EAX values are shifts: 23 & 1 is thread 1, (23 >> 1) & 7 is core 3, and 23 >> 4 is
    // package 1.
    l.leaf11_eax[0] = 1;
    l.leaf11_ebx[0] = 2;
    l.leaf11_eax[1] = 4;
    l.leaf11_ebx[1] = 8;
    l.leaf11_edx = 0b10111;
    cases.push_back({"intel x2apic", cpu_vendor_intel, l, 1, 3, 1});
  }
  {
    // Leaf 4, HTT, 8 logical over 4 cores: 1 thread bit, 2 core bits: id 0b1'10'1.
    cpu_apic_leaves_t l;
    l.max_basic = 4;
    l.leaf1_ebx = leaf1_ebx(0b1101, 8);
    l.leaf1_edx = htt;
    // Bits 26 and up hold the number of core ids less one, so 3 means 4 cores.
    l.leaf4_eax = 3u << 26;
    cases.push_back({"intel leaf 4 htt", cpu_vendor_intel, l, 1, 2, 1});
  }
  {
    // Without HTT there are no thread bits: id 6 is 0b1'10, package 1 and core 2.
    cpu_apic_leaves_t l;
    l.max_basic = 4;
    l.leaf1_ebx = leaf1_ebx(6, 1);
    l.leaf4_eax = 3u << 26;
    cases.push_back({"intel leaf 4 no htt", cpu_vendor_intel, l, 1, 2, 0});
  }
  {
    // Without leaf 4 only the thread bit is split off: id 5 is 0b10'1, core 2 and thread 1, and
    // the package stays 0.
    cpu_apic_leaves_t l;
    l.max_basic = 2;
    l.leaf1_ebx = leaf1_ebx(5, 2);
    l.leaf1_edx = htt;
    cases.push_back({"intel old htt", cpu_vendor_intel, l, 0, 2, 1});
  }
  {
    cpu_apic_leaves_t l;
    l.max_extended = 0x80000008;
    l.leaf1_ebx = leaf1_ebx(13, 1);
    // Two core bits split id 13, 0b11'01, into package 3 and core 1.
    l.ext8_ecx = 3;  // 4 cores
    cases.push_back({"amd no htt", cpu_vendor_amd, l, 3, 1, 0});
  }
  {
    // HTT with 2 threads per core (8 logical, 4 cores), 3 id bits per package.
    cpu_apic_leaves_t l;
    l.max_extended = 0x80000008;
    l.leaf1_ebx = leaf1_ebx(0b0111, 8);
    l.leaf1_edx = htt;
    // The low bits give 4 cores, and bits 12 and up give the 3 id bits. Id 7 is thread 1 and core
    // 3, with nothing left for the package.
    l.ext8_ecx = 3 | 3u << 12;
    cases.push_back({"amd htt", cpu_vendor_amd, l, 0, 3, 1});
  }
  {
    cpu_apic_leaves_t l;
    // The core count cannot be read below leaf 0x80000008, so everything is 0 despite the id 13.
    l.max_extended = 0x80000007;
    l.leaf1_ebx = leaf1_ebx(13, 1);
    cases.push_back({"amd without leaf 80000008", cpu_vendor_amd, l, 0, 0, 0});
  }
  for (const apic_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    cpu_t cpu;
    cpu.vendor = c.vendor;
    // The marker 77 shows that decoding writes all three fields, including those that become 0.
    cpu.package = cpu.core = cpu.thread = 77;
    cpu_decode_apic_leaves(cpu, c.leaves);
    EXPECT_EQ(cpu.package, c.package);
    EXPECT_EQ(cpu.core, c.core);
    EXPECT_EQ(cpu.thread, c.thread);
  }

  // A default record has the vendor cpu_vendor_other, for which decoding must change nothing, even
  // with leaves that split well for Intel.
  cpu_t other;
  other.package = other.core = other.thread = 77;
  cpu_decode_apic_leaves(other, cases[0].leaves);
  EXPECT_EQ(other.package + other.core + other.thread, 3u * 77);
}

}  // namespace
}  // namespace zarun
