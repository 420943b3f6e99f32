/*
 * Builds and tears down the one record behind g_process_record, with the thread records and tree
 * nodes that hang from it. Nodes are constructed in raw memory from the record's two pools and
 * must go back to the pool they came from before the pools themselves are released. The global
 * pointer is swapped without a lock here, so create and destroy must not overlap with other users
 * of the record.
 */
#include "qvcore/profiling/profiler_data.h"

#include <cstdint>
#include <new>

#include "qvcore/profiling/profiler_id.h"
#include "qvcore/thread/run_context.h"

namespace zarun {

namespace {

profiler_data_t* g_process_record = nullptr;

void clear_main_tracer() {
  run_context_t* main = run_context_main();
  if (main != nullptr) main->tracer = nullptr;
}

}  // namespace

profiler_data_t::profiler_data_t() {
  void* node = node_pool_alloc(&tree_nodes, sizeof(profiler_tree_node_t));
  if (node != nullptr) root = new (node) profiler_tree_node_t{profiler_id_unknown().name(), nullptr, nullptr};
  process = profiler_alloc_thread_record(&thread_records, "PROCESS");
}

profiler_thread_record_t* profiler_alloc_thread_record(node_pool_t* pool, const char* name) {
  void* memory = node_pool_alloc(pool, sizeof(profiler_thread_record_t));
  if (memory == nullptr) return nullptr;
  profiler_thread_record_t* record = new (memory) profiler_thread_record_t;
  record->name = name;
  record->words[0] = 0;
  record->words[1] = 0;
  record->children[0] = nullptr;
  record->children[1] = nullptr;
  // The record points at itself, so it must stay at the address the pool gave it; a byte copy
  // would keep pointing at the original.
  record->self = record;
  record->time = INT64_MAX;
  record->value = 0xFFFFFFFFu;
  // Inline storage of 32 places: these cannot fail.
  (void)record->start_times.append_default(profiler_thread_record_t::slot_count);
  (void)record->total_times.append_default(profiler_thread_record_t::slot_count);
  (void)record->counters.append_default(profiler_thread_record_t::slot_count);
  return record;
}

void profiler_free_thread_record(node_pool_t* pool, profiler_thread_record_t* record) {
  if (record == nullptr) return;
  profiler_free_thread_record(pool, record->children[0]);
  profiler_free_thread_record(pool, record->children[1]);
  // The pool only takes back memory, so the destructor must run first to let the three arrays
  // release what they hold.
  record->~profiler_thread_record_t();
  node_pool_free(pool, record);
}

void profiler_free_tree(node_pool_t* pool, profiler_tree_node_t* node) {
  if (node == nullptr) return;
  profiler_tree_node_t* child = node->child;
  while (child != nullptr) {
    // Read before the call, because the child's memory is back in the pool afterwards.
    profiler_tree_node_t* next = child->next;
    profiler_free_tree(pool, child);
    child = next;
  }
  node_pool_free(pool, node);
}

void profiler_data_destroy(profiler_data_t* data) {
  if (data == nullptr) return;
  profiler_free_thread_record(&data->thread_records, data->process);
  profiler_free_tree(&data->tree_nodes, data->root);
  data->process = nullptr;
  data->root = nullptr;
  data->thread_records.release_all();
  data->tree_nodes.release_all();
  delete data;
}

void profiler_process_record_create() {
  profiler_data_t* previous = g_process_record;
  // When this allocation fails, the pointer becomes null and the earlier record is still destroyed
  // below.
  g_process_record = new (std::nothrow) profiler_data_t;
  profiler_data_destroy(previous);
  clear_main_tracer();
}

void profiler_process_record_destroy() {
  clear_main_tracer();
  profiler_data_destroy(g_process_record);
  g_process_record = nullptr;
}

profiler_data_t* profiler_process_record() { return g_process_record; }

}  // namespace zarun
