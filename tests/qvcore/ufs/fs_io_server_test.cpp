/*
 * Checks how requests move through the queues of the server base class, without real file access.
 * chunk_read picks a queue by path and size, a scheduler step hands queued requests to
 * batch_submit as one batch per queue, and finished batches release their waiters in queue order.
 * The scripted server records what it is given and can keep a batch in flight. Most tests call
 * io_scheduler_step by hand to make each stage visible, and the others start the scheduler thread.
 * A load limit has to be set before the first request, because the base starts with none.
 */
#include "qvcore/ufs/fs_io_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

// A server whose batches complete when the test says so: every submitted
// batch stays in flight while `hold` was set at its submission, until the
// test lowers its pending count.
class scripted_server_t final : public fs_io_server_t {
 public:
  // The scheduler thread calls the overrides of this class, so it must be stopped here; in the
  // base destructor they would already be gone.
  ~scripted_server_t() override { stop(); }
  int64_t open(const char*, uint32_t) override { return 3; }
  void close(int64_t) override {}
  // False leaves requests in their queues, which lets a test stop the server before anything was
  // submitted.
  bool can_submit(uint8_t) override { return submitting.load(); }
  void batch_submit(io_batch_t* batch) override {
    submitted.push_back(batch);
    for (io_request_t* r = batch->requests.first; r != nullptr; r = r->next) {
      // Copied as text, because the request goes back to the pool after its wait and its record
      // can then be used again.
      submitted_paths.push_back(r->location.path.c_str());
      // A result of 0 makes wait_request return false for this request alone; the rest of the
      // batch is left as it was.
      if (fail_paths_with != "" && std::string(r->location.path.c_str()).find(fail_paths_with) != std::string::npos)
        r->result = 0;
    }
    // Applies to the batch at hand. Clearing hold later does not release it; the test has to store
    // 0 in its pending count.
    if (hold) batch->pending.store(1);
  }
  bool is_batch_done(io_batch_t* batch) override { return batch->pending.load() == 0; }
  void finish_batch(io_batch_t* batch) override {
    // Called when the scheduler retires a batch, so this list shows the order of completion, which
    // may differ from the order of submission.
    for (io_request_t* r = batch->requests.first; r != nullptr; r = r->next) finished_paths.push_back(r->location.path.c_str());
  }

  // Atomic because a started server reads it from its own thread. The plain members below are set
  // before start() or used with no thread at all.
  std::atomic<bool> submitting{true};
  bool hold = false;
  std::string fail_paths_with;
  // Borrowed pointers: the batches belong to the server's pool, so a test may touch one just as
  // long as it is in flight.
  std::vector<io_batch_t*> submitted;
  std::vector<std::string> submitted_paths;
  std::vector<std::string> finished_paths;
};

fs_io_location_t location_of(const char* path) {
  fs_io_location_t location;
  location.path.assign_cstr(path);
  // An arbitrary mark, which RecordTargetsCarryPointerAndValue looks for in the queued request.
  location.key = 99;
  return location;
}

fs_chunk_t chunk_of(uint64_t stored_size) {
  fs_chunk_t chunk;
  chunk.stored_size = stored_size;
  chunk.unpacked_size = stored_size;
  return chunk;
}

std::vector<std::string> pending_paths(const io_queue_t& queue) {
  std::vector<std::string> out;
  // Follows the list from its first entry, so the result is in arrival order. It takes no lock and
  // is meant for servers without a running scheduler.
  for (const io_request_t* r = queue.pending.first; r != nullptr; r = r->next) out.push_back(r->location.path.c_str());
  return out;
}

