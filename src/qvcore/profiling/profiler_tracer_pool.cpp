/*
 * Hands out tracers and event blocks from two locked pools, links them into lists and takes them
 * back, a tracer's blocks before the tracer itself. At shut-down profiler_tracers_return does this
 * for both tracer lists and the slot array. It holds the profiler lock while the pool locks are
 * taken one after another, so code that holds a pool lock must not ask for the profiler lock.
 */
#include "qvcore/profiling/profiler_tracer_pool.h"

#include <new>

#include "qvcore/collections/node_pool.h"

namespace zarun {

namespace {

// A pool of one node type. The node's constructor runs when it is taken and
// its destructor when it is returned, which also resets it.
template <typename T>
struct node_free_list_t {
  srw_lock_t lock;
  node_pool_t nodes{32};

  T* take() {
    srw_lock_guard_t hold(lock);
    void* memory = node_pool_alloc(&nodes, sizeof(T));
    return memory != nullptr ? new (memory) T : nullptr;
  }
  void give_back(T* node) {
    // Runs before the lock is taken, so freeing an event array does not hold up other threads that
    // use the pool.
    node->~T();
    srw_lock_guard_t hold(lock);
    node_pool_free(&nodes, node);
  }
  uint64_t in_use() {
    srw_lock_guard_t hold(lock);
    return nodes.in_use;
  }
};

node_free_list_t<profiler_tracer_t> g_tracer_pool;
node_free_list_t<profiler_event_block_t> g_event_block_pool;
srw_lock_t g_profiler_lock;
profiler_tracer_lists_t g_tracer_lists;
profiler_slot_array_t g_slot_array;

// The node's old links are overwritten, so it must not be in another list. Appending B to a list
// holding just A sets B's prev to A, A's next to B and last to B.
template <typename N, typename L>
void list_append(L& list, N* node) {
  node->next = nullptr;
  node->prev = list.last;
  if (list.last != nullptr) {
    list.last->next = node;
  } else {
    list.first = node;
  }
  list.last = node;
}

}  // namespace

void profiler_tracer_list_append(profiler_tracer_list_t& list, profiler_tracer_t* tracer) { list_append(list, tracer); }

void profiler_event_block_list_append(profiler_event_block_list_t& list, profiler_event_block_t* block) {
  list_append(list, block);
}

profiler_tracer_t* profiler_take_tracer() { return g_tracer_pool.take(); }
profiler_event_block_t* profiler_take_event_block() { return g_event_block_pool.take(); }

void profiler_free_event_blocks(profiler_event_block_list_t* blocks) {
  while (blocks->first != nullptr) {
    profiler_event_block_t* block = blocks->first;
    blocks->first = block->next;
    g_event_block_pool.give_back(block);
  }
  blocks->last = nullptr;
}

void profiler_free_tracers(profiler_tracer_list_t* tracers) {
  while (tracers->first != nullptr) {
    profiler_tracer_t* tracer = tracers->first;
    tracers->first = tracer->next;
    // The tracer holds its blocks by plain pointers that its destructor does not follow, so
    // without this call they would stay counted as in use.
    profiler_free_event_blocks(&tracer->blocks);
    g_tracer_pool.give_back(tracer);
  }
  tracers->last = nullptr;
}

uint64_t profiler_tracers_in_use() { return g_tracer_pool.in_use(); }
uint64_t profiler_event_blocks_in_use() { return g_event_block_pool.in_use(); }

// Only forgets the tracer pointers, so the tracers must have been returned beforehand, as
// profiler_tracers_return does.
void profiler_slot_array_clear(profiler_slot_array_t& slots) {
  for (uint32_t i = slots.count; i > 0; --i) {
    slots.slots[i - 1].text.assign_cstr("");
    slots.slots[i - 1].tracer = nullptr;
  }
  slots.count = 0;
}

srw_lock_t& profiler_lock() { return g_profiler_lock; }
profiler_tracer_lists_t& profiler_tracer_lists() { return g_tracer_lists; }
profiler_slot_array_t& profiler_slot_array() { return g_slot_array; }

void profiler_tracers_return() {
  srw_lock_guard_t hold(g_profiler_lock);
  profiler_free_tracers(&g_tracer_lists.active);
  profiler_free_tracers(&g_tracer_lists.published);
  for (uint32_t i = 0; i < g_slot_array.count; ++i) {
    profiler_tracer_t* tracer = g_slot_array.slots[i].tracer;
    if (tracer == nullptr) continue;
    // A slot holds a single tracer, not a list.
    profiler_tracer_list_t alone{tracer, tracer};
    // profiler_free_tracers follows next, so a leftover link would make it free other tracers as
    // well.
    tracer->next = nullptr;
    tracer->prev = nullptr;
    profiler_free_tracers(&alone);
  }
  profiler_slot_array_clear(g_slot_array);
}

}  // namespace zarun
