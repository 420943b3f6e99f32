// Chunked work over threads of the platform layer.
#include "texkit/block_jobs.h"

#include <atomic>
#include <bit>

#include "platform/os_thread.h"
#include "platform/processor_topology.h"

namespace zarun {

namespace {

// Runs a callback over a range of units cut into chunks, on the calling thread and up to 63
// helpers. All of them loop in the same worker function, claiming chunk numbers from one atomic
// counter until none are left. The other fields are set before a helper starts and only read
// afterwards.
struct shared_t {
  std::atomic<uint64_t> next_chunk{0};
  uint64_t chunk_count = 0;
  uint64_t unit_count = 0;
  uint64_t chunk_units = 0;
  texkit_chunk_fn_t run = nullptr;
  void* context = nullptr;
};

void work(void* argument) {
  shared_t& s = *static_cast<shared_t*>(argument);
  for (;;) {
    // Relaxed order is enough because the counter only has to give each number out once; the joins
    // make the helpers' results visible to the caller.
    const uint64_t chunk = s.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= s.chunk_count) return;
    const uint64_t first = chunk * s.chunk_units;
    // Shortens the last chunk: 600 units in chunks of 256 end at 600, not 768.
    const uint64_t end = first + s.chunk_units < s.unit_count ? first + s.chunk_units : s.unit_count;
    s.run(s.context, first, end);
  }
}

// Upper bound on worker threads, whatever the caller or the mask says.
constexpr uint32_t max_threads = 64;

}  // namespace

uint32_t texkit_default_thread_count() {
  uint64_t mask = 0;
  if (!platform::process_affinity_mask(mask) || mask == 0) return 1;
  return uint32_t(std::popcount(mask));
}

void texkit_run_chunks(uint64_t unit_count, uint64_t chunk_units, uint32_t thread_count, texkit_chunk_fn_t run,
                       void* context) {
  if (unit_count == 0) return;
  shared_t s;
  s.chunk_units = chunk_units > 0 ? chunk_units : 1;
  s.chunk_count = (unit_count + s.chunk_units - 1) / s.chunk_units;
  s.unit_count = unit_count;
  s.run = run;
  s.context = context;
  uint64_t threads = thread_count == 0 ? texkit_default_thread_count() : thread_count;
  if (threads > max_threads) threads = max_threads;
  if (threads > s.chunk_count) threads = s.chunk_count;
  platform::os_thread_t* helpers[max_threads] = {};
  uint32_t started = 0;
  // Starts at 1 because the calling thread is the first worker.
  for (uint64_t i = 1; i < threads; ++i) {
    platform::os_thread_t* thread = platform::os_thread_create_suspended(0, "texkit", work, &s);
    if (!thread) break;
    helpers[started++] = thread;
    platform::os_thread_resume(thread);
  }
  work(&s);
  // The helpers use s on this stack frame, so all must finish before returning.
  for (uint32_t i = 0; i < started; ++i) platform::os_thread_join(helpers[i]);
}

}  // namespace zarun
