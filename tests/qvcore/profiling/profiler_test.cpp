/*
 * Drives the profiler's flush from event buffers in memory to trace files on disk. A test tracer
 * queues generation tasks that each fill one buffer; a flush turns the finished ones into append
 * tasks, one per run of buffers for the same file, and these write the text. The main fixture
 * works in a temporary folder and requires that no worker pool runs, so a test decides by waiting
 * when each task runs. Later tests cover the process's own profiler and the command-line option
 * that enables it, at the end through a helper program.
 */
#include "qvcore/profiling/profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json_check.h"
#include "qvcore/core/cdl.h"
#include "qvcore/startup/startup.h"
#include "qvcore/process/child_process.h"
#include "qvcore/collections/string_array.h"
#include "qvcore/thread/thread_test_support.h"
#include "qvcore/thread/worker_pool.h"
#include "support/message_capture.h"
#include "qvcore/ufs/ufs_test_support.h"

namespace zarun {
namespace {

using test::json_check_t;
using test::read_file;
using test::write_file;

// The text of one event line as the test tracer writes it.
std::string event_line(int id) {
  // Each event ends in a comma, the last one included; the closing {} element that follows the
  // events keeps the array valid JSON.
  return "{\"name\":\"event " + std::to_string(id) + "\",\"ph\":\"X\",\"ts\":" + std::to_string(id) +
         ",\"dur\":1,\"pid\":1,\"tid\":1},\n";
}

// Stands in for the driver's trace-generation task: once run it holds one
// event buffer with `count` events numbered from `first`.
class test_generation_task_t final : public generate_chrome_tracing_file_t {
 public:
  test_generation_task_t(const char* file, int first, int count, std::string* run_log)
      : first_(first), count_(count), run_log_(run_log) {
    // The flush groups finished tasks by this name, so tasks with the same name end up in one
    // append.
    file_name.assign_cstr(file);
  }
  void run() override {
    // Without a buffer the task ends early and leaves no entry in the log.
    if (!mem_file_create(events)) return;
    for (int i = first_; i < first_ + count_; ++i) {
      const std::string line = event_line(i);
      (void)events->write(line.data(), line.size());
    }
    // The log shows the order of execution: tasks with first events 0 and 10 leave "0;10;".
    if (run_log_ != nullptr) *run_log_ += std::to_string(first_) + ";";
  }

 private:
  int first_, count_;
  std::string* run_log_;
};

// The test double of the driver's tracer: adds generation tasks to the
// profiler and submits them through its serial scheduler.
class test_tracer_t {
 public:
  explicit test_tracer_t(profiler_t& profiler) : profiler_(profiler) {}

  // Hands a new task to the profiler's list and returns a plain pointer to it, which is good only
  // while the profiler keeps the task. With `submit` false the task stays in the list but is never
  // run, which a flush sees as unfinished.
  thread::task_t* add(const char* file, int first, int count, bool submit = true) {
    // The task keeps a pointer to this tracer's run_log, so the tracer has to outlive it.
    auto_ptr_t<generate_chrome_tracing_file_t> task(new test_generation_task_t(file, first, count, &run_log));
    thread::task_t* added = task.get();
    added->scheduler = profiler_.scheduler;
    // The list takes ownership and empties `task`; this is why the plain pointer was fetched
    // before.
    EXPECT_NE(task_list_append_owned(profiler_.generation_tasks, task), nullptr);
    EXPECT_FALSE(task);
    if (submit) profiler_.scheduler->submit_to_workers(profiler_.scheduler, added);
    return added;
  }
  // Runs every submitted generation task, as the tracer's collection does
  // before it flushes.
  void finish_all() {
    // List order is submission order, since add() appends and submits in one go. Waiting in that
    // order matters: the serial scheduler runs a task only after those submitted before it.
    for (auto_ptr_t<generate_chrome_tracing_file_t>& task : profiler_.generation_tasks) {
      // A task that was never submitted would not become finished by waiting, so it is passed
      // over.
      if (profiler_.scheduler->is_submitted(profiler_.scheduler, task.get())) {
        profiler_.scheduler->wait(profiler_.scheduler, task.get());
      }
    }
  }

