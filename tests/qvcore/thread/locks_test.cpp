/*
 * Exercises the reader/writer lock with real threads, then the scope guards of the two simpler
 * locks. The lock's own counters, read inside its section, tell a test when a thread has really
 * begun to wait, so the next step starts from a known state. What the threads did is recorded in
 * atomics or in an ordered event log, and it is mostly judged after they have been joined. Short
 * sleeps only give a wrong lock time to show itself; a correct one passes whatever the timing.
 */
#include "qvcore/thread/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "thread_test_support.h"

namespace zarun::thread {
namespace {

using test::eventually;

// Reads a counter of the lock the way the lock itself does: inside `section`.
uint32_t read_under_section(rw_lock_t& lock, const uint32_t& field) {
  // The field comes in by reference, so its value is read only once the section is held.
  std::lock_guard<critical_section_t> hold(lock.section);
  return field;
}

// An ordered record of what the threads did.
class event_log_t {
 public:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  // Gives the index of the first matching event, so a larger result means a later event. An event
  // that was never logged gives SIZE_MAX, which compares greater than every real position.
  size_t position(const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < events_.size(); ++i)
      if (events_[i] == event) return i;
    return SIZE_MAX;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST(RwLock, ReadersShareAndAWriterExcludesEverybody) {
  rw_lock_t lock;
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> max_readers{0};
  std::atomic<int> violations{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // One pass in eight writes, and adding the thread number staggers the writers. Each thread
        // writes 375 times in its 3000 passes.
        if ((i + t) % 8 == 0) {
          rw_lock_write_guard_t hold(lock);
          // fetch_add returns the count from before, so anything but zero means another writer is
          // already inside.
          if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) violations.fetch_add(1);
          writers_inside.fetch_sub(1);
        } else {
          rw_lock_read_guard_t hold(lock);
          if (writers_inside.load() != 0) violations.fetch_add(1);
          const int now = readers_inside.fetch_add(1) + 1;
          int seen = max_readers.load();
          // Raises the maximum to `now`. A failed exchange reloads `seen`, so the loop also ends
          // when another thread has stored a value at least as high.
          while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
          }
          // Yielding while still counted as inside gives other threads a chance to overlap with
          // this reader.
          std::this_thread::yield();
          readers_inside.fetch_sub(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(read_under_section(lock, lock.readers_active), 0u);
  EXPECT_EQ(read_under_section(lock, lock.writers_waiting), 0u);
}

TEST(RwLock, TwoReadersHoldTheLockTogether) {
  rw_lock_t lock;
  std::atomic<int> inside{0};
  std::atomic<bool> both_seen[2] = {false, false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&, r] {
      rw_lock_read_guard_t hold(lock);
      inside.fetch_add(1);
      // Each reader keeps the lock until it has seen both inside. The count never goes down, so
      // the slower reader cannot miss the moment; if readers shut each other out, the first would
      // give up and record false.
      both_seen[r] = eventually([&] { return inside.load() == 2; });
    });
  }
  for (std::thread& t : readers) t.join();
  EXPECT_TRUE(both_seen[0] && both_seen[1]);
}

TEST(RwLock, ReaderJoinsAnActiveReaderWhileAWriterWaits) {
  rw_lock_t lock;
  event_log_t log;
  lock.lock_read();  // the first reader

  std::thread writer([&] {
    lock.lock_write();
    log.add("writer in");
    lock.unlock();
  });
  // Once the counter shows the writer waiting, the second reader is certain to arrive behind it.
  ASSERT_TRUE(eventually([&] { return read_under_section(lock, lock.writers_waiting) == 1; }));

  std::atomic<bool> second_in{false};
  std::atomic<bool> second_may_leave{false};
  std::thread second([&] {
    lock.lock_read();
    log.add("second reader in");
    second_in = true;
    while (!second_may_leave) std::this_thread::yield();
    log.add("second reader out");
    lock.unlock();
  });
  EXPECT_TRUE(eventually([&] { return second_in.load(); })) << "a reader must join an active reader at once";

  log.add("first reader out");
  lock.unlock();
  // Time for the writer to get in wrongly while the second reader still holds the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.position("writer in"), SIZE_MAX) << "the writer must wait for the second reader too";
  second_may_leave = true;
  second.join();
  writer.join();
  EXPECT_GT(log.position("writer in"), log.position("second reader out"));
  EXPECT_GT(log.position("writer in"), log.position("first reader out"));
}

// No reader is active and a writer waits (its reader just left): readers that
// arrive now wait until the writer has finished, and then all of them get in
// together, each passing the wake-up on to the next.
TEST(RwLock, ReadersArrivingWhileAWriterWaitsGoAfterItAndAllGetIn) {
  rw_lock_t lock;
  event_log_t log;
  lock.lock_read();
  std::thread writer([&] {
    lock.lock_write();
    log.add("writer in");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log.add("writer out");
    lock.unlock();
  });
  ASSERT_TRUE(eventually([&] { return read_under_section(lock, lock.writers_waiting) == 1; }));

  // Hold the counters still while the last reader leaves and new ones arrive,
  // so the arrivals find no reader active and a writer waiting.
  lock.section.lock();
  // The section is recursive, so this thread can release the read lock while it holds the section
  // itself.
  lock.unlock();
  std::atomic<int> readers_inside{0};
  std::atomic<int> readers_together{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      lock.lock_read();
      log.add("reader " + std::to_string(r) + " in");
      readers_inside.fetch_add(1);
      // Every reader stays inside until all three are there, so the total of three proves that
      // they held the lock at the same moment and not in turn.
      if (eventually([&] { return readers_inside.load() == 3; })) readers_together.fetch_add(1);
      lock.unlock();
    });
  }
  // Time for the new readers to reach the section before it opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  lock.section.unlock();

  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(readers_together.load(), 3);
  const size_t writer_out = log.position("writer out");
  for (int r = 0; r < 3; ++r) EXPECT_GT(log.position("reader " + std::to_string(r) + " in"), writer_out);
}