TEST(IoReadQueue, SizeAndExtensionChooseTheQueue) {
  constexpr uint64_t mib = 1024 * 1024;
  // Up to 4096 bytes the queue is high whatever the name. Above that a folder or a known ending
  // can decide, and other files go by size: 2 MiB, or 2097152 bytes, is still normal and 2097153
  // is low.
  const struct {
    const char* path;
    uint64_t size;
    uint8_t queue;
  } cases[] = {
      {"/data/any.bin", 4096, io_priority_high},
      {"/data/small.dds", 100, io_priority_high},
      {"/data/tex.dds", 4097, io_priority_low},
      {"/data/material/ui/icon.dds", 4097, io_priority_high},
      {"/data/tex.DDS", 4097, io_priority_normal},  // case-sensitive
      {"/data/m.zdx", 5000, io_priority_high},
      {"/data/m.mat", 3 * mib, io_priority_high},
      {"/data/t.tobj", 5000, io_priority_high},
      {"/data/f.font", 5000, io_priority_high},
      {"/data/g.zgo", 3 * mib, io_priority_normal},
      {"/data/g.zgo", 5000, io_priority_normal},
      {"/data/a.zan", 3 * mib, io_priority_low},
      {"/data/a.zan", mib, io_priority_normal},
      {"/data/a.zan", 2 * mib, io_priority_normal},
      {"/data/a.zan", 2 * mib + 1, io_priority_low},
      {"/data/noextension", 3 * mib, io_priority_low},
      {"/data/noextension", mib, io_priority_normal},
      {"/dir.dds/noextension", 5000, io_priority_normal},  // the dot belongs to a folder
      {"c:\\dir.dds\\file", 5000, io_priority_normal},
      {"/data/x.ddsx", 5000, io_priority_normal},
      {"/data/x.0123456789abcdef.zgo", 3 * mib, io_priority_normal},
      {"/data/x.dds0123456789abcdef", 5000, io_priority_normal},  // cut to 16 characters: ".dds0123456789ab"
  };
  // The path and size are printed because the same path appears with several sizes.
  for (const auto& c : cases) EXPECT_EQ(io_read_queue_for(c.path, c.size), c.queue) << c.path << " " << c.size;
}

TEST(IoServer, ChunkReadQueuesByPriorityInArrivalOrder) {
  scripted_server_t server;
  server.set_load_limit(1 << 30);
  std::vector<fs_io_request_t*> requests;
  for (const char* path : {"/a.dds", "/b.mat", "/c.bin", "/d.dds", "/e.bin"}) {
    // 5000 bytes is above the small-file bound, so the endings spread the requests over three
    // queues. The null target is fine, as the scripted server does not write to it.
    requests.push_back(server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of(path), chunk_of(5000)));
  }
  EXPECT_EQ(pending_paths(server.queues[io_priority_low]), (std::vector<std::string>{"/a.dds", "/d.dds"}));
  EXPECT_EQ(pending_paths(server.queues[io_priority_normal]), (std::vector<std::string>{"/c.bin", "/e.bin"}));
  EXPECT_EQ(pending_paths(server.queues[io_priority_high]), (std::vector<std::string>{"/b.mat"}));
  EXPECT_EQ(server.queues[io_priority_realtime].pending.count, 0u);
  for (fs_io_request_t* r : requests) EXPECT_FALSE(fs_io_server_t::is_request_done(r));

  // One step hands each queue over as one batch, low queue first.
  server.io_scheduler_step();
  // Five requests make three batches; the empty realtime queue adds none.
  EXPECT_EQ(server.submitted.size(), 3u);
  EXPECT_EQ(server.submitted_paths, (std::vector<std::string>{"/a.dds", "/d.dds", "/c.bin", "/e.bin", "/b.mat"}));
  // Without hold a batch has nothing pending, so the step that submits it also finishes it.
  EXPECT_EQ(server.finished_paths, server.submitted_paths);
  for (fs_io_request_t* r : requests) {
    EXPECT_TRUE(fs_io_server_t::is_request_done(r));
    EXPECT_TRUE(server.wait_request(r));
  }
  // wait_request gives the request back, which is why the pools are compared after the loop and
  // why a request must not be touched once it was waited for.
  EXPECT_EQ(server.request_pool.in_use, 0u);
  EXPECT_EQ(server.batch_pool.in_use, 0u);
}

