#pragma once
// Processor instructions the engine issues directly: CPUID, RDTSC and the
// spin-wait hint. They act on the processor the calling thread runs on.

#include <cstdint>

namespace zarun::platform {

// CPUID with the given leaf and sub-leaf; regs receives EAX, EBX, ECX, EDX.
void cpuid(uint32_t leaf, uint32_t sub_leaf, uint32_t regs[4]);

// The time-stamp counter (RDTSC).
uint64_t read_tsc();

// The spin-wait hint (PAUSE) for busy loops.
void spin_pause();

}  // namespace zarun::platform
