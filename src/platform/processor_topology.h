#pragma once
// Which logical processors the process may run on, and how they group into
// cores and packages. Processors are named by the operating system's numbers;
// only the first 64 are seen (masks are 64-bit).

#include <cstddef>
#include <cstdint>

namespace zarun::platform {

// The processors the process may run on (bit n = processor n, n < 64).
// False when the mask cannot be read.
bool process_affinity_mask(uint64_t& mask);

// The complete processor set of the calling thread (every processor, not
// only the first 64), kept to put the thread back where it was.
struct thread_affinity_saved_t {
  alignas(8) unsigned char bytes[128];
};
bool thread_affinity_save(thread_affinity_saved_t& saved);
bool thread_affinity_restore(const thread_affinity_saved_t& saved);

// Restricts the calling thread to the processors of `mask`; false on failure
// (the thread keeps its previous set). Used only to read processor-local
// registers during detection, which restores the saved set afterwards.
bool thread_affinity_set(uint64_t mask);

// Gives up the rest of the time slice, so a restricted thread moves at once.
void thread_yield();

enum class processor_group_kind_t : uint32_t { core = 0, package = 1 };

// One core (the hardware threads that share it) or one package.
struct processor_group_t {
  processor_group_kind_t kind;
  uint64_t mask;  // processors of the group that the process may run on
};

enum class topology_result_t : uint32_t { ok, insufficient_buffer, failed };

// Lists first every core, then every package holding at least one processor
// of the process mask, each kind ordered by its lowest processor number.
// `count` receives the number of groups. When `capacity` is too small
// (a size query passes 0) nothing is written and the result is
// insufficient_buffer; failed when the topology cannot be read.
topology_result_t processor_topology_read(processor_group_t* groups, size_t capacity, size_t& count);

}  // namespace zarun::platform
