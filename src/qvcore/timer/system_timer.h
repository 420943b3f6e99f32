#pragma once
// The system timer: the wall-clock source chosen at core start-up. It counts
// microseconds on the performance counter; `advance` returns the time since
// its previous call and carries the sub-microsecond rest forward, so repeated
// calls lose no time. Callers serialise `advance` themselves.
//
// Two timers are tried in order: the QPC timer, which also names the hardware
// behind the counter from its frequency and refuses sources it cannot trust,
// and the pure QPC timer, which takes the counter as it is.

#include <cstdint>

#include "qvcore/system/clock_source.h"

namespace zarun::timer {

class system_timer_t {
 public:
  virtual ~system_timer_t() = default;
  // True when the timer can run on this machine.
  virtual bool initialize() = 0;
  virtual void shutdown() = 0;
  // Microseconds since the previous advance (or initialize), stored in
  // `elapsed_us` and returned. 0 when the counter went backwards.
  virtual uint64_t advance(uint64_t& elapsed_us) = 0;
  // Prints which source is in use (info message).
  virtual void report() = 0;
};

// What lies behind the counter, judged by its frequency.
enum qpc_source_t : uint32_t {
  qpc_source_unknown = 0,
  qpc_source_pit = 1,            // "PIT 8254"
  qpc_source_rtc = 2,            // "RTC", never chosen
  qpc_source_acpi = 3,           // "ACPI (PM Clock)"
  qpc_source_tsc = 4,            // "TSC"
  qpc_source_tsc_invariant = 5,  // "TSC invariant"
  qpc_source_hpet = 6,           // "HPET"
};

// Names the source of a counter running at `frequency` Hz, given the first
// processor's speed in kHz (0xFFFFFFFF when unknown) and the number of
// processor records. Returns false (refusal) for a frequency of 0, for a
// time-stamp counter on a machine with more than one processor, and for an
// unrecognised frequency below 10 MHz; `source` is set either way.
bool qpc_source_detect(uint64_t frequency, uint32_t cpu_khz, uint64_t cpu_records, uint32_t& source);

// Counter state shared by both timers.
struct counter_state_t {
  uint64_t frequency = 0;
  uint64_t last = 0;
  uint64_t remainder = 0;
  uint64_t advance(clock_source_t& clock, uint64_t& elapsed_us);
};

// The QPC timer with source detection; takes the processor speed and count
// from the processor table.
class qpc_timer_t final : public system_timer_t {
 public:
  explicit qpc_timer_t(clock_source_t& clock) : clock_(clock) {}
  bool initialize() override;
  void shutdown() override {}
  uint64_t advance(uint64_t& elapsed_us) override { return state_.advance(clock_, elapsed_us); }
  void report() override;
  uint32_t source() const { return source_; }

 private:
  clock_source_t& clock_;
  counter_state_t state_;
  uint32_t source_ = qpc_source_unknown;
};

// The pure QPC timer: any counter with a known, non-zero frequency.
class qpc_pure_timer_t final : public system_timer_t {
 public:
  explicit qpc_pure_timer_t(clock_source_t& clock) : clock_(clock) {}
  bool initialize() override;
  void shutdown() override {}
  uint64_t advance(uint64_t& elapsed_us) override { return state_.advance(clock_, elapsed_us); }
  void report() override;

 private:
  clock_source_t& clock_;
  counter_state_t state_;
};

// The first of `candidates` whose initialize succeeds, initialized a second
// time; null when none does.
system_timer_t* choose(system_timer_t* const* candidates, uint32_t count);

// Core start-up: chooses among the process-wide QPC timer and pure QPC timer
// on the system clocks and publishes the choice. No usable timer is the
// fatal assertion "Failed to initialize system timer".
void initialize();

// Core shut-down: the system timer's shutdown; the pointer is cleared.
void shutdown();

// The chosen timer; null before initialize and after shutdown.
system_timer_t* system_timer();

}  // namespace zarun::timer
