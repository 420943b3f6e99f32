#pragma once
// Test support: a clock source whose performance counter moves by a fixed
// step on every read and whose time-stamp counter is a function of that
// counter, so timers and speed measurement can be checked exactly.

#include <cstdint>
#include <functional>

#include "qvcore/system/clock_source.h"

namespace zarun::test {

class fake_clock_t : public timer::clock_source_t {
 public:
  bool counter_frequency(uint64_t& hz) override {
    ++frequency_reads;
    if (!frequency_ok) return false;
    hz = frequency;
    return true;
  }
  bool counter_read(uint64_t& ticks) override {
    if (!counter_ok) return false;
    ticks = counter;
    counter += step;
    return true;
  }
  uint64_t tsc_read() override { return tsc ? tsc(counter) : 0; }
  void spin_pause() override {}

  uint64_t frequency = 1000000000;
  bool frequency_ok = true;
  uint32_t frequency_reads = 0;
  uint64_t counter = 0;
  uint64_t step = 0;  // added after each read
  bool counter_ok = true;
  // The time-stamp counter as a function of the performance counter.
  std::function<uint64_t(uint64_t)> tsc;
};

}  // namespace zarun::test
