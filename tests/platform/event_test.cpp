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

// Two threads hand a turn back and forth many times through two events; a
// wake-up lost between a set and a waiter going to sleep hangs the test. Run
// for both kinds of event, with and without spinning before sleeping.
TEST(Event, ManyHandOversBetweenTwoThreadsLoseNoWakeUp) {
  struct case_t {
    bool manual_reset;
    bool spin_first;
  };
  const case_t cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  constexpr int rounds = 20000;
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual_reset << " spin " << c.spin_first);
    event_t ping(c.manual_reset, false);
    event_t pong(c.manual_reset, false);
    int64_t sum = 0;  // written by the other thread between ping and pong
    std::thread other([&] {
      for (int i = 0; i < rounds; ++i) {
        ping.wait(c.spin_first);
        if (c.manual_reset) ping.reset();
        sum += i;
        pong.set();
      }
    });
    for (int i = 0; i < rounds; ++i) {
      ping.set();
      pong.wait(c.spin_first);
      if (c.manual_reset) pong.reset();
    }
    other.join();
    EXPECT_EQ(sum, int64_t{rounds} * (rounds - 1) / 2);
  }
}

// Several waiters of one auto-reset event, each set passing exactly one of
// them: every set must reach a waiter even while others sleep.
TEST(Event, AutoResetPassesEverySetToSomeWaiter) {
  for (const bool spin_first : {false, true}) {
    SCOPED_TRACE(spin_first ? "spin" : "sleep");
    event_t gate(false, false);
    event_t passed(false, false);
    constexpr int waiter_count = 4;
    constexpr int passes_each = 2000;
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < waiter_count; ++w) {
      threads.emplace_back([&] {
        for (int i = 0; i < passes_each; ++i) {
          gate.wait(spin_first);
          through.fetch_add(1);
          passed.set();
        }
      });
    }
    for (int i = 0; i < waiter_count * passes_each; ++i) {
      gate.set();
      passed.wait(spin_first);
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(through.load(), waiter_count * passes_each);
  }
}

}  // namespace
}  // namespace zarun::platform
