#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zarun::platform {
namespace {

// Starts `count` threads that each wait once; returns them.
std::vector<std::thread> waiters(event_t& event, std::atomic<int>& through, int count) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      event.wait();
      through.fetch_add(1);
    });
  }
  return threads;
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet) {
  event_t event(false, false);
  std::atomic<int> through{0};
  std::vector<std::thread> threads = waiters(event, through, 2);
  event.set();
  while (through.load() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(through.load(), 1);
  event.set();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(through.load(), 2);

  // A set with no waiter is kept for the next one, then cleared by it.
  event.set();
  event.wait();
  std::atomic<bool> passed{false};
  std::thread late([&] {
    event.wait();
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(passed.load());
  event.set();
  late.join();
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
  event_t event(true, false);
  std::atomic<int> through{0};
  std::vector<std::thread> threads = waiters(event, through, 3);
  event.set();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(through.load(), 3);
  event.wait();  // still set
  event.reset();
  std::atomic<bool> passed{false};
  std::thread late([&] {
    event.wait();
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(passed.load());
  event.set();
  late.join();
  event_t initially_set(true, true);
  initially_set.wait();
}

}  // namespace
}  // namespace zarun::platform
