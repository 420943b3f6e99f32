/*
 * Turns performance-counter ticks into microseconds and picks, at start-up, the timer the process
 * uses. `initialize` offers two timers to `choose` in order of preference and keeps the winner in
 * `chosen_timer`, which `system_timer` hands out. Both timers fill a `counter_state_t` with the
 * frequency and a starting count, and `advance` works from that state, so a successful
 * `initialize` has to come first. The first timer accepts a frequency only if `qpc_source_detect`
 * does; the second takes any but 0.
 */
#include "qvcore/timer/system_timer.h"

#include <cinttypes>

#include "qvcore/messages/messages.h"
#include "qvcore/system/cpu.h"

namespace zarun::timer {

namespace {

constexpr const char* source_names[] = {"unknown", "PIT 8254", "RTC", "ACPI (PM Clock)",
                                        "TSC",     "TSC invariant", "HPET"};
constexpr uint64_t pit_hz = 1193182;
constexpr uint64_t acpi_pm_hz = 3579545;
constexpr uint64_t hpet_min_hz = 10000000;

uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

system_timer_t* chosen_timer = nullptr;

}  // namespace

bool qpc_source_detect(uint64_t frequency, uint32_t cpu_khz, uint64_t cpu_records, uint32_t& source) {
  source = qpc_source_unknown;
  if (frequency == 0) return false;
  if (frequency == pit_hz) {
    source = qpc_source_pit;
    return true;
  }
  if (frequency == acpi_pm_hz) {
    source = qpc_source_acpi;
    return true;
  }
  if (cpu_khz != cpu_speed_unknown) {
    const uint64_t cpu_hz = uint64_t(cpu_khz) * 1000;
    // At 3,000,000 kHz `cpu_hz` is 3,000,000,000 and `scaled_hz` 2,929,687, so a counter of
    // 2,929,700 Hz lies inside the 1% window (29,296) and counts as invariant. A speed of 0 makes
    // both windows 0 wide, which the strict comparison never meets.
    const uint64_t scaled_hz = cpu_hz / 1024;
    if (distance(frequency, cpu_hz) < cpu_hz / 100) {
      source = qpc_source_tsc;
      // A time-stamp counter is read on whichever processor the thread runs
      // on, and those need not agree.
      return cpu_records <= 1;
    }
    if (distance(frequency, scaled_hz) < scaled_hz / 100) {
      source = qpc_source_tsc_invariant;
      return true;
    }
  }
  if (frequency < hpet_min_hz) return false;
  source = qpc_source_hpet;
  return true;
}

// At 10 MHz, 25 ticks give n = 25,000,000: 2 us, with 5,000,000 kept as remainder; the next 25
// ticks give 30,000,000: 3 us and nothing left. When the count goes backwards `last` stays, so
// time stands still until the counter passes it again.
uint64_t counter_state_t::advance(clock_source_t& clock, uint64_t& elapsed_us) {
  uint64_t now = last;
  if (!clock.counter_read(now)) now = last;
  if (now < last || frequency == 0) {
    elapsed_us = 0;
    return elapsed_us;
  }
  // 128 bits: a gap of hours at 1 GHz times 10^6 overflows 64 bits.
  const unsigned __int128 n = (unsigned __int128)(now - last) * 1000000u + remainder;
  const unsigned __int128 result = n / frequency;
  remainder = static_cast<uint64_t>(n - result * frequency);
  last = now;
  elapsed_us = static_cast<uint64_t>(result);
  return elapsed_us;
}

bool qpc_timer_t::initialize() {
  uint64_t frequency = 0;
  if (!clock_.counter_frequency(frequency)) frequency = 0;
  // Record 0 exists only when the count is not 0; with an unknown speed, detection skips both
  // time-stamp checks.
  const uint32_t cpu_khz = cpu_count() != 0 ? cpu_at(0).speed : cpu_speed_unknown;
  if (!qpc_source_detect(frequency, cpu_khz, cpu_count(), source_)) return false;
  state_.frequency = frequency;
  state_.remainder = 0;
  if (!clock_.counter_read(state_.last)) state_.last = 0;
  return true;
}

void qpc_timer_t::report() {
  if (source_ > qpc_source_hpet) return;
  msg_info("[sys] using QPC / %s timer, frequency %" PRIu64 "Hz", source_names[source_], state_.frequency);
}

bool qpc_pure_timer_t::initialize() {
  uint64_t frequency = 0;
  if (!clock_.counter_frequency(frequency)) frequency = 0;
  // Without a frequency there is nothing to turn ticks into time with.
  if (frequency == 0) return false;
  state_.frequency = frequency;
  state_.remainder = 0;
  if (!clock_.counter_read(state_.last)) state_.last = 0;
  return true;
}

void qpc_pure_timer_t::report() {
  msg_info("[sys] using pure QPC, frequency %" PRIu64 "Hz", state_.frequency);
}

system_timer_t* choose(system_timer_t* const* candidates, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (candidates[i]->initialize()) {
      candidates[i]->initialize();
      return candidates[i];
    }
  }
  return nullptr;
}

void initialize() {
  // Statics outlive `shutdown`, so a later `initialize` runs on the same objects.
  static qpc_timer_t qpc_timer(clock_source_system());
  static qpc_pure_timer_t qpc_pure_timer(clock_source_system());
  system_timer_t* const candidates[] = {&qpc_timer, &qpc_pure_timer};
  chosen_timer = choose(candidates, 2);
  if (chosen_timer == nullptr) ZARUN_FATAL("qvcore/timer/system_timer", "Failed to initialize system timer");
}

void shutdown() {
  if (chosen_timer != nullptr) chosen_timer->shutdown();
  chosen_timer = nullptr;
}

system_timer_t* system_timer() { return chosen_timer; }

}  // namespace zarun::timer