TEST(IoServer, AnUnfinishedBatchHoldsBackLaterBatchesOfItsQueue) {
  scripted_server_t server;
  server.set_load_limit(1 << 30);
  server.hold = true;
  fs_io_request_t* first = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/1.bin"), chunk_of(5000));
  server.io_scheduler_step();
  // The first batch keeps its pending count; from here on new batches are complete as soon as they
  // are submitted.
  server.hold = false;
  fs_io_request_t* second = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/2.bin"), chunk_of(5000));
  // 10 bytes puts this one in the high queue, while the other two share the normal queue.
  fs_io_request_t* other = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/3.bin"), chunk_of(10));
  server.io_scheduler_step();
  ASSERT_EQ(server.submitted.size(), 3u);
  EXPECT_FALSE(fs_io_server_t::is_request_done(first));
  EXPECT_FALSE(fs_io_server_t::is_request_done(second));  // done, but behind the first
  EXPECT_TRUE(fs_io_server_t::is_request_done(other));    // another queue

  // Once the first batch has landed, a single step retires it and then the second, which had been
  // complete all along.
  server.submitted[0]->pending.store(0);
  server.io_scheduler_step();
  EXPECT_TRUE(fs_io_server_t::is_request_done(first));
  EXPECT_TRUE(fs_io_server_t::is_request_done(second));
  EXPECT_EQ(server.finished_paths, (std::vector<std::string>{"/3.bin", "/1.bin", "/2.bin"}));
  for (fs_io_request_t* r : {first, second, other}) EXPECT_TRUE(server.wait_request(r));
}

TEST(IoServer, AChunkAboveTheLimitIsRefusedAtOnce) {
  test::message_capture_t capture;
  scripted_server_t server;
  server.set_load_limit(0x10000000);
  // The limit itself is allowed: 0x10000000 bytes are queued, and one byte more is refused. At
  // this size a .bin file lands in the low queue.
  fs_io_request_t* at_limit =
      server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/big.bin"), chunk_of(0x10000000));
  fs_io_request_t* above =
      server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/bigger.bin"), chunk_of(0x10000001));
  EXPECT_FALSE(fs_io_server_t::is_request_done(at_limit));
  EXPECT_EQ(pending_paths(server.queues[io_priority_low]), (std::vector<std::string>{"/big.bin"}));
  // Fatal on purpose: if the request were not done, the wait below would block for ever with no
  // scheduler running.
  ASSERT_TRUE(fs_io_server_t::is_request_done(above));
  EXPECT_EQ(capture.messages,
            (std::vector<test::captured_message_t>{
                {msg_level_error, "Failed to read /bigger.bin since it exceeds internal loadbuffer size limit of "
                                  "268435456 bytes"}}));
  EXPECT_FALSE(server.wait_request(above));  // without a scheduler: it does not wait
  server.io_scheduler_step();
  EXPECT_TRUE(server.wait_request(at_limit));
}

TEST(IoServer, TheSchedulerThreadFinishesRequestsAndWakesWaiters) {
  scripted_server_t server;
  // Set before start(), because the scheduler thread reads the string without a lock.
  server.fail_paths_with = "bad";
  ASSERT_TRUE(server.start());
  EXPECT_EQ(server.load_limit, 0u);  // the base sets no limit
  // With a limit of 0 even the one-byte chunks below would be refused, so it is raised before they
  // are made.
  server.set_load_limit(1 << 20);
  EXPECT_STREQ(server.queues[io_priority_realtime].name.c_str(), "Read Queue, Prio Realtime");
  EXPECT_STREQ(server.queues[io_priority_low].name.c_str(), "Read Queue, Prio Low");
  fs_io_request_t* good = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/good"), chunk_of(1));
  fs_io_request_t* bad = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/bad"), chunk_of(1));
  EXPECT_TRUE(server.wait_request(good));
  EXPECT_FALSE(server.wait_request(bad));
  server.stop();
  // stop() has ended the thread and cleared the pointer; the destructor calls stop() again, so a
  // second call must be harmless.
  EXPECT_EQ(server.thread, nullptr);
}

