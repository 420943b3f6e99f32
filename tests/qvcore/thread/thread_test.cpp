/*
 * Starts real threads through thread_t and checks what their body sees from inside. In the tests
 * that call start(), observe() runs on the new thread and copies its context, name, nice value and
 * stack size into an observed_t on the test's stack. The fields are plain, so the test may read
 * them only after join(), which orders the body's writes before the checks. One test instead calls
 * thread_start_routine on a std::thread, to look at the context slot once the routine has
 * returned.
 */
#include "qvcore/thread/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/os_thread.h"
#include "support/message_capture.h"

namespace zarun::thread {
namespace {

struct observed_t {
  bool handle_set = false;
  run_context_t* slot = nullptr;
  uint32_t magic = 0;
  uint32_t kind = 0;
  thread_t* owner = nullptr;
  bool thread_id_set = false;
  uint64_t thread_id = 0;
  uint64_t os_thread_id = 0;
  void* argument = nullptr;
  std::string os_name;
  int nice = 0;
  size_t stack_size = 0;
};

int current_nice() {
  errno = 0;
  // On Linux the nice value belongs to the thread, so PRIO_PROCESS with a thread id reads the
  // calling thread's own value.
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

void observe(thread_t* self, void* argument) {
  observed_t* seen = static_cast<observed_t*>(argument);
  seen->handle_set = self->handle != nullptr;
  seen->slot = run_context_current();
  if (seen->slot != nullptr) {
    seen->magic = seen->slot->magic;
    seen->kind = seen->slot->kind;
    seen->owner = seen->slot->owner;
    seen->thread_id_set = seen->slot->thread_id_set;
    seen->thread_id = seen->slot->thread_id;
  }
  seen->os_thread_id = platform::os_current_thread_id();
  seen->argument = argument;
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  seen->os_name = name;
  seen->nice = current_nice();
  pthread_attr_t attributes;
  // On failure stack_size stays 0, which the lower bound in the first test then rejects.
  if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &seen->stack_size);
    ::pthread_attr_destroy(&attributes);
  }
}

TEST(Thread, BodyRunsAfterStartStoredTheHandleWithItsOwnContext) {
  thread_t record;
  observed_t seen;
  record.start(observe, &seen);
  record.join();
  EXPECT_EQ(record.handle, nullptr);

  EXPECT_TRUE(seen.handle_set);
  EXPECT_EQ(seen.argument, &seen);
  EXPECT_EQ(seen.slot, &record.context);
  EXPECT_EQ(seen.magic, run_context_magic);
  EXPECT_EQ(seen.kind, uint32_t{run_context_kind_engine_thread});
  EXPECT_EQ(seen.owner, &record);
  EXPECT_TRUE(seen.thread_id_set);
  EXPECT_EQ(seen.thread_id, seen.os_thread_id);
  EXPECT_EQ(seen.os_name, "ZarunThread");
  EXPECT_GE(seen.stack_size, size_t{0x100000});
  // The range of 1 MiB up to 2 MiB lets the system round the size up, but rules out a much larger
  // default stack.
  EXPECT_LT(seen.stack_size, size_t{0x200000});

  // The body has returned: the context is cleared.
  EXPECT_EQ(record.context.magic, 0u);
  EXPECT_EQ(record.context.kind, 0u);
  EXPECT_EQ(record.context.owner, nullptr);
  EXPECT_FALSE(record.context.thread_id_set);
}

TEST(Thread, SlotIsEmptyAfterTheBodyReturns) {
  thread_t record;
  record.function = [](thread_t*, void*) {};
  // A non-null start value that is not dereferenced; the final check can pass only if the lambda
  // stores a null slot.
  run_context_t* after = reinterpret_cast<run_context_t*>(1);
  std::thread host([&] {
    (void)thread_start_routine(&record);
    after = run_context_current();
  });
  host.join();
  EXPECT_EQ(after, nullptr);
}

TEST(Thread, SystemNameIsCutToFifteenBytesOnACharacterBoundary) {
  struct case_t {
    const char* name;
    const char* shown;
  } cases[] = {
      {"IO Scheduler", "IO Scheduler"},
      {"Worker_127", "Worker_127"},
      {"a_very_long_thread_name", "a_very_long_thr"},
      {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},  // a 2-byte character across byte 15
  };
  for (const case_t& c : cases) {
    thread_t record;
    // Linux holds 15 bytes plus the terminator. Fourteen letters and a 2-byte character make 16
    // bytes, so the whole character goes and 14 remain.
    record.name = c.name;
    observed_t seen;
    record.start(observe, &seen);
    record.join();
    EXPECT_EQ(seen.os_name, c.shown) << c.name;
  }
}

TEST(Thread, PriorityZeroLeavesItAloneAndNegativeRunsBelowNormal) {
  const int creator = current_nice();
  // 19 is the highest nice value on Linux, so creator + 1 could not be reached from there.
  if (creator >= 19) GTEST_SKIP() << "already at the lowest priority";
  struct case_t {
    int32_t priority;
    int nice;
  } cases[] = {{0, creator}, {-1, creator + 1}};
  for (const case_t& c : cases) {
    thread_t record;
    record.priority = c.priority;
    observed_t seen;
    record.start(observe, &seen);
    record.join();
    EXPECT_EQ(seen.nice, c.nice) << "priority " << c.priority;
  }
}

TEST(Thread, IdealProcessorIsAHintThatNeverWarns) {
  test::message_capture_t capture;
  alignas(8) static const unsigned char some_processor[64] = {};
  const cpu_t* processors[] = {nullptr, reinterpret_cast<const cpu_t*>(some_processor)};
  for (const cpu_t* processor : processors) {
    thread_t record;
    record.processor = processor;
    observed_t seen;
    record.start(observe, &seen);
    record.join();
    EXPECT_TRUE(seen.handle_set);
  }
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
}  // namespace zarun::thread
