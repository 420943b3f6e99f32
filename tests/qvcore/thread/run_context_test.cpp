/*
 * Checks which run context a thread gets and what becomes of it when the thread ends. The main
 * thread and the engine's own threads have contexts of their own, while foreign threads borrow
 * records from a pool of 64 and share one fallback context when it is empty. The current context
 * is found through a slot that belongs to each thread, so the slot has to be read on the thread in
 * question. The system is process-wide state that the tests share, which is why each one first
 * ensures it exists and why closing it happens in a child process.
 */
#include "qvcore/thread/run_context.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "platform/os_thread.h"
#include "qvcore/thread/thread.h"
#include "thread_test_support.h"

namespace zarun {
namespace {

using test::ensure_run_context_system;

TEST(RunContextSystem, MainThreadHoldsTheMainContext) {
  ensure_run_context_system();
  run_context_t* main = run_context_current();
  ASSERT_EQ(main, run_context_main());
  EXPECT_EQ(main->magic, run_context_magic);
  EXPECT_EQ(main->kind, uint32_t{run_context_kind_main});
  EXPECT_TRUE(main->thread_id_set);
  EXPECT_EQ(main->thread_id, platform::os_current_thread_id());
  EXPECT_EQ(main->owner, nullptr);
  EXPECT_EQ(get_or_create_run_context(), main) << "a thread with a context keeps it";
}

// `count` foreign threads ask for a context at the same time and hold it until
// all have asked; returns what each got. Each must have found it in its slot,
// stamped as a foreign thread's.
std::vector<run_context_t*> contexts_of_simultaneous_threads(size_t count) {
  std::vector<run_context_t*> got(count, nullptr);
  // Elements of vector<char> are separate objects that threads may write at the same time;
  // vector<bool> packs its elements into shared bits, and such writes would race.
  std::vector<char> in_slot(count, 0);
  std::vector<char> stamped(count, 0);
  std::barrier<> all_asked(static_cast<std::ptrdiff_t>(count));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      got[i] = get_or_create_run_context();
      in_slot[i] = run_context_current() == got[i];
      stamped[i] = got[i]->magic == run_context_magic && got[i]->kind == run_context_kind_foreign;
      // No thread may end before all have asked. Otherwise its record would go back to the pool
      // and could be handed out a second time in the same round.
      all_asked.arrive_and_wait();
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(in_slot[i]) << i;
    EXPECT_TRUE(stamped[i]) << i;
  }
  return got;
}

TEST(RunContextSystem, PoolServesSixtyFourForeignThreadsAndTakesRecordsBackWhenTheyEnd) {
  ensure_run_context_system();
  for (int round = 0; round < 2; ++round) {
    // One thread more than the pool has records, so exactly one must fall back to the shared
    // context.
    std::vector<run_context_t*> got = contexts_of_simultaneous_threads(65);
    std::set<run_context_t*> records;
    size_t shared = 0;
    for (run_context_t* context : got) {
      ASSERT_NE(context, nullptr);
      if (context == run_context_shared_foreign()) {
        ++shared;
      } else {
        // A set drops duplicates, so its size of 64 also proves that no record was given to two
        // threads.
        records.insert(context);
      }
    }
    // Every round gets the whole pool again: the first round's threads gave
    // their records back when they ended.
    EXPECT_EQ(records.size(), 64u) << "round " << round;
    EXPECT_EQ(shared, 1u) << "round " << round;
    for (run_context_t* record : records) {
      EXPECT_EQ(record->magic, 0u) << "a returned record is cleared";
      EXPECT_EQ(record->kind, 0u);
    }
  }
  // The shared context keeps its kind after its user has ended, unlike a pool record, which is
  // cleared.
  EXPECT_EQ(run_context_shared_foreign()->kind, uint32_t{run_context_kind_foreign});
}

TEST(RunContextSystem, ForeignRecordIsStampedAndClear) {
  ensure_run_context_system();
  run_context_t seen;
  std::thread foreign([&] {
    run_context_t* context = get_or_create_run_context();
    // Copied field by field while the thread lives, since the record is cleared when the thread
    // ends. The atomic task pointer also rules out copying the whole struct.
    seen.magic = context->magic;
    seen.kind = context->kind;
    seen.owner = context->owner;
    seen.current_task = context->current_task.load();
    seen.tracer = context->tracer;
    seen.thread_id_set = context->thread_id_set;
  });
  foreign.join();
  EXPECT_EQ(seen.magic, run_context_magic);
  EXPECT_EQ(seen.kind, uint32_t{run_context_kind_foreign});
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(seen.current_task.load(), nullptr);
  EXPECT_EQ(seen.tracer, nullptr);
  // Unlike the main context, a foreign one does not note its thread's id.
  EXPECT_FALSE(seen.thread_id_set);
}

TEST(RunContextSystem, ReleaseActsOnlyOnThreadDetach) {
  ensure_run_context_system();
  std::thread foreign([] {
    run_context_t* context = get_or_create_run_context();
    // Any other reason must leave the slot and the record alone; one below the detach value stands
    // for those.
    release_thread_run_context(run_context_reason_thread_detach - 1);
    EXPECT_EQ(run_context_current(), context);
    // Calling the detach step by hand, while the thread still runs, lets the emptied slot and the
    // cleared record be seen from inside.
    run_context_tls_callback(run_context_reason_thread_detach);
    EXPECT_EQ(run_context_current(), nullptr);
    EXPECT_EQ(context->magic, 0u);
  });
  foreign.join();
}

// Closing cannot be undone, so it runs in a child process of its own.
TEST(RunContextSystemDeathTest, AfterCloseEveryThreadGetsTheSharedForeignContext) {
  // In this style the child runs the test binary afresh instead of continuing from a fork, so it
  // does not inherit the threads or contexts of earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ensure_run_context_system();
        bool ok = true;
        run_context_t* before = nullptr;
        std::barrier<> step(2);
        std::thread early([&] {
          // The first barrier step lets the close begin only after this record has been taken, and
          // the second keeps the thread alive until the close is done.
          before = get_or_create_run_context();
          step.arrive_and_wait();  // holds its record across the close
          step.arrive_and_wait();
        });
        step.arrive_and_wait();
        run_context_system_close();
        step.arrive_and_wait();
        early.join();
        ok = ok && before != run_context_shared_foreign() && before->kind == run_context_kind_foreign;
        ok = ok && run_context_main()->magic == 0 && !run_context_main()->thread_id_set;

        run_context_t* after = nullptr;
        run_context_t* slot_after = reinterpret_cast<run_context_t*>(1);
        std::thread late([&] {
          after = get_or_create_run_context();
          // The variable starts as a non-null value, so the null expected below can only come from
          // this read. After the close a thread is given the shared context, but its slot stays
          // empty.
          slot_after = run_context_current();
        });
        late.join();
        ok = ok && after == run_context_shared_foreign() && slot_after == nullptr;
        if (!ok) std::fprintf(stderr, "unexpected contexts after close\n");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunContextSystem, EngineThreadContextsNeverEnterThePool) {
  ensure_run_context_system();
  thread::thread_t record;
  run_context_t* inside = nullptr;
  // The thread writes its result through the pointer passed to start, and the join makes it
  // readable here.
  record.start([](thread::thread_t*, void* out) { *static_cast<run_context_t**>(out) = get_or_create_run_context(); },
               &inside);
  record.join();
  EXPECT_EQ(inside, &record.context);
  // Asking for all 64 records at once empties the pool. If the engine thread's context had been
  // put there on exit, one of these threads could be holding it.
  std::vector<run_context_t*> got = contexts_of_simultaneous_threads(64);
  for (run_context_t* context : got) {
    EXPECT_NE(context, &record.context);
    EXPECT_NE(context, run_context_shared_foreign());
  }
}

}  // namespace
}  // namespace zarun