TEST(IoServer, StopFinishesQueuedRequestsAsFailed) {
  scripted_server_t server;
  server.submitting = false;  // requests stay queued
  ASSERT_TRUE(server.start());
  server.set_load_limit(1 << 20);
  std::vector<fs_io_request_t*> requests;
  for (const char* path : {"/a.dds", "/b.bin", "/c.mat"}) {
    requests.push_back(server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of(path), chunk_of(5000)));
  }
  // A plain int for each waiter, so that the threads write to separate elements. The -1 would show
  // a waiter that did not store a result.
  std::vector<int> results(requests.size(), -1);
  std::vector<std::thread> waiters;
  for (size_t i = 0; i < requests.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    waiters.emplace_back([&, i] { results[i] = server.wait_request(requests[i]) ? 1 : 0; });
  }
  // Gives the waiters time to block inside wait_request, so that stop() has to wake them. The
  // expected results are the same if one arrives late.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.stop();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(server.submitted.empty());

  // Nothing would ever serve a request made after the stop.
  fs_io_request_t* late = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/late"), chunk_of(1));
  EXPECT_TRUE(fs_io_server_t::is_request_done(late));
  EXPECT_FALSE(server.wait_request(late));
  EXPECT_EQ(server.request_pool.in_use, 0u);
}

TEST(IoServer, StopCollectsBatchesStillInFlight) {
  scripted_server_t server;
  server.set_load_limit(1 << 20);
  server.hold = true;
  fs_io_request_t* request = server.chunk_read(nullptr, fs_chunk_target_memory, -1, location_of("/x"), chunk_of(1));
  server.io_scheduler_step();
  // The thread below uses the first batch, so the test must not go on without it.
  ASSERT_EQ(server.submitted.size(), 1u);
  // The read lands a little later, while stop is already waiting for it.
  std::thread lands([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.submitted[0]->pending.store(0);
  });
  // stop() may not drop a batch that was handed over: it waits until the pending count is 0 and
  // then finishes the batch.
  server.stop();
  lands.join();
  EXPECT_EQ(server.finished_paths, (std::vector<std::string>{"/x"}));
  // True, in contrast to requests that were still queued at the stop, because this read was
  // submitted and did land.
  EXPECT_TRUE(server.wait_request(request));
}

TEST(IoServerDeathTest, AnUnknownTargetKindIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The unknown kind is fatal in chunk_read itself, before anything is queued, so no step is
  // needed to reach it.
  EXPECT_DEATH(
      {
        scripted_server_t server;
        server.chunk_read(nullptr, fs_chunk_target_t(5), -1, location_of("/x"), chunk_of(1));
      },
      "qvcore/ufs/fs_io_server_core\\([0-9]+\\): .*chunk_read: unsupported chunk type");
}

TEST(IoServer, RecordTargetsCarryPointerAndValue) {
  scripted_server_t server;
  server.set_load_limit(100);
  int memory = 0;
  // chunk_read takes the record apart: the request has to hold the address of memory and the value
  // 77, not the address of the record.
  fs_chunk_target_record_t record{&memory, 77};
  fs_io_request_t* request = server.chunk_read(&record, fs_chunk_target_kind_3, 12, location_of("/x"), chunk_of(1));
  // Looked at before the step and the wait, while the request is still queued and its record is
  // valid.
  const io_request_t* r = fs_io_server_t::record_of(request);
  EXPECT_EQ(r->target, &memory);
  EXPECT_EQ(r->target_value, 77u);
  EXPECT_EQ(r->target_kind, 3u);
  EXPECT_EQ(r->caller_handle, 12);
  EXPECT_EQ(r->location.key, 99u);
  server.io_scheduler_step();
  EXPECT_TRUE(server.wait_request(request));
}

}  // namespace
}  // namespace zarun
