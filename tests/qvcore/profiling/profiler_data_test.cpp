/*
 * Checks that thread records, tree nodes and the process-wide profiler record start with known
 * values and give back what they take. The pools' in_use counters are the measure: they grow by
 * one for each node taken and must be 0 again once the topmost node is freed. The last test also
 * watches the main run context's tracer pointer, which both creating and destroying the process
 * record must clear.
 */
#include "qvcore/profiling/profiler_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "qvcore/thread/run_context.h"
#include "qvcore/thread/thread_test_support.h"

namespace zarun {
namespace {

TEST(ProfilerData, ThreadRecordStartsEmpty) {
  node_pool_t pool(8);
  profiler_thread_record_t* record = profiler_alloc_thread_record(&pool, "worker");
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->name, "worker");
  // Both members are viewed as array_t<vtime_t> so that one loop can check them. They hold 32
  // zeros from the start rather than growing from empty.
  for (const array_t<vtime_t>* times : {&static_cast<array_t<vtime_t>&>(record->start_times),
                                        &static_cast<array_t<vtime_t>&>(record->total_times)}) {
    ASSERT_EQ(times->size(), 32u);
    for (vtime_t t : *times) EXPECT_EQ(t, 0);
  }
  ASSERT_EQ(record->counters.size(), 32u);
  for (uint32_t c : record->counters) EXPECT_EQ(c, 0u);
  EXPECT_EQ(record->words[0], 0u);
  EXPECT_EQ(record->words[1], 0u);
  EXPECT_EQ(record->children[0], nullptr);
  EXPECT_EQ(record->children[1], nullptr);
  EXPECT_EQ(record->self, record);
  EXPECT_EQ(record->time, INT64_MAX);
  EXPECT_EQ(record->value, 0xFFFFFFFFu);
  EXPECT_EQ(pool.in_use, 1u);
  profiler_free_thread_record(&pool, record);
  EXPECT_EQ(pool.in_use, 0u);
}

TEST(ProfilerData, FreeingReturnsChildrenAndSubtrees) {
  // Four records come out of a pool made with 2, so that number is no cap. Freeing "parent" must
  // also reach "a.b", two levels down, for in_use to fall from 4 to 0.
  node_pool_t records(2);
  profiler_thread_record_t* parent = profiler_alloc_thread_record(&records, "parent");
  parent->children[0] = profiler_alloc_thread_record(&records, "a");
  parent->children[1] = profiler_alloc_thread_record(&records, "b");
  parent->children[0]->children[1] = profiler_alloc_thread_record(&records, "a.b");
  EXPECT_EQ(records.in_use, 4u);
  profiler_free_thread_record(&records, parent);
  EXPECT_EQ(records.in_use, 0u);
  profiler_free_thread_record(&records, nullptr);

  node_pool_t nodes(4);
  auto node = [&](profiler_tree_node_t* child, profiler_tree_node_t* next) {
    // Pool memory is raw, so the node is constructed in place. Its links are set at construction,
    // which is why the nodes are made from the leaves up: z and y before x, x before root.
    return new (node_pool_alloc(&nodes, sizeof(profiler_tree_node_t))) profiler_tree_node_t{"n", child, next};
  };
  // root -> (x -> (z), y)
  profiler_tree_node_t* z = node(nullptr, nullptr);
  profiler_tree_node_t* y = node(nullptr, nullptr);
  profiler_tree_node_t* x = node(z, y);
  profiler_tree_node_t* root = node(x, nullptr);
  EXPECT_EQ(nodes.in_use, 4u);
  profiler_free_tree(&nodes, root);
  EXPECT_EQ(nodes.in_use, 0u);
}

TEST(ProfilerData, ProcessRecordIsReplacedAndDestroyed) {
  test::ensure_run_context_system();
  run_context_main()->tracer = &run_context_main()->tracer;  // anything but null
  profiler_process_record_create();
  profiler_data_t* first = profiler_process_record();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(run_context_main()->tracer, nullptr);
  ASSERT_NE(first->root, nullptr);
  EXPECT_STREQ(first->root->name, "?");
  EXPECT_EQ(first->root->child, nullptr);
  EXPECT_EQ(first->root->next, nullptr);
  ASSERT_NE(first->process, nullptr);
  EXPECT_STREQ(first->process->name, "PROCESS");
  // One tree node for the root "?" and one thread record for "PROCESS".
  EXPECT_EQ(first->tree_nodes.in_use, 1u);
  EXPECT_EQ(first->thread_records.in_use, 1u);

  profiler_process_record_create();  // the first one is destroyed (the sanitizer build checks)
  ASSERT_NE(profiler_process_record(), nullptr);
  EXPECT_STREQ(profiler_process_record()->process->name, "PROCESS");

  // Set again, so that the null expected below comes from the destroy and is not left over from
  // the create.
  run_context_main()->tracer = &run_context_main()->tracer;
  profiler_process_record_destroy();
  EXPECT_EQ(profiler_process_record(), nullptr);
  EXPECT_EQ(run_context_main()->tracer, nullptr);
  profiler_process_record_destroy();  // nothing left
  // Null is accepted; the call only has to return.
  profiler_data_destroy(nullptr);
}

}  // namespace
}  // namespace zarun
