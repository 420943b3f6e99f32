#pragma once
// The profiler's process record: two node pools (tree nodes and thread
// records), the root of the area tree, which names the identifier "?", and the
// process's own thread record "PROCESS". Core start-up builds it (step 10),
// replacing any earlier one; core shut-down destroys it (step 5).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/node_pool.h"

namespace zarun {

// A time in timer ticks.
using vtime_t = int64_t;

// A node of the area tree.
struct profiler_tree_node_t {
  const char* name;
  profiler_tree_node_t* child;
  profiler_tree_node_t* next;
};

// What the tracer keeps about one thread.
struct profiler_thread_record_t {
  static constexpr uint64_t slot_count = 32;

  const char* name;
  array_local_t<vtime_t, slot_count> start_times;
  array_local_t<vtime_t, slot_count> total_times;
  array_local_t<uint32_t, slot_count> counters;
  uint64_t words[2];                      // zero at creation
  profiler_thread_record_t* children[2];  // null at creation
  profiler_thread_record_t* self;
  vtime_t time;    // INT64_MAX at creation
  uint32_t value;  // 0xFFFFFFFF at creation
};

struct profiler_data_t {
  profiler_data_t();
  profiler_data_t(const profiler_data_t&) = delete;
  profiler_data_t& operator=(const profiler_data_t&) = delete;

  node_pool_t tree_nodes{42};
  node_pool_t thread_records{8};
  profiler_tree_node_t* root = nullptr;  // null when its pool could not grow
  profiler_thread_record_t* process = nullptr;
};

// A record from the pool (grown by one block when empty) named `name` (a
// static text), with three arrays of 32 zero entries, zero words, no
// children, the self pointer, time INT64_MAX and value 0xFFFFFFFF. Null when
// the pool cannot grow.
profiler_thread_record_t* profiler_alloc_thread_record(node_pool_t* pool, const char* name);
// Returns the record's children (recursively) and then the record to the
// pool. Null does nothing.
void profiler_free_thread_record(node_pool_t* pool, profiler_thread_record_t* record);
// Returns the chain under the node's child link (each with its own subtree)
// and then the node to the pool. Null does nothing.
void profiler_free_tree(node_pool_t* pool, profiler_tree_node_t* node);
// Returns the process record's thread record and root to their pools, frees
// both pools and the record. Null does nothing.
void profiler_data_destroy(profiler_data_t* data);

// Start-up step 10: builds the process record, destroying any earlier one,
// and clears the main run context's tracer. Shut-down step 5: clears the
// tracer and destroys the record.
void profiler_process_record_create();
void profiler_process_record_destroy();
// The current process record, or null.
profiler_data_t* profiler_process_record();

}  // namespace zarun
