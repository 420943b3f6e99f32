#pragma once
// Where recorded trace data lives between recording and collection: tracers
// (one per traced thread) and their event blocks come from two process-wide
// pools of fixed-size nodes, each with its own SRW lock and count of nodes in
// use. The driver's tracer takes nodes, links tracers into the two tracer
// lists and the slot array, and hands them back through the functions here;
// nodes go back to their pool, never to the allocator, while the process runs.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/thread/locks.h"

namespace zarun {

// A block of recorded events.
struct profiler_event_block_t {
  profiler_event_block_t* next = nullptr;
  profiler_event_block_t* prev = nullptr;
  array_dyn_t<uint64_t> events;
};

struct profiler_event_block_list_t {
  profiler_event_block_t* first = nullptr;
  profiler_event_block_t* last = nullptr;
};

// The recording state of one thread; owns its event blocks.
struct profiler_tracer_t {
  profiler_tracer_t* next = nullptr;
  profiler_tracer_t* prev = nullptr;
  profiler_event_block_list_t blocks;
};

struct profiler_tracer_list_t {
  profiler_tracer_t* first = nullptr;
  profiler_tracer_t* last = nullptr;
};

// Appends a node at the end of its list.
void profiler_tracer_list_append(profiler_tracer_list_t& list, profiler_tracer_t* tracer);
void profiler_event_block_list_append(profiler_event_block_list_t& list, profiler_event_block_t* block);

// A fresh node from its pool (under the pool's lock); null when the pool
// cannot grow.
profiler_tracer_t* profiler_take_tracer();
profiler_event_block_t* profiler_take_event_block();

// Unlink every node of the list, reset it and return it to its pool under the
// pool's lock; the list ends empty. A tracer's event blocks go back first.
void profiler_free_tracers(profiler_tracer_list_t* tracers);
void profiler_free_event_blocks(profiler_event_block_list_t* blocks);

// Nodes handed out and not returned.
uint64_t profiler_tracers_in_use();
uint64_t profiler_event_blocks_in_use();

// The per-thread slots that the driver's tracer fills.
struct profiler_slot_t {
  string_local_t<64> text;
  profiler_tracer_t* tracer = nullptr;
};

struct profiler_slot_array_t {
  static constexpr uint32_t capacity = 256;
  profiler_slot_t slots[capacity];
  uint32_t count = 0;
};

// Resets each slot's text (last slot first) and sets the count to 0.
void profiler_slot_array_clear(profiler_slot_array_t& slots);

// The process-wide state: the profiler lock guards the two tracer lists and
// the slot array.
srw_lock_t& profiler_lock();
struct profiler_tracer_lists_t {
  profiler_tracer_list_t active;     // tracers of threads that record
  profiler_tracer_list_t published;  // tracers handed over for collection
};
profiler_tracer_lists_t& profiler_tracer_lists();
profiler_slot_array_t& profiler_slot_array();

// Shut-down step 6: under the profiler lock, returns the tracers of both
// lists and of the slot array (with their event blocks) to the pool and
// empties the slot array.
void profiler_tracers_return();

}  // namespace zarun
