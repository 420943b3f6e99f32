#include "qvcore/system/cpu_speed.h"

#include <cstdio>

#include "qvcore/messages/messages.h"
#include "qvcore/system/registry.h"

namespace zarun {

namespace {

constexpr float min_ghz = 1.0f;
constexpr float max_ghz = 30.0f;

// The windows of the measurement: each at least 20 ms long; rates below 80 %
// of the fastest window are taken as disturbed (the thread was preempted or
// the processor was still clocking up) and left out of the mean.
constexpr uint32_t window_count = 7;
constexpr uint64_t window_us = 20000;
constexpr float keep_fraction = 0.8f;
// What a window whose rate does not fit 32 bits counts as.
constexpr uint32_t overflow_rate = 1337;

float mhz_to_ghz(uint32_t mhz) { return static_cast<float>(mhz * 0.001); }

}  // namespace

bool cpu_speed_plausible(uint32_t mhz) {
  const float ghz = mhz_to_ghz(mhz);
  return ghz >= min_ghz && ghz <= max_ghz;
}

uint32_t cpu_speed_khz(const cpu_t& cpu) {
  char path[128];
  std::snprintf(path, sizeof path, "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%u\\~MHz",
                cpu.logical_processor);
  uint32_t mhz = 0;
  if (registry_read_u32(mhz, path) && mhz != 0xFFFFFFFF) {
    if (cpu_speed_plausible(mhz)) return mhz * 1000;
    msg_warning("[cpu] The OS reported CPU speed %.1fGHz is off the expected range (%.1fGHz - %.1fGHz)",
                static_cast<double>(mhz_to_ghz(mhz)), static_cast<double>(min_ghz), static_cast<double>(max_ghz));
  }
  const uint32_t khz = measure_tsc_khz();
  msg_warning("[cpu] Using estimated CPU speed (%.1fGHz)", khz * 0.000001);
  return khz;
}

bool sample_clock(timer::clock_source_t& clock, uint64_t frequency, clock_sample_t& sample) {
  uint64_t ticks = 0;
  if (!clock.counter_read(ticks)) return false;
  sample.microseconds = static_cast<uint64_t>((unsigned __int128)ticks * 1000000u / frequency);
  sample.tsc = clock.tsc_read();
  return true;
}

uint32_t measure_tsc_khz() { return measure_tsc_khz(timer::clock_source_system()); }

uint32_t measure_tsc_khz(timer::clock_source_t& clock) {
  uint64_t frequency = 0;
  if (!clock.counter_frequency(frequency) || frequency == 0) return cpu_speed_unknown;

  // Start on a fresh microsecond so the first window is not short-changed.
  clock_sample_t first, start;
  if (!sample_clock(clock, frequency, first)) return cpu_speed_unknown;
  do {
    if (!sample_clock(clock, frequency, start)) return cpu_speed_unknown;
  } while (start.microseconds == first.microseconds);

  uint32_t rates[window_count];
  for (uint32_t w = 0; w < window_count; ++w) {
    clock_sample_t now;
    do {
      clock.spin_pause();
      if (!sample_clock(clock, frequency, now)) return cpu_speed_unknown;
    } while (now.microseconds - start.microseconds < window_us);
    const uint64_t elapsed = now.microseconds - start.microseconds;
    const unsigned __int128 rate = (unsigned __int128)(now.tsc - start.tsc) * 1000u / elapsed;
    rates[w] = rate > 0xFFFFFFFFu ? overflow_rate : static_cast<uint32_t>(rate);
    start = now;
  }

  uint32_t fastest = 0;
  for (uint32_t rate : rates) fastest = rate > fastest ? rate : fastest;
  const uint32_t threshold = static_cast<uint32_t>(static_cast<float>(fastest) * keep_fraction);
  uint64_t sum = 0;
  uint32_t kept = 0;
  for (uint32_t rate : rates) {
    if (rate > threshold) {
      sum += rate;
      ++kept;
    }
  }
  // No window saw the counter move: there is no rate to average.
  if (kept == 0) return cpu_speed_unknown;
  return static_cast<uint32_t>(sum / kept);
}

}  // namespace zarun