  std::string run_log;

 private:
  profiler_t& profiler_;
};

// Builds the whole file for batches of (first, count): {{0, 2}, {10, 1}} gives the opening
// bracket, events 0, 1 and 10, then the closing "{}\n]".
std::string expected_trace(const std::vector<std::pair<int, int>>& batches) {
  std::string text = "[\n";
  for (const auto& [first, count] : batches) {
    for (int i = first; i < first + count; ++i) text += event_line(i);
  }
  return text + "{}\n]";
}

class Profiler : public test::file_system_test {
 protected:
  void SetUp() override {
    file_system_test::SetUp();
    test::ensure_run_context_system();
    // With workers running, tasks could finish on their own and the counts of unfinished ones
    // would depend on timing.
    ASSERT_FALSE(thread_pool_started());  // tasks run only when waited for
    previous_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());  // bare trace names land here
    profiler = profiler_new(true);
    ASSERT_NE(profiler, nullptr);
    tracer_ = std::make_unique<test_tracer_t>(*profiler);
  }
  void TearDown() override {
    if (profiler != nullptr) {
      // Must come before the delete, so that no submitted task is left in the scheduler's queue
      // when its owner goes.
      profiler_flush(*profiler, true);  // runs what the test left queued
      delete profiler;
    }
    // Reset after the profiler is gone, because tasks run by the flush above still write to its
    // run_log.
    tracer_.reset();
    // The working directory leaves the test folder before the base fixture tears down.
    std::filesystem::current_path(previous_folder_);
    file_system_test::TearDown();
  }

  // The errors other than the failed open of "/home/<name>" on the unified
  // file system, after which the trace file falls back to the system device.
  std::vector<std::string> unexpected_errors() const {
    // Messages are picked by text alone, whatever their level, so an empty result also means that
    // no other warning or note was given.
    std::vector<std::string> errors;
    for (const test::captured_message_t& m : capture.messages) {
      if (m.text.find("'/home/") != std::string::npos) continue;
      errors.push_back(m.text);
    }
    return errors;
  }

  test::message_capture_t capture;
  profiler_t* profiler = nullptr;
  std::unique_ptr<test_tracer_t> tracer_;  // outlives the tasks it made

