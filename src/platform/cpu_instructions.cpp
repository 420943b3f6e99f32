/*
 * Wraps the compiler's x86 intrinsics in plain functions, keeping its headers out of the callers.
 */
#include "platform/cpu_instructions.h"

#include <cpuid.h>
#include <x86intrin.h>

namespace zarun::platform {

void cpuid(uint32_t leaf, uint32_t sub_leaf, uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, sub_leaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

// RDTSC does not serialize, so neighbouring instructions may execute across it.
uint64_t read_tsc() { return __rdtsc(); }

void spin_pause() { _mm_pause(); }

}  // namespace zarun::platform
