/*
 * Forwards the clock operations to the platform layer through one shared object without data of
 * its own. It is a function-local static, so it is constructed on the first call, even during
 * static initialization elsewhere.
 */
#include "qvcore/system/clock_source.h"

#include "platform/cpu_instructions.h"
#include "platform/performance_counter.h"

namespace zarun::timer {

namespace {

class system_clock_source_t final : public clock_source_t {
 public:
  bool counter_frequency(uint64_t& hz) override { return platform::performance_counter_frequency(hz); }
  bool counter_read(uint64_t& ticks) override { return platform::performance_counter_read(ticks); }
  uint64_t tsc_read() override { return platform::read_tsc(); }
  void spin_pause() override { platform::spin_pause(); }
};

}  // namespace

clock_source_t& clock_source_system() {
  static system_clock_source_t source;
  return source;
}

}  // namespace zarun::timer
