#pragma once
// A processor's clock speed: as the operating system reports it (the
// registry's "~MHz" value of the processor), or, when that is missing or off
// the plausible range of 1 to 30 GHz, measured by counting time-stamp counter
// ticks against the performance counter (seven windows of 20 ms). Measuring
// is reported by "[cpu] " warnings; a reported speed in range is silent.

#include <cstdint>

#include "qvcore/system/cpu.h"
#include "qvcore/system/clock_source.h"

namespace zarun {

// Speed of processor `cpu.logical_processor` in kHz; cpu_speed_unknown when
// it had to be measured and could not be.
uint32_t cpu_speed_khz(const cpu_t& cpu);

// Whether a reported speed of `mhz` lies within 1 to 30 GHz (both included).
bool cpu_speed_plausible(uint32_t mhz);

// The time-stamp counter rate in kHz; cpu_speed_unknown when the performance
// counter's frequency cannot be read or no window saw the counter move.
uint32_t measure_tsc_khz();
uint32_t measure_tsc_khz(timer::clock_source_t& clock);

// One reading of both clocks.
struct clock_sample_t {
  uint64_t microseconds;  // performance counter in whole microseconds
  uint64_t tsc;           // time-stamp counter
};
// False when the performance counter cannot be read.
bool sample_clock(timer::clock_source_t& clock, uint64_t frequency, clock_sample_t& sample);

}  // namespace zarun
