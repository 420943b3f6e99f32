/*
 * Checks that a completion queue hands pointer-sized packets out in post order, within one thread
 * or between two, and that closing it refuses new posts while packets already queued can still be
 * taken.
 */
#include "platform/completion_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace zarun::platform {
namespace {

// The number travels as a pointer value and is never dereferenced.
void* packet(uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(CompletionQueue, PacketsComeOutInPostOrderAcrossGrowth) {
  completion_queue_t queue;
  // Interleave posts and takes so that the ring wraps before it grows.
  uintptr_t next_out = 1;
  uintptr_t next_in = 1;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(queue.post(packet(next_in++)));
    for (int i = 0; i < 30; ++i) EXPECT_EQ(queue.wait(), packet(next_out++));
  }
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(queue.post(packet(next_in++)));
  void* p = nullptr;
  while (queue.try_take(p)) EXPECT_EQ(p, packet(next_out++));
  // 350 packets went in, 90 came out in the rounds and 260 in the drain, so both counters stop at
  // 351.
  EXPECT_EQ(next_out, next_in);
}

TEST(CompletionQueue, NullIsAPacketAndCloseRefusesLaterPosts) {
  completion_queue_t queue;
  ASSERT_TRUE(queue.post(nullptr));
  ASSERT_TRUE(queue.post(packet(5)));
  queue.close();
  EXPECT_FALSE(queue.post(packet(6)));
  // A null result is a real packet here, so emptiness shows only in the bool that try_take
  // returns.
  EXPECT_EQ(queue.wait(), nullptr);
  void* p = nullptr;
  ASSERT_TRUE(queue.try_take(p));
  EXPECT_EQ(p, packet(5));
  EXPECT_FALSE(queue.try_take(p));
}

TEST(CompletionQueue, WaiterWakesForAPostFromAnotherThread) {
  completion_queue_t queue;
  std::thread poster([&] {
    for (uintptr_t i = 1; i <= 1000; ++i) queue.post(packet(i));
  });
  for (uintptr_t i = 1; i <= 1000; ++i) ASSERT_EQ(queue.wait(), packet(i));
  poster.join();
}

}  // namespace
}  // namespace zarun::platform