 private:
  std::filesystem::path previous_folder_;
};

TEST(JsonCheck, AcceptsJsonOnly) {
  size_t count = 0;
  EXPECT_TRUE(json_check_t::valid("[\n{\"a\":1,\"b\":[true,null,-0.5e3]},\n{}\n]", &count));
  EXPECT_EQ(count, 2u);
  // In turn: an array left open, a comma before each kind of closing bracket, a bracket too many,
  // an unknown escape, a leading zero, text after the value, and a key without a value. The torn
  // and doubled endings are what a faulty append to a trace file would leave.
  for (const char* bad : {"[\n{},\n", "[{},]", "[{}]]", "{\"a\":1,}", "[\"\\x\"]", "[01]", "{}\n]", "[{\"a\"}]"}) {
    EXPECT_FALSE(json_check_t::valid(bad)) << bad;
  }
}

TEST_F(Profiler, NewProfilerIsEmpty) {
  EXPECT_TRUE(profiler->enabled);
  EXPECT_EQ(profiler->time_mark, INT64_MAX);
  EXPECT_EQ(profiler->tracer_word, 0u);
  EXPECT_EQ(profiler->trace_mode.length(), 0u);
  EXPECT_EQ(profiler->trace_file_name.length(), 0u);
  EXPECT_EQ(profiler->release_callback, &profiler_free_tracers);
  EXPECT_FALSE(profiler->scheduler->busy);
  EXPECT_TRUE(profiler->generation_tasks.empty());
  EXPECT_TRUE(profiler->append_tasks.empty());
}

TEST_F(Profiler, FlushWithoutTasksWritesNothing) {
  // Both kinds of flush must do nothing with empty lists. The absence of messages shows that no
  // open was even tried, since each open of a trace file first logs a failure for "/home/<name>".
  profiler_flush(*profiler, true);
  profiler_flush(*profiler, false);
  EXPECT_TRUE(profiler->append_tasks.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(Profiler, ConsecutiveFinishedTasksOfOneFileMakeOneAppend) {
  test_tracer_t& tracer = *tracer_;
  tracer.add("trace_a.json", 0, 2);
  tracer.add("trace_a.json", 10, 1);
  tracer.add("trace_b.json", 20, 3);
  tracer.finish_all();

  profiler_flush(*profiler, false);
  EXPECT_TRUE(profiler->generation_tasks.empty());
  ASSERT_EQ(profiler->append_tasks.size(), 2u);
  EXPECT_STREQ(profiler->append_tasks[0]->file_name.c_str(), "trace_a.json");
  // The size counts buffers, not events: the two tasks for trace_a.json give two buffers with
  // three events in all.
  EXPECT_EQ(profiler->append_tasks[0]->events.size(), 2u);
  EXPECT_STREQ(profiler->append_tasks[1]->file_name.c_str(), "trace_b.json");
  EXPECT_EQ(profiler->append_tasks[1]->events.size(), 1u);
  // Nothing runs the appends yet: no workers, and nobody waited.
  EXPECT_FALSE(test::exists(on_disk("trace_a.json")));

  // The appends queued by the first flush are still pending; this one waits for them, which runs
  // them on this thread.
  profiler_flush(*profiler, true);
  EXPECT_TRUE(profiler->append_tasks.empty());
  EXPECT_EQ(read_file(on_disk("trace_a.json")), expected_trace({{0, 2}, {10, 1}}));
  EXPECT_EQ(read_file(on_disk("trace_b.json")), expected_trace({{20, 3}}));
  EXPECT_EQ(unexpected_errors(), std::vector<std::string>{});
}

TEST_F(Profiler, UnfinishedTaskBetweenTwoOfOneFileDoesNotSplitThem) {
  test_tracer_t& tracer = *tracer_;
  tracer.add("trace_a.json", 0, 1);
  // Left unsubmitted, so finish_all() passes over it and it is still unfinished when the flush
  // walks the list.
  thread::task_t* unfinished = tracer.add("trace_b.json", 5, 1, /*submit=*/false);
  tracer.add("trace_a.json", 10, 1);
  tracer.finish_all();

  profiler_flush(*profiler, false);
  ASSERT_EQ(profiler->generation_tasks.size(), 1u);
  EXPECT_EQ(profiler->generation_tasks[0].get(), unfinished);
  ASSERT_EQ(profiler->append_tasks.size(), 1u);
  // Both buffers of trace_a.json are in one append, although a task for another file lay between
  // them in the list.
  EXPECT_EQ(profiler->append_tasks[0]->events.size(), 2u);
  profiler_flush(*profiler, true);
  EXPECT_EQ(read_file(on_disk("trace_a.json")), expected_trace({{0, 1}, {10, 1}}));
  // Never submitted, so never waited for: it stays.
  EXPECT_EQ(profiler->generation_tasks.size(), 1u);
}

TEST_F(Profiler, MoreThanSixteenUnfinishedGenerationTasksMakeTheFlushWait) {
  test_tracer_t& tracer = *tracer_;
  for (int i = 0; i < 16; ++i) tracer.add("trace_many.json", i, 1);
  // Sixteen unfinished tasks are still within the limit: the flush returns without running one, as
  // the empty log confirms.
  profiler_flush(*profiler, false);
  EXPECT_EQ(profiler->generation_tasks.size(), 16u);
  EXPECT_TRUE(profiler->append_tasks.empty());
  EXPECT_EQ(tracer.run_log, "");

  // The seventeenth goes over the limit, so the next flush waits for all of them although it was
  // asked not to wait. That covers generation only: the single append with 17 buffers stays queued
  // until the waiting flush.
  tracer.add("trace_many.json", 16, 1);
  profiler_flush(*profiler, false);
  EXPECT_TRUE(profiler->generation_tasks.empty());
  ASSERT_EQ(profiler->append_tasks.size(), 1u);
  EXPECT_EQ(profiler->append_tasks[0]->events.size(), 17u);
  profiler_flush(*profiler, true);
  EXPECT_EQ(read_file(on_disk("trace_many.json")), expected_trace({{0, 17}}));
}

// Without workers a serial scheduler runs a task only when it is waited for,
// and only after every task submitted before it: waiting from the last task
// to the first would sleep for ever. A watchdog runs the queued tasks should
// the flush get stuck, so that the test fails instead of hanging.
TEST_F(Profiler, WaitingForAllRunsTheTasksInSubmissionOrder) {
  test_tracer_t& tracer = *tracer_;
  for (int i = 0; i < 5; ++i) tracer.add("trace_order.json", i, 1);

  std::atomic<bool> flushed{false};
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    // Gives the flush 10000 sleeps of at least a millisecond, so ten seconds or more, before
    // stepping in; a flush that ends in time stops the loop early.
    for (int waited = 0; waited < 10000 && !flushed.load(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (!flushed.load()) {
      // Taken anew in each round and released before the sleep, so that the flush can get the lock
      // in between.
      std::unique_lock<std::mutex> hold(job_lock());
      thread::task_t* task = job_queue_first(3, 0);
      if (task != nullptr) {
        rescued.store(true);
        run_task_instance(task);
      }
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  profiler_flush(*profiler, true);
  // Has to be set before the join, as the watchdog loops until it sees it.
  flushed.store(true);
  watchdog.join();

  // Read after the join, when the watchdog can no longer change it.
  EXPECT_FALSE(rescued.load()) << "the flush waited out of order and had to be rescued";
  EXPECT_EQ(tracer.run_log, "0;1;2;3;4;");
  EXPECT_TRUE(profiler->generation_tasks.empty());
  EXPECT_TRUE(profiler->append_tasks.empty());
  EXPECT_EQ(read_file(on_disk("trace_order.json")), expected_trace({{0, 5}}));
}

// Trace writing waits in the queue of priority 0, which the driver's general
// workers never serve: a flush that does not wait leaves its appends there,
// and the thread that later waits for them writes the file.
TEST_F(Profiler, WithWorkersAppendsWaitForAWaitingThread) {
  start_thread_pool(worker_strategy_explicit, 2, 0);
  // Stops the pool even if an ASSERT returns early. The destructor runs before TearDown, and the
  // next test's SetUp insists that no pool is running.
  struct pool_stop_t {
    ~pool_stop_t() { stop_thread_pool(); }
  } stop_pool_at_end;
  test_tracer_t& tracer = *tracer_;
  tracer.add("trace_workers.json", 0, 2);
  tracer.finish_all();

  profiler_flush(*profiler, false);
  ASSERT_EQ(profiler->append_tasks.size(), 1u);
  thread::task_t* append = profiler->append_tasks[0].get();
  {
    // The queues are shared with the workers, so they are read under the job lock.
    std::lock_guard<std::mutex> hold(job_lock());
    EXPECT_EQ(job_queue_first(2, 1), nullptr) << "nothing for the general workers";
    EXPECT_EQ(job_queue_first(0, 0), append);
  }
  // Still queued with two workers running: none of them took the append.
  EXPECT_EQ(append->state.load(), uint32_t{thread::task_state_queued});

  profiler_flush(*profiler, true);
  EXPECT_TRUE(profiler->append_tasks.empty());
  EXPECT_EQ(read_file(on_disk("trace_workers.json")), expected_trace({{0, 2}}));
  EXPECT_EQ(unexpected_errors(), std::vector<std::string>{});
}

TEST_F(Profiler, TwoFlushesWriteOneWellFormedTraceFile) {
  test_tracer_t& tracer = *tracer_;
  tracer.add("trace_run.json", 0, 3);
  tracer.add("trace_run.json", 3, 2);
  profiler_flush(*profiler, true);
  std::string text = read_file(on_disk("trace_run.json"));
  size_t elements = 0;
  EXPECT_TRUE(json_check_t::valid(text, &elements)) << text;
  EXPECT_EQ(elements, 6u);  // five events and the closing {}

  // The second flush writes over the closing {} instead of adding another: nine events and one {}
  // make 10 elements.
  tracer.add("trace_run.json", 5, 4);
  profiler_flush(*profiler, true);
  text = read_file(on_disk("trace_run.json"));
  EXPECT_TRUE(json_check_t::valid(text, &elements)) << text;
  EXPECT_EQ(elements, 10u);
  EXPECT_EQ(text, expected_trace({{0, 9}}));

  // Each append first tried "/home/<name>" on the unified file system, whose
  // layers hold nothing, and fell back to the bare name on the system device.
  const test::captured_message_t unified_failed = {
      msg_level_error, "[fs] Failed to open file '/home/trace_run.json' in the create_or_read_write mode."};
  EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{unified_failed, unified_failed}));
}

TEST_F(Profiler, AppendsOnlyOverTheClosingBytesOfATraceFile) {
  // Each case puts one event into a file with the contents `before`. Files that are absent, empty
  // or end in "{}\n]" take it; for ours.json the event lands where the {} was and the ending is
  // written again after it. Other endings are refused and the file is left byte for byte,
  // including short.json, whose one byte is less than the four of the ending.
  struct case_t {
    const char* name;
    std::string before;
    std::string after;  // empty: unchanged, with an error
  };
  const case_t cases[] = {
      {"new.json", "", "[\n" + event_line(1) + "{}\n]"},
      {"empty.json", "", "[\n" + event_line(1) + "{}\n]"},
      {"ours.json", "[\n{}\n]", "[\n" + event_line(1) + "{}\n]"},
      {"torn.json", "[\n{\"name\":\"event 0\",\"ph\"", ""},
      {"foreign.json", "just some text", ""},
      {"short.json", "]", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // new.json is left out so that a missing file is tested apart from an existing one of zero
    // length.
    if (std::string(c.name) != "new.json") write_file(on_disk(c.name), c.before);
    // The capture lasts for the whole test; cleared here, it shows just this case's messages.
    capture.messages.clear();
    profiler_event_buffers_t events;
    auto_ptr_t<mem_file_t> buffer;
    ASSERT_TRUE(mem_file_create(buffer));
    const std::string line = event_line(1);
    ASSERT_TRUE(buffer->write(line.data(), line.size()));
    ASSERT_NE(events.append_move(std::move(buffer)), nullptr);
    append_chrome_tracing_file_t task(std::move(events), c.name);
    // The constructor moves the buffers out, so the task is their sole owner.
    EXPECT_TRUE(events.empty());
    task.run();
    // The buffers are released whether the file was written or refused; refused events are not
    // kept for another try.
    EXPECT_TRUE(task.events.empty());
    if (c.after.empty()) {
      EXPECT_EQ(read_file(on_disk(c.name)), c.before);
      EXPECT_EQ(unexpected_errors(),
                std::vector<std::string>{std::string("[profiler] Trace file '") + c.name +
                                         "' does not end a trace-event array, forgetting traced data."});
    } else {
      EXPECT_EQ(read_file(on_disk(c.name)), c.after);
      EXPECT_TRUE(json_check_t::valid(read_file(on_disk(c.name))));
      EXPECT_EQ(unexpected_errors(), std::vector<std::string>{});
    }
  }
}

TEST_F(Profiler, UnopenableTraceFileForgetsItsEvents) {
  // A folder of that name on disk makes the fallback open fail as well, after the one on the
  // unified file system.
  std::filesystem::create_directory(on_disk("folder.json"));
  profiler_event_buffers_t events;
  auto_ptr_t<mem_file_t> buffer;
  ASSERT_TRUE(mem_file_create(buffer));
  ASSERT_TRUE(buffer->write("{},\n", 4));
  ASSERT_NE(events.append_move(std::move(buffer)), nullptr);
  append_chrome_tracing_file_t task(std::move(events), "folder.json");
  task.run();
  EXPECT_TRUE(task.events.empty());
  ASSERT_FALSE(capture.messages.empty());
  // Only the last message is compared, since the failed opens log their own errors before it.
  EXPECT_EQ(capture.messages.back().text, "[profiler] Unable to open trace file 'folder.json', forgetting traced data.");
}

TEST_F(Profiler, CancelledAppendWritesNothing) {
  profiler_event_buffers_t events;
  auto_ptr_t<mem_file_t> buffer;
  ASSERT_TRUE(mem_file_create(buffer));
  ASSERT_NE(events.append_move(std::move(buffer)), nullptr);
  append_chrome_tracing_file_t task(std::move(events), "cancelled.json");
  EXPECT_STREQ(task.name, "append_chrome_tracing_file_t");
  // Set before run(), which must then return before it opens the file: neither a file nor the
  // usual failed-open message may appear.
  task.cancel_requested.store(1);
  task.run();
  EXPECT_FALSE(test::exists(on_disk("cancelled.json")));
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(Profiler, QueueingNoEventsMakesNoTask) {
  profiler_event_buffers_t events;
  // An append without events would still open the file, so an empty set of buffers must queue
  // nothing.
  profiler_queue_append_task(*profiler, events, "none.json");
  EXPECT_TRUE(profiler->append_tasks.empty());
}

TEST_F(Profiler, CountingUnfinishedTasksCollectsTheFinishedOnes) {
  test_tracer_t& tracer = *tracer_;
  thread::task_t* done = tracer.add("a", 0, 1);
  tracer.add("a", 1, 1);
  tracer.add("a", 2, 1, /*submit=*/false);
  wait_task(done);  // the first one runs on this thread
  // Set by hand so that the count meets a finished task not yet collected, whatever state the wait
  // left it in. Of the three tasks, this one is collected, while the queued and the unsubmitted
  // one make up the 2.
  done->state.store(thread::task_state_finished);
  EXPECT_EQ(count_unfinished_tasks(profiler->generation_tasks), 2u);
  EXPECT_EQ(done->state.load(), thread::task_state_collected);
}

// ---- the process's profiler ----

class ProfilerStartUp : public testing::Test {
 protected:
  void SetUp() override {
    // Each test parses command lines into a table of its own; the global pointer is put back in
    // TearDown.
    saved_ = g_cdl_table;
    g_cdl_table = &table_;
  }
  void TearDown() override {
    // The profiler goes while the test's table is still in place. A test that has already
    // destroyed it is fine, as a second destroy does nothing.
    profiler_destroy();
    g_cdl_table = saved_;
  }
  void command_line(const std::vector<const char*>& args) {
    ASSERT_TRUE(cdl_init(static_cast<int>(args.size()), args.data()));
  }

 private:
  cdl_table_t table_ = {};
  cdl_table_t* saved_ = nullptr;
};

TEST_F(ProfilerStartUp, TraceOptionEnablesIt) {
  // The option counts anywhere on the line, with or without a value after it, but must match as a
  // whole word: "-tracex" leaves the profiler disabled. A profiler is made in each case, enabled
  // or not.
  struct case_t {
    std::vector<const char*> args;
    bool enabled;
  } cases[] = {
      {{"tool", "in.txt", "-root", "proj"}, false},
      {{"tool", "in.txt", "-trace"}, true},
      {{"tool", "-trace", "all", "-root", "proj"}, true},
      {{"tool", "-tracex"}, false},
  };
  for (const case_t& c : cases) {
    command_line(c.args);
    profiler_create(core_trace_requested());
    ASSERT_NE(profiler_get(), nullptr);
    EXPECT_EQ(profiler_get()->enabled, c.enabled) << c.args.back();
    EXPECT_NE(profiler_get()->scheduler, nullptr);
    profiler_destroy();
    EXPECT_EQ(profiler_get(), nullptr);
  }
  profiler_destroy();  // nothing to do
}

// Runs the probe program with `args` and returns what it printed. A failed start gives a text that
// matches no expected output, so the comparison fails and shows the cause.
std::string probe_output(const std::vector<std::string>& args) {
  child_process_t child;
  child.executable.assign_cstr(ZARUN_TEST_HELPERS_DIR "/core_probe");
  for (const std::string& a : args) string_array_append(child.arguments, a.c_str());
  if (!child.run()) return "<not started>";
  return child.stdout_reader->text.c_str();
}

TEST(ProfilerProgram, StartUpMakesItAndTraceEnablesIt) {
  // Run in a separate process, so the real start-up code makes the profiler and not the test.
  EXPECT_EQ(probe_output({"-profiler"}), "[probe] profiler disabled\r\n");
  EXPECT_EQ(probe_output({"-profiler", "-trace"}), "[probe] profiler enabled\r\n");
}

}  // namespace
}  // namespace zarun
