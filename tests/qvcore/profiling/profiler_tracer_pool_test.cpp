/*
 * Checks that tracers and their event blocks go back to the pools they came from, both when a list
 * is freed and at shut-down. The in-use counters are process-wide, so each test reads them first
 * and expects them back at those values. A helper takes a tracer and hangs filled blocks on it;
 * the tests then link such tracers into lists or slots and release them.
 */
#include "qvcore/profiling/profiler_tracer_pool.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

// A tracer with `blocks` event blocks, each holding one event.
profiler_tracer_t* tracer_with_blocks(int blocks) {
  profiler_tracer_t* tracer = profiler_take_tracer();
  EXPECT_NE(tracer, nullptr);
  for (int i = 0; i < blocks; ++i) {
    // The block is checked to be empty before an event goes in, so a block reused with old events
    // would fail here.
    profiler_event_block_t* block = profiler_take_event_block();
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(block->events.empty());  // reset when it went back
    (void)block->events.append(uint64_t(i));
    profiler_event_block_list_append(tracer->blocks, block);
  }
  return tracer;
}

TEST(ProfilerTracerPool, FreedTracersGoBackWithTheirBlocks) {
  const uint64_t tracers_before = profiler_tracers_in_use();
  const uint64_t blocks_before = profiler_event_blocks_in_use();
  profiler_tracer_list_t list;
  profiler_tracer_list_append(list, tracer_with_blocks(2));
  profiler_tracer_list_append(list, tracer_with_blocks(0));
  profiler_tracer_list_append(list, tracer_with_blocks(3));
  // With three tracers, two steps from either end must reach the other, which checks the links in
  // both directions.
  EXPECT_EQ(list.first->next->next, list.last);
  EXPECT_EQ(list.last->prev->prev, list.first);
  EXPECT_EQ(profiler_tracers_in_use(), tracers_before + 3);
  // 2 + 0 + 3 blocks; the tracer without any checks that an empty block list is freed too.
  EXPECT_EQ(profiler_event_blocks_in_use(), blocks_before + 5);

  profiler_free_tracers(&list);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(profiler_tracers_in_use(), tracers_before);
  EXPECT_EQ(profiler_event_blocks_in_use(), blocks_before);

  // Nodes are reused, reset.
  profiler_tracer_t* again = tracer_with_blocks(1);
  profiler_tracer_list_t one;
  profiler_tracer_list_append(one, again);
  profiler_free_tracers(&one);
  EXPECT_EQ(profiler_tracers_in_use(), tracers_before);
}

TEST(ProfilerTracerPool, ShutDownReturnsEveryListedTracerAndEmptiesTheSlots) {
  const uint64_t tracers_before = profiler_tracers_in_use();
  const uint64_t blocks_before = profiler_event_blocks_in_use();
  profiler_tracer_list_append(profiler_tracer_lists().active, tracer_with_blocks(1));
  profiler_tracer_list_append(profiler_tracer_lists().published, tracer_with_blocks(2));
  // The slots are a third holder of tracers besides the two lists. Slot 0 has a text and a tracer,
  // slot 1 a text only, so the shut-down must cope with a slot whose tracer is null.
  profiler_slot_array_t& slots = profiler_slot_array();
  slots.slots[0].text.assign_cstr("Worker_0");
  slots.slots[0].tracer = tracer_with_blocks(1);
  slots.slots[1].text.assign_cstr("Worker_1");
  slots.count = 2;

  // Has to give back three tracers and four blocks: one from the active list, two from the
  // published list and one from slot 0.
  profiler_tracers_return();
  EXPECT_EQ(profiler_tracers_in_use(), tracers_before);
  EXPECT_EQ(profiler_event_blocks_in_use(), blocks_before);
  EXPECT_EQ(profiler_tracer_lists().active.first, nullptr);
  EXPECT_EQ(profiler_tracer_lists().published.first, nullptr);
  EXPECT_EQ(slots.count, 0u);
  EXPECT_EQ(slots.slots[0].text.length(), 0u);
  EXPECT_EQ(slots.slots[0].tracer, nullptr);
  EXPECT_EQ(slots.slots[1].text.length(), 0u);
}

}  // namespace
}  // namespace zarun
