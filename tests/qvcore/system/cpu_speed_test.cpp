/*
 * Checks the accepted range of processor speeds, the choice between a reported and a measured
 * speed, and the arithmetic of the measurement. Captured messages reveal which way the speed was
 * found, because the reported path is silent. The arithmetic tests use a fake clock whose tsc
 * function turns a time in nanoseconds into a counter value, which makes the expected rates exact;
 * the remaining measurements run on the real machine.
 */
#include "qvcore/system/cpu_speed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/fake_clock.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

TEST(CpuSpeedPlausible, AcceptsOneToThirtyGigahertzInclusive) {
  const struct {
    uint32_t mhz;
    bool plausible;
  } cases[] = {{0, false},     {500, false},   {999, false},   {1000, true},
               {3400, true},   {30000, true},  {30001, false}, {40000, false}};
  for (const auto& c : cases) EXPECT_EQ(cpu_speed_plausible(c.mhz), c.plausible) << c.mhz;
}

TEST(CpuSpeedKhz, ReportedSpeedNeedsNoMeasurement) {
  test::message_capture_t capture;
  cpu_t cpu;
  const uint32_t khz = cpu_speed_khz(cpu);
  // A message means that the speed had to be estimated, so there is no reported value to check
  // here.
  if (!capture.messages.empty()) GTEST_SKIP() << "no plausible processor speed reported on this machine";
  EXPECT_TRUE(cpu_speed_plausible(khz / 1000));
  // A reported speed comes in whole MHz, so its kHz value ends in three zeros.
  EXPECT_EQ(khz % 1000, 0u);
}

TEST(CpuSpeedKhz, MissingSpeedIsMeasuredWithWarnings) {
  test::message_capture_t capture;
  cpu_t cpu;
  // No such processor exists, so the lookup fails and the speed has to be measured.
  cpu.logical_processor = 99999;
  const uint32_t khz = cpu_speed_khz(cpu);
  EXPECT_NE(khz, cpu_speed_unknown);
  EXPECT_GT(khz, 100000u);
  ASSERT_EQ(capture.messages.size(), 3u);
  EXPECT_EQ(capture.messages[0].text,
            "[reg] Failed to open registry sub key 'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\99999'.");
  EXPECT_EQ(capture.messages[2].level, msg_level_warning);
  char expected[64];
  // The factor turns kHz into GHz: 3400000 is printed as 3.4.
  std::snprintf(expected, sizeof expected, "[cpu] Using estimated CPU speed (%.1fGHz)", khz * 0.000001);
  EXPECT_EQ(capture.messages[2].text, expected);
}

// One counter tick per nanosecond, one microsecond per read: every window
// ends exactly 20,000 microseconds after it started.
test::fake_clock_t nanosecond_clock() {
  test::fake_clock_t clock;
  clock.frequency = 1000000000;
  clock.step = 1000;
  return clock;
}

constexpr uint64_t window_ns = 20000 * 1000;

// One window of 20,000,000 ns sees 60,000,000 ticks in 20 ms, which is 3,000,000 kHz.
TEST(MeasureTscKhz, SteadyRateIsMeasuredExactly) {
  test::fake_clock_t clock = nanosecond_clock();
  clock.tsc = [](uint64_t ns) { return ns * 3; };  // 3 GHz
  EXPECT_EQ(measure_tsc_khz(clock), 3000000u);
}

TEST(MeasureTscKhz, SlowWindowsAreLeftOutOfTheMean) {
  test::fake_clock_t clock = nanosecond_clock();
  // The first two windows run at half speed (a processor clocking up), the
  // rest alternate between 3.0 and 3.2 GHz.
  const uint64_t start = 2000;  // the first window starts on the second microsecond
  // Adds up the ticks of each window before ns, counting the last one only as far as ns reaches,
  // so the counter rises without jumps. The mean over all seven windows is about 2629 MHz: the two
  // at 1500 fall below it and the other five lie above.
  clock.tsc = [start](uint64_t ns) {
    uint64_t tsc = 0;
    for (uint64_t w = 0, t = start; t < ns; ++w, t += window_ns) {
      const uint64_t span = std::min(window_ns, ns - t);
      const uint64_t milli_ghz = w < 2 ? 1500 : (w % 2 ? 3200 : 3000);
      tsc += span * milli_ghz / 1000;
    }
    return tsc;
  };
  // Kept: 3000, 3200, 3000, 3200, 3000 (MHz) -> mean 3,080,000 kHz.
  EXPECT_EQ(measure_tsc_khz(clock), 3080000u);
}

TEST(MeasureTscKhz, RateBeyond32BitsCountsAs1337) {
  test::fake_clock_t clock = nanosecond_clock();
  // 1 MHz everywhere except one window whose counter leaps by 2^50.
  const uint64_t start = 2000;
  // One tick per 1000 ns is 1000 kHz. The leap stays in every later reading, so it inflates the
  // difference of one window only; 2^50 ticks in 20 ms is far more kHz than 32 bits hold.
  clock.tsc = [start](uint64_t ns) {
    uint64_t tsc = ns / 1000;
    if (ns > start + 3 * window_ns) tsc += uint64_t(1) << 50;
    return tsc;
  };
  // Rates 1000 (six windows) and 1337: the threshold is 1069, so only 1337 stays.
  EXPECT_EQ(measure_tsc_khz(clock), 1337u);
}

TEST(MeasureTscKhz, UnknownWhenNothingCanBeMeasured) {
  test::fake_clock_t stopped = nanosecond_clock();
  // A counter that stands still gives no ticks to derive a rate from.
  stopped.tsc = [](uint64_t) { return uint64_t(42); };
  EXPECT_EQ(measure_tsc_khz(stopped), cpu_speed_unknown);

  test::fake_clock_t no_frequency = nanosecond_clock();
  no_frequency.frequency_ok = false;
  EXPECT_EQ(measure_tsc_khz(no_frequency), cpu_speed_unknown);

  test::fake_clock_t zero_frequency = nanosecond_clock();
  zero_frequency.frequency = 0;
  EXPECT_EQ(measure_tsc_khz(zero_frequency), cpu_speed_unknown);
}

TEST(MeasureTscKhz, RealClockGivesAPlausibleRate) {
  const uint32_t khz = measure_tsc_khz();
  EXPECT_GT(khz, 100000u);
  EXPECT_LT(khz, 30000000u);
}

}  // namespace
}  // namespace zarun
