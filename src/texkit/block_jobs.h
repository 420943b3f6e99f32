#pragma once
// Spreading the units of work (4x4 blocks, or texels of the texel formats)
// of every level over threads. The units are cut into fixed chunks in level
// order; threads take chunks from a shared counter. Each unit's bytes depend
// only on its own input, so the output is the same whatever the thread
// count or the order in which chunks finish.

#include <cstdint>

namespace zarun {

// Runs `run(context, first, end)` over [0, unit_count) in chunks of
// `chunk_units`. `thread_count` 0 uses the processors of the process's
// affinity mask, 1 only the calling thread; when a thread cannot be created
// the work goes on with those that could. Returns when every chunk is done.
using texkit_chunk_fn_t = void (*)(void* context, uint64_t first, uint64_t end);
void texkit_run_chunks(uint64_t unit_count, uint64_t chunk_units, uint32_t thread_count, texkit_chunk_fn_t run,
                       void* context);

// The number of threads `thread_count` 0 stands for: the processors the
// process may run on (at least 1).
uint32_t texkit_default_thread_count();

}  // namespace zarun
