/*
 * Checks how a counter's source is judged from its frequency, how ticks turn into microseconds and
 * which timer gets chosen. Apart from the last test, the timers run on a fake clock whose
 * frequency, counter and read results are set by hand. A timer must be initialized first, which
 * takes the starting reading; each advance() then gives the time since the last good reading and
 * carries the remainder. The last test goes through the real startup and shutdown.
 */
#include "qvcore/timer/system_timer.h"

#include <gtest/gtest.h>

#include "qvcore/system/cpu.h"
#include "support/fake_clock.h"
#include "support/message_capture.h"

namespace zarun::timer {
namespace {

// With 3,400,000 kHz the processor runs at 3,400,000,000 Hz and 1 % is 34,000,000, so
// 3,433,999,999 still matches and 3,434,000,000 does not. Divided by 1024 the speed is
// 3,320,312.5, cut to 3,320,312. A frequency that matches nothing counts as HPET from 10,000,000
// up and is refused below that. With an unknown speed there is nothing to compare, so even 3.4 GHz
// ends up as HPET.
TEST(QpcSourceDetect, NamesTheSourceByFrequency) {
  constexpr uint32_t unknown = cpu_speed_unknown;
  const struct {
    uint64_t frequency;
    uint32_t cpu_khz;
    uint64_t records;
    bool accepted;
    uint32_t source;
  } cases[] = {
      {0, 3400000, 1, false, qpc_source_unknown},
      {1193182, 3400000, 8, true, qpc_source_pit},
      {3579545, 3400000, 8, true, qpc_source_acpi},
      // The time-stamp counter itself: trusted only with a single processor.
      {3400000000, 3400000, 1, true, qpc_source_tsc},
      {3400000000, 3400000, 8, false, qpc_source_tsc},
      {3433999999, 3400000, 1, true, qpc_source_tsc},    // within 1 %
      {3434000000, 3400000, 1, true, qpc_source_hpet},   // 1 % off
      {3320312, 3400000, 8, true, qpc_source_tsc_invariant},  // speed / 1024
      {10000000, unknown, 8, true, qpc_source_hpet},
      {9999999, unknown, 8, false, qpc_source_unknown},
      {3400000000, unknown, 8, true, qpc_source_hpet},
      // This platform's counter: 1 GHz, never taken for a processor clock.
      {1000000000, 2096000, 8, true, qpc_source_hpet},
      {1000000000, 0, 8, true, qpc_source_hpet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    // 99 is none of the expected sources, so the check also shows that a refused frequency still
    // sets the output.
    uint32_t source = 99;
    EXPECT_EQ(qpc_source_detect(c.frequency, c.cpu_khz, c.records, source), c.accepted);
    EXPECT_EQ(source, c.source);
  }
}

TEST(TimerAdvance, CarriesTheFractionSoNoTimeIsLost) {
  test::fake_clock_t clock;
  clock.frequency = 3;  // a third of a second per tick
  qpc_pure_timer_t timer(clock);
  ASSERT_TRUE(timer.initialize());
  clock.step = 0;
  uint64_t total = 0;
  // One tick is 1,000,000 / 3 = 333,333 microseconds, remainder 1. The third tick brings the
  // remainders to 3, which is one more microsecond.
  const uint64_t expected[] = {333333, 333333, 333334};
  for (uint64_t e : expected) {
    clock.counter += 1;
    uint64_t out = 0;
    EXPECT_EQ(timer.advance(out), e);
    EXPECT_EQ(out, e);
    total += out;
  }
  EXPECT_EQ(total, 1000000u);
}

TEST(TimerAdvance, WithinOneMicrosecondReturnsZeroAndKeepsTheFraction) {
  test::fake_clock_t clock;
  clock.counter = 5000;
  qpc_pure_timer_t timer(clock);
  ASSERT_TRUE(timer.initialize());
  uint64_t out = 99;
  clock.counter = 5600;
  EXPECT_EQ(timer.advance(out), 0u);
  EXPECT_EQ(out, 0u);
  // 600 ns gave 0 and was kept. Another 600 ns makes 1,200, so 1 microsecond comes out.
  clock.counter = 6200;
  EXPECT_EQ(timer.advance(out), 1u);
}

TEST(TimerAdvance, BackwardsCounterAndFailedReadsCountNothing) {
  test::fake_clock_t clock;
  clock.counter = 1000000;
  qpc_pure_timer_t timer(clock);
  ASSERT_TRUE(timer.initialize());
  uint64_t out = 99;
  clock.counter = 500000;
  EXPECT_EQ(timer.advance(out), 0u);
  clock.counter_ok = false;
  EXPECT_EQ(timer.advance(out), 0u);
  clock.counter_ok = true;
  // Still measured from the last good reading.
  clock.counter = 3000000;
  // 3,000,000 - 1,000,000 = 2,000,000 ns, or 2,000 microseconds. Had the backwards reading of
  // 500,000 become the new base, the result would be 2,500.
  EXPECT_EQ(timer.advance(out), 2000u);
}

TEST(TimerAdvance, LongGapsDoNotOverflow) {
  test::fake_clock_t clock;
  qpc_pure_timer_t timer(clock);
  ASSERT_TRUE(timer.initialize());
  clock.counter = uint64_t(1) << 62;  // about 146 years at 1 GHz
  uint64_t out = 0;
  // Multiplying 2^62 ticks by 1,000,000 before dividing would not fit in 64 bits.
  EXPECT_EQ(timer.advance(out), (uint64_t(1) << 62) / 1000);
}

TEST(TimerInitialize, ACounterWithoutFrequencyIsRefused) {
  cpu_array_resize(1);
  test::fake_clock_t zero;
  zero.frequency = 0;
  test::fake_clock_t unreadable;
  unreadable.frequency_ok = false;
  for (test::fake_clock_t* clock : {&zero, &unreadable}) {
    qpc_timer_t qpc(*clock);
    qpc_pure_timer_t pure(*clock);
    EXPECT_FALSE(qpc.initialize());
    EXPECT_EQ(qpc.source(), qpc_source_unknown);
    EXPECT_FALSE(pure.initialize());
    system_timer_t* const candidates[] = {&qpc, &pure};
    EXPECT_EQ(choose(candidates, 2), nullptr);
  }
}

TEST(TimerChoose, FirstTimerThatStartsWinsAndStartsTwice) {
  cpu_array_resize(1);
  test::fake_clock_t hpet_clock;
  hpet_clock.frequency = 10000000;
  qpc_timer_t qpc(hpet_clock);
  qpc_pure_timer_t pure(hpet_clock);
  system_timer_t* const candidates[] = {&qpc, &pure};
  EXPECT_EQ(choose(candidates, 2), &qpc);
  // The frequency is read once when the timer is tried and once more when the winner is started
  // again.
  EXPECT_EQ(hpet_clock.frequency_reads, 2u);
  EXPECT_EQ(qpc.source(), qpc_source_hpet);

  test::fake_clock_t odd_clock;
  odd_clock.frequency = 9999999;
  qpc_timer_t refusing(odd_clock);
  qpc_pure_timer_t fallback(odd_clock);
  system_timer_t* const second[] = {&refusing, &fallback};
  EXPECT_EQ(choose(second, 2), &fallback);
  // One read by the timer that refuses 9,999,999 Hz, then two by the fallback that wins.
  EXPECT_EQ(odd_clock.frequency_reads, 3u);
}

TEST(TimerReport, NamesSourceAndFrequency) {
  cpu_array_resize(1);
  test::fake_clock_t clock;
  qpc_timer_t qpc(clock);
  qpc_pure_timer_t pure(clock);
  ASSERT_TRUE(qpc.initialize());
  ASSERT_TRUE(pure.initialize());
  // Created after both initialize() calls, so the list below holds just what report() writes.
  test::message_capture_t capture;
  qpc.report();
  pure.report();
  EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{
                                  {msg_level_info, "[sys] using QPC / HPET timer, frequency 1000000000Hz"},
                                  {msg_level_info, "[sys] using pure QPC, frequency 1000000000Hz"}}));
}

TEST(TimerStartup, DetectionAndTimerChoiceAreSilent) {
  test::message_capture_t capture;
  cpu_detect_startup();
  initialize();
  ASSERT_NE(system_timer(), nullptr);
  uint64_t a = 0, b = 0;
  system_timer()->advance(a);
  system_timer()->advance(b);
  // The first advance() takes up the time since startup. The second spans two neighbouring calls
  // and must stay under a second.
  EXPECT_LT(b, 1000000u);
  shutdown();
  EXPECT_EQ(system_timer(), nullptr);
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
}  // namespace zarun::timer
