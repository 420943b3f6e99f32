/*
 * Checks that a semaphore keeps its count within the maximum, refusing a release as a whole when
 * it does not fit, and that each released unit lets one waiting thread pass.
 */
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zarun::platform {
namespace {

TEST(Semaphore, ReleaseBeyondTheMaximumIsRefusedAndChangesNothing) {
  semaphore_t limited(1, 3);
  EXPECT_TRUE(limited.release(2));
  EXPECT_EQ(limited.count(), 3u);
  // 1 + 2 units have filled the maximum of 3; a release of 0 is refused as well.
  EXPECT_FALSE(limited.release(1));
  EXPECT_FALSE(limited.release(0));
  EXPECT_EQ(limited.count(), 3u);

  semaphore_t widest(0, semaphore_t::count_limit);
  EXPECT_TRUE(widest.release(semaphore_t::count_limit));
  EXPECT_FALSE(widest.release(1));
  EXPECT_EQ(widest.count(), 2147483647u);
}

TEST(Semaphore, EachUnitLetsOneWaiterThrough) {
  semaphore_t semaphore(0, semaphore_t::count_limit);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      semaphore.wait();
      through.fetch_add(1);
    });
  }
  EXPECT_TRUE(semaphore.release(3));
  while (through.load() < 3) std::this_thread::yield();
  // Gives a fourth waiter that passed without a unit time to show up in the counter.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(through.load(), 3);
  // The last waiter still blocks, so joining before this release would hang.
  EXPECT_TRUE(semaphore.release());
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(through.load(), 4);
  EXPECT_EQ(semaphore.count(), 0u);
}

}  // namespace
}  // namespace zarun::platform