TEST(RwLock, WaitingWritersAreWokenOneAfterAnother) {
  rw_lock_t lock;
  event_log_t log;
  lock.lock_read();
  std::thread first_writer([&] {
    lock.lock_write();
    log.add("first writer in");
    lock.unlock();
  });
  std::thread second_writer([&] {
    lock.lock_write();
    log.add("second writer in");
    lock.unlock();
  });
  ASSERT_TRUE(eventually([&] { return read_under_section(lock, lock.writers_waiting) == 2; }));
  // This one release has to be enough for both writers: the first to get in must wake the other
  // with its own unlock, or a join below never returns.
  lock.unlock();
  first_writer.join();
  second_writer.join();
  EXPECT_EQ(log.events().size(), 2u);
  EXPECT_EQ(read_under_section(lock, lock.writers_waiting), 0u);
  // The lock is free again for readers and writers.
  lock.lock_read();
  lock.unlock();
  lock.lock_write();
  lock.unlock();
}

TEST(LockGuards, HoldForTheirScope) {
  srw_lock_t srw;
  {
    srw_lock_guard_t hold(srw);
    // This lock is not recursive, so even the thread that holds it is refused.
    EXPECT_FALSE(srw.try_lock());
  }
  EXPECT_TRUE(srw.try_lock());
  // The successful try_lock above took the lock, so it has to be given back.
  srw.unlock();

  critical_section_t section;
  {
    critical_section_guard_t hold(section);
    critical_section_guard_t again(section);  // recursive on one thread
    // Asked from another thread, because the owner of a recursive lock would be let in again.
    std::thread other([&] { EXPECT_FALSE(section.try_lock()); });
    other.join();
  }
  std::thread other([&] {
    // Succeeds only if both nested guards gave up their hold.
    EXPECT_TRUE(section.try_lock());
    section.unlock();
  });
  other.join();
}

}  // namespace
}  // namespace zarun::thread
