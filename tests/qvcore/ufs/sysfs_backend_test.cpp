/*
 * Runs the system file backend against real files and checks its results with direct system calls
 * or the standard library. Transfers are asynchronous: read and write return a request, or null
 * when refused, a pump issues them in the background, and wait or release gives the request back.
 * For the queueing tests, probe_t hooks a log into the pump, record_issue adds to it at each issue
 * and finish_transfer takes the transfer off again. That hook and its log are global, so only one
 * probe_t may exist at a time. The later tests cover stat, path limits, atomic buffer files,
 * folders, listings, copies and moves.
 */
#include "qvcore/ufs/sysfs_backend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::entries;
using test::read_file;
using test::write_file;

class SysfsBackend : public test::file_system_test {
 protected:
  sysfs_backend_t& backend() { return *sysfs_backend(); }

  // A failure is recorded but does not end the test, because gtest's ASSERT macros need a function
  // that returns void. The caller then goes on with fs_invalid_handle.
  fs_native_handle_t open_file(const std::string& path, fs_open_mode_t mode) {
    const fs_native_handle_t handle = backend().open(path.c_str(), mode);
    EXPECT_NE(handle, fs_invalid_handle) << path;
    return handle;
  }
};

// What the pump reported as it issued transfers, beside the test's own count
// of transfers issued and not yet finished: the probe adds one as a transfer
// is issued, the request's callback (finish_transfer) takes it back.
struct issue_log_t {
  // Guards the plain members below, which the pump and the callbacks change. The tests read them
  // without it, but only once their requests have been waited for.
  std::mutex mutex;
  // Byte offsets in the order of issue, which lets a test compare them with the order of posting.
  std::vector<uint64_t> offsets;
  // The highest count the pump itself reported, kept apart from most_unfinished, which is the
  // test's own figure.
  uint32_t most_in_flight = 0;
  uint32_t unfinished = 0;
  uint32_t most_unfinished = 0;
  // Issues at which the pump's own in-flight count differed from the test's.
  uint32_t miscounts = 0;
  // While set, the first issue waits until the test has posted everything.
  std::atomic<bool> hold_first{false};
  // Set by the first issue through an atomic exchange, so exactly one call can find it false and
  // wait on hold_first.
  std::atomic<bool> first_seen{false};
};
// The probe is a plain function without a user argument, so it finds its log here. Null while no
// probe_t exists.
issue_log_t* g_log = nullptr;

// The wait on hold_first comes before the lock, so the mutex is not held while the thread spins.
// The pump's in_flight already includes the transfer being issued, which is why it is compared
// only after unfinished has gone up: at the first issue both must be 1.
void record_issue(const void*, uint64_t, uint64_t offset, uint32_t in_flight) {
  if (!g_log->first_seen.exchange(true)) {
    while (g_log->hold_first.load()) std::this_thread::yield();
  }
  std::lock_guard<std::mutex> hold(g_log->mutex);
  g_log->offsets.push_back(offset);
  if (in_flight > g_log->most_in_flight) g_log->most_in_flight = in_flight;
  ++g_log->unfinished;
  if (g_log->unfinished > g_log->most_unfinished) g_log->most_unfinished = g_log->unfinished;
  if (in_flight != g_log->unfinished) ++g_log->miscounts;
}

// The callback of every transfer the tests post: the transfer has finished.
void finish_transfer(void* argument) {
  // The argument is the log that was passed with the request, so this works without g_log.
  issue_log_t* log = static_cast<issue_log_t*>(argument);
  std::lock_guard<std::mutex> hold(log->mutex);
  --log->unfinished;
}

// Installs record_issue for the length of a scope. It must be declared after its log, so that it
// is destroyed first and the probe never points to a dead log.
class probe_t {
 public:
  explicit probe_t(issue_log_t& log) {
    // The log is set before the probe and cleared after it, since record_issue uses g_log without
    // a null check.
    g_log = &log;
    sysfs_backend_issue_probe = &record_issue;
  }
  ~probe_t() {
    sysfs_backend_issue_probe = nullptr;
    g_log = nullptr;
  }
};

// The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is
// 1792 + 1, which is 1 as a char. Data read from a wrong offset therefore shows up in a
// comparison.
std::string numbered(size_t count) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST_F(SysfsBackend, TransfersAreIssuedInPostOrderAtMostEightAtATime) {
  const std::string contents = numbered(20 * 100);
  write_file(on_disk("data.bin"), contents);
  const fs_native_handle_t handle = open_file(on_disk("data.bin"), fs_open_mode_t::read_only);

  issue_log_t log;
  probe_t probe(log);
  // Must be set before the first read is posted. Otherwise early transfers could finish while
  // later ones are still being queued, and the limit would hardly be tested.
  log.hold_first = true;  // all 20 are queued before the first one moves
  std::vector<std::string> buffers(20, std::string(100, '\0'));
  std::vector<fs_io_request_t*> requests;
  // Posted in a shuffled offset order: the issue order must be the post order.
  std::vector<uint64_t> posted;
  // 7 and 20 share no factor, so each block comes up exactly once: the offsets begin 0, 700, 1400,
  // 100, 800.
  for (uint64_t i = 0; i < 20; ++i) posted.push_back(((i * 7) % 20) * 100);
  for (uint64_t i = 0; i < 20; ++i) {
    // The buffers were all made beforehand and the vector does not grow, so the pointers handed to
    // the pump stay valid until the waits below.
    requests.push_back(backend().read(handle, buffers[i].data(), 100, posted[i], &finish_transfer, &log));
    ASSERT_NE(requests.back(), nullptr);
  }
  log.hold_first = false;
  for (uint64_t i = 0; i < 20; ++i) {
    // The buffer may be read only after wait returns, as the pump can write into it until then.
    EXPECT_TRUE(backend().wait(requests[i]));
    EXPECT_EQ(buffers[i], contents.substr(posted[i], 100));
  }
  // Read without the lock: every request has been waited for, and its callback runs before its
  // waiter wakes.
  EXPECT_EQ(log.offsets, posted);
  EXPECT_GE(log.most_in_flight, 1u);
  // All 20 were queued at once: the limit holds only if the pump holds back
  // what exceeds it, and what it reports in flight is what truly is.
  EXPECT_LE(log.most_unfinished, sysfs_backend_t::max_in_flight);
  EXPECT_EQ(log.miscounts, 0u);
  EXPECT_EQ(log.unfinished, 0u);
  // wait gives back the request's slot as well, so nothing may remain in use.
  EXPECT_EQ(backend().requests_in_use(), 0u);
  backend().close(handle);
}

TEST_F(SysfsBackend, TwentyConcurrentReadersAllGetTheirBytes) {
  const std::string contents = numbered(20 * 4096);
  write_file(on_disk("data.bin"), contents);
  const fs_native_handle_t handle = open_file(on_disk("data.bin"), fs_open_mode_t::read_only);
  issue_log_t log;
  probe_t probe(log);
  std::atomic<int> correct{0};
  std::vector<std::thread> readers;
  for (uint64_t i = 0; i < 20; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives the threads, which are joined below.
    readers.emplace_back([&, i] {
      std::string buffer(4096, '\0');
      for (int round = 0; round < 50; ++round) {
        fs_io_request_t* request = backend().read(handle, buffer.data(), 4096, i * 4096, &finish_transfer, &log);
        // A refused request, a failed transfer and wrong bytes all leave the count short, so the
        // single comparison with 1000 after the join catches each of them.
        if (request != nullptr && backend().wait(request) && buffer == contents.substr(i * 4096, 4096)) ++correct;
      }
    });
  }
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(correct.load(), 20 * 50);
  // One issue for every read: none was lost and none was issued twice.
  EXPECT_EQ(log.offsets.size(), 20u * 50u);
  EXPECT_LE(log.most_unfinished, sysfs_backend_t::max_in_flight);
  EXPECT_EQ(log.miscounts, 0u);
  EXPECT_EQ(backend().requests_in_use(), 0u);
  backend().close(handle);
}

// From offset 50 of a 120-byte file only 70 bytes are left, so a read of 100 cannot be filled. It
// must count as failed as a whole, not as a shorter success.
TEST_F(SysfsBackend, ShortTransferFinishesWithFailure) {
  write_file(on_disk("short.bin"), numbered(120));
  const fs_native_handle_t handle = open_file(on_disk("short.bin"), fs_open_mode_t::read_only);
  std::string buffer(100, '\0');
  fs_io_request_t* request = backend().read(handle, buffer.data(), 100, 50, nullptr, nullptr);
  // The request is accepted all the same; the failure is known only once the transfer has run, and
  // wait reports it.
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(backend().wait(request));
  // Writing to a file opened for reading transfers nothing.
  request = backend().write(handle, buffer.data(), 10, 0, nullptr, nullptr);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(backend().wait(request));
  backend().close(handle);
}

TEST_F(SysfsBackend, CallbackRunsBeforeTheWaiterWakes) {
  write_file(on_disk("a.bin"), "abc");
  const fs_native_handle_t handle = open_file(on_disk("a.bin"), fs_open_mode_t::read_only);
  std::atomic<int> calls{0};
  char buffer[3];
  // The lambda captures nothing, so it converts to the plain function pointer that read takes; the
  // counter travels as the argument.
  fs_io_request_t* request = backend().read(
      handle, buffer, 3, 0, [](void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }, &calls);
  ASSERT_NE(request, nullptr);
  while (!backend().is_done(request)) std::this_thread::yield();
  // is_done must not turn true before the callback has returned, or the count could still be 0
  // here.
  EXPECT_EQ(calls.load(), 1);
  // The test polled and never called wait, so release is what gives the request back.
  EXPECT_TRUE(backend().release(request));
  backend().close(handle);
}

// The size used to reach the system as a 32-bit count: a transfer of
// 4 GiB + 10 bytes moved 10 bytes before it was reported as failed.
TEST_F(SysfsBackend, TransfersOfFourGibibytesOrMoreAreRefusedBeforeAnyIo) {
  issue_log_t log;
  probe_t probe(log);
  const fs_native_handle_t handle = open_file(on_disk("big.bin"), fs_open_mode_t::create_new);
  char small[16] = "0123456789";
  // Cut to 32 bits these sizes would be 0 and 10, both of which fit the small buffer and would
  // look like ordinary transfers.
  for (uint64_t size : {uint64_t{1} << 32, (uint64_t{1} << 32) + 10}) {
    EXPECT_EQ(backend().write(handle, small, size, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(backend().read(handle, small, size, 0, nullptr, nullptr), nullptr);
  }
  // Neither the probe nor the file saw anything: the refusal comes before the queue, not from the
  // system.
  EXPECT_TRUE(log.offsets.empty());
  EXPECT_EQ(std::filesystem::file_size(on_disk("big.bin")), 0u);
  EXPECT_EQ(backend().requests_in_use(), 0u);
  // The largest transfer that is accepted is 4 GiB - 1 bytes (here it fails
  // at the end of the file, after being issued).
  fs_io_request_t* request = backend().read(handle, small, sysfs_backend_t::max_transfer, 0, nullptr, nullptr);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(backend().wait(request));
  // Of the five calls only the last was issued. The file is empty, so that read puts nothing into
  // the 16-byte buffer despite its size.
  EXPECT_EQ(log.offsets.size(), 1u);
  backend().close(handle);
}

TEST_F(SysfsBackend, RequestsAfterStopAreRefused) {
  write_file(on_disk("a.bin"), "abc");
  const fs_native_handle_t handle = open_file(on_disk("a.bin"), fs_open_mode_t::read_only);
  backend().stop();
  char buffer[3];
  // After stop a post gets null at once, so no caller is left waiting for a request that nobody
  // would issue. Closing a handle is still allowed.
  EXPECT_EQ(backend().read(handle, buffer, 3, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(backend().requests_in_use(), 0u);
  backend().close(handle);
}

TEST_F(SysfsBackend, StatKinds) {
  write_file(on_disk("plain.txt"), "12345");
  write_file(on_disk("readonly.txt"), "1");
  std::filesystem::permissions(on_disk("readonly.txt"), std::filesystem::perms::owner_read);
  std::filesystem::create_directory(on_disk("folder"));
  ASSERT_EQ(::mkfifo(on_disk("pipe").c_str(), 0600), 0);
  // utimensat takes the access time first and the modification time second. The nanoseconds are
  // one short of a full second, so rounding would give 1234567891; the record must hold
  // 1234567890.
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, on_disk("plain.txt").c_str(), times, 0), 0);

  struct case_t {
    const char* name;
    uint32_t type;
  };
  // Every regular file is a file, whatever its permissions.
  for (const case_t& c : {case_t{"plain.txt", fs_dir_entry_file}, case_t{"readonly.txt", fs_dir_entry_file},
                          case_t{"folder", fs_dir_entry_directory}, case_t{"pipe", fs_dir_entry_other}}) {
    fs_stat_t record;
    ASSERT_TRUE(backend().stat(on_disk(c.name).c_str(), &record)) << c.name;
    EXPECT_EQ(record.type, c.type) << c.name;
    EXPECT_EQ(record.device, nullptr);
  }
  fs_stat_t record;
  ASSERT_TRUE(backend().stat(on_disk("plain.txt").c_str(), &record));
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(record.stored_size, 5u);
  EXPECT_EQ(record.mtime, 1234567890u);
  // The record may be null when the caller only wants to know whether the path exists.
  EXPECT_TRUE(backend().stat(on_disk("plain.txt").c_str(), nullptr));
  EXPECT_FALSE(backend().stat(on_disk("missing").c_str(), nullptr));
  // A path that goes on below a plain file fails just like a missing one.
  EXPECT_FALSE(backend().stat((on_disk("plain.txt") + "/below").c_str(), nullptr));

  const fs_native_handle_t handle = open_file(on_disk("plain.txt"), fs_open_mode_t::read_only);
  fs_stat_t by_handle;
  ASSERT_TRUE(backend().stat_handle(handle, &by_handle));
  EXPECT_EQ(by_handle.type, fs_dir_entry_file);
  EXPECT_EQ(by_handle.size, 5u);
  EXPECT_EQ(by_handle.mtime, 1234567890u);
  EXPECT_TRUE(backend().set_size(handle, 2) == false);  // opened for reading only
  backend().close(handle);
}

TEST_F(SysfsBackend, NativePathsLongerThan255BytesFail) {
  // Names of at most 255 bytes stay below the system's own limits.
  const std::string base = folder.path() + "/";
  // Fills the path up to exactly 255 bytes: a base of 20 bytes gets 235 times the letter f. The
  // base itself must be shorter than the limit, or the subtraction wraps around.
  const std::string fits = base + std::string(255 - base.size(), 'f');
  const std::string too_long = fits + "g";
  write_file(fits, "x");
  EXPECT_TRUE(backend().stat(fits.c_str(), nullptr));
  EXPECT_FALSE(backend().stat(too_long.c_str(), nullptr));
  EXPECT_EQ(backend().open(too_long.c_str(), fs_open_mode_t::create_new), fs_invalid_handle);
  // Looked up without the backend, which would refuse the long path anyway and so prove nothing.
  EXPECT_FALSE(test::exists(too_long));
  EXPECT_FALSE(backend().create_directory(too_long.c_str()));

  // The root prefix counts, and one that does not fit is refused whole.
  EXPECT_FALSE(backend().set_root_prefix(std::string(256, 'p').c_str()));
  // The full path still works, so the refused prefix left no part of itself behind.
  EXPECT_TRUE(backend().stat(fits.c_str(), nullptr));
  ASSERT_TRUE(backend().set_root_prefix(base.c_str()));
  // The caller now passes only the name, and prefix and name together come to exactly 255 bytes.
  EXPECT_TRUE(backend().stat(std::string(255 - base.size(), 'f').c_str(), nullptr));
  // With the prefix in front, the full path would hold the base twice and pass the limit.
  EXPECT_FALSE(backend().stat(fits.c_str(), nullptr));
  // The prefix is state of the backend and applies to every later path, so it is cleared before
  // full paths are used again.
  ASSERT_TRUE(backend().set_root_prefix(""));
  EXPECT_TRUE(backend().stat(fits.c_str(), nullptr));
}

TEST_F(SysfsBackend, BufferNamesTellTheirProcess) {
  struct case_t {
    const char* name;
    bool buffer;
    int64_t process_id;
  };
  // The process id is written as 16 lowercase hex digits: 4d2 is 4 * 256 + 13 * 16 + 2 = 1234.
  // After it come 8 hex digits in the first form and 6 characters in the second. One refused name
  // has 15 digits and 7 characters, so its length is right and only the position of the dash gives
  // it away.
  const case_t cases[] = {
      {".atomic-00000000000004d2-00000007", true, 1234},
      {".atomic-7fffffffffffffff-ffffffff", true, INT64_MAX},
      {".zarun-copy-00000000000004d2-Ab9_xZ", true, 1234},
      {".atomic-00000000000004d2-0000007", false, 0},    // a digit short
      {".atomic-00000000000004D2-00000007", false, 0},   // not as written
      {".atomic-00000000000004d2_00000007", false, 0},
      {".atomic-00000000000004d2-0000000g", false, 0},
      {".zarun-copy-00000000000004d2-Ab9_x", false, 0},
      {".zarun-copy-0000000000004d2-Ab9_xZ7", false, 0},
      {"atomic-00000000000004d2-00000007", false, 0},
      {"a.txt", false, 0},
      {"", false, 0},
  };
  for (const case_t& c : cases) {
    int64_t process_id = 0;
    EXPECT_EQ(sysfs_buffer_owner(c.name, process_id), c.buffer) << c.name;
    if (c.buffer) {
      EXPECT_EQ(process_id, c.process_id) << c.name;
    }
  }
  // Made by this process, one of its own every time.
  string_dyn_t first;
  string_dyn_t second;
  ASSERT_TRUE(sysfs_atomic_buffer_name(first));
  ASSERT_TRUE(sysfs_atomic_buffer_name(second));
  // Two buffers made by the same process must not share a name, since the process id alone would
  // not tell them apart.
  EXPECT_STRNE(first.c_str(), second.c_str());
  int64_t process_id = 0;
  ASSERT_TRUE(sysfs_buffer_owner(first.c_str(), process_id));
  EXPECT_EQ(process_id, static_cast<int64_t>(::getpid()));
}

TEST_F(SysfsBackend, BufferPathsMayPassTheLimitOthersMayNot) {
  // A folder that leaves room for a one-byte name at the limit.
  const std::string folder_path = folder.path() + "/" + std::string(255 - folder.path().size() - 3, 'd');
  // The folder's path has 253 bytes, so "/t" brings it to 255, while a buffer name of 33 bytes in
  // the .atomic- form brings it to 287.
  std::filesystem::create_directories(folder_path);
  string_dyn_t name;
  ASSERT_TRUE(sysfs_atomic_buffer_name(name));
  const std::string buffer = folder_path + "/" + name.c_str();
  const std::string target = folder_path + "/t";
  ASSERT_EQ(target.size(), 255u);
  ASSERT_GT(buffer.size(), 255u);

  // Starts as true so that the check for false after the first open proves that open_buffer sets
  // it.
  bool taken = true;
  // Opens and closes the buffer file; whether it opened.
  const auto create = [&](const std::string& path) {
    // The handle is closed at once; commit_buffer and remove_buffer work on the path, not on an
    // open file.
    const fs_native_handle_t handle = backend().open_buffer(path.c_str(), taken);
    if (handle == fs_invalid_handle) return false;
    backend().close(handle);
    return true;
  };
  ASSERT_TRUE(create(buffer));
  EXPECT_FALSE(taken);
  // The same name again is taken.
  EXPECT_FALSE(create(buffer));
  // taken sets a name collision apart from other failures, so a caller can tell when another name
  // would help.
  EXPECT_TRUE(taken);
  // The commit moves the file: the target appears and the buffer's name is free again, which the
  // next create relies on.
  EXPECT_TRUE(backend().commit_buffer(buffer.c_str(), target.c_str()));
  EXPECT_TRUE(test::exists(target));
  EXPECT_FALSE(test::exists(buffer));
  ASSERT_TRUE(create(buffer));
  EXPECT_TRUE(backend().remove_buffer(buffer.c_str()));
  EXPECT_FALSE(test::exists(buffer));

  // Only a buffer's name gets the room.
  const std::string other = folder_path + "/" + std::string(name.length(), 'x');
  // This name is as long as the buffer's, so only its form can be the reason for the refusal, and
  // taken stays false.
  EXPECT_FALSE(create(other));
  EXPECT_FALSE(taken);
  EXPECT_FALSE(test::exists(other));
  // Written without the backend so that the file really exists; the two refusals below then come
  // from its name and not from a missing file.
  write_file(other, "x");
  EXPECT_FALSE(backend().remove_buffer(other.c_str()));
  EXPECT_FALSE(backend().commit_buffer(other.c_str(), target.c_str()));
  EXPECT_TRUE(test::exists(other));
  // ... and the target of a commit is an ordinary path.
  ASSERT_TRUE(create(buffer));
  // The target now has 256 bytes. A failed commit leaves the buffer where it was, so the caller
  // still has to remove it.
  EXPECT_FALSE(backend().commit_buffer(buffer.c_str(), (target + "x").c_str()));
  EXPECT_TRUE(test::exists(buffer));
}

TEST_F(SysfsBackend, CreateDirectorySucceedsOnlyForAFolder) {
  write_file(on_disk("taken"), "a file");
  EXPECT_TRUE(backend().create_directory(on_disk("new").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(on_disk("new")));
  EXPECT_TRUE(backend().create_directory(on_disk("new").c_str()));  // already there
  // A file of that name is not the folder that was asked for.
  EXPECT_FALSE(backend().create_directory(on_disk("taken").c_str()));
  // Only the last folder of a path is made; a missing parent is an error.
  EXPECT_FALSE(backend().create_directory(on_disk("missing/child").c_str()));
  EXPECT_TRUE(backend().remove_directory(on_disk("new").c_str()));
  EXPECT_FALSE(backend().remove_directory(on_disk("new").c_str()));
}

TEST_F(SysfsBackend, CreateDirectoryWithoutAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  test::message_capture_t capture;
  std::filesystem::create_directories(on_disk("locked/inside"));
  // Read and execute without write: the folder can be entered, but nothing can be created in it.
  std::filesystem::permissions(on_disk("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A folder that already exists counts as success even where creating one is denied, and no
  // message is sent.
  EXPECT_TRUE(backend().create_directory(on_disk("locked/inside").c_str()));
  EXPECT_TRUE(capture.messages.empty());
  const std::string denied = on_disk("locked/new");
  EXPECT_FALSE(backend().create_directory(denied.c_str()));
  // A denied creation sends two errors in a fixed order, first the path and then the system's
  // reason.
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0], (test::captured_message_t{msg_level_error,
                                                           "Create folder failed. Access denied. (" + denied + ")"}));
  EXPECT_EQ(capture.messages[1], (test::captured_message_t{msg_level_error, "[fs] Reason: Permission denied"}));
}

TEST_F(SysfsBackend, ListingSkipsHiddenAndEngineEntriesAndIsSortedByName) {
  for (const char* name : {"x.txt", ".hidden", "b", "B", "a_file", "Zed", "\xC3\xA9t\xC3\xA9"}) {
    write_file(on_disk(name), "1");
  }
  for (const char* name : {"@cache", "sub", ".git", "A_folder"}) std::filesystem::create_directory(on_disk(name));
  ASSERT_EQ(::mkfifo(on_disk("pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(on_disk("x.txt"), on_disk("link_to_file"));
  // A link is listed with the type of its target, 1 for a file and 2 for a folder. The dangling
  // link and the pipe are neither and are left out.
  std::filesystem::create_symlink(on_disk("sub"), on_disk("link_to_folder"));
  std::filesystem::create_symlink(on_disk("gone"), on_disk("dangling"));

  auto_ptr_t<fs_dir_list_t> list = backend().list(folder.path().c_str());
  ASSERT_TRUE(list);
  // The order is that of unsigned bytes: capitals come before small letters, so "B" precedes
  // "a_file", and the name starting with byte C3 comes last. Signed chars would put it first.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"A_folder", 2}, {"B", 1},   {"Zed", 1},          {"a_file", 1},        {"b", 1},
      {"link_to_file", 1}, {"link_to_folder", 2}, {"sub", 2}, {"x.txt", 1}, {"\xC3\xA9t\xC3\xA9", 1}};
  EXPECT_EQ(entries(*list), expected);
}

TEST_F(SysfsBackend, ListingLeavesOutNamesThatNoEnginePathCarriesAndCountsThem) {
  for (const char* name :
       {"ok.txt", "bad\xFF.txt", "cut\xC3", "line\nfeed", "carriage\rreturn", ".hidden\xFF", "back\\slash.txt"}) {
    write_file(on_disk(name), "1");
  }
  std::filesystem::create_directory(on_disk("folder\xFE"));
  // Names whose path ends exactly at the length limit, and a byte beyond it.
  const size_t longest = fs_path_max_length - folder.path().size() - 1;
  // With the folder and the slash this path has exactly fs_path_max_length bytes; the g and h
  // names are one byte longer.
  const std::string fits = "f" + std::string(longest - 1, 'x');
  const std::string file_too_long = "g" + std::string(longest, 'x');
  const std::string folder_too_long = "h" + std::string(longest, 'x');
  write_file(on_disk(fits), "1");
  write_file(on_disk(file_too_long), "1");
  std::filesystem::create_directory(on_disk(folder_too_long));
  test::message_capture_t capture;
  auto_ptr_t<fs_dir_list_t> list = backend().list(folder.path().c_str());
  ASSERT_TRUE(list);
  EXPECT_EQ(entries(*list), (std::vector<std::pair<std::string, uint32_t>>{{fits, 1}, {"ok.txt", 1}}));
  // Five of the files in the loop, the folder with the bad byte and the two long names make eight.
  // The hidden name is skipped before its bytes are judged, so it is neither counted nor reported.
  EXPECT_EQ(list->refused_names, 8u);
  // The texts are sorted because the system returns the entries of a folder in no fixed order. In
  // them, bytes that cannot be printed appear as \x and two hex digits.
  const std::vector<std::string> texts = test::sorted_texts(capture, msg_level_error);
  const std::string in = "[fs] In the folder '" + folder.path() + "' the name '";
  EXPECT_EQ(texts, (std::vector<std::string>{
                       in + "back\\slash.txt' holds a backslash: it is left out.",
                       in + "bad\\xff.txt' is not valid UTF-8: it is left out.",
                       in + "carriage\\x0dreturn' holds a line break: it is left out.",
                       in + "cut\\xc3' is not valid UTF-8: it is left out.",
                       in + "folder\\xfe' is not valid UTF-8: it is left out.",
                       in + file_too_long + "' makes a path longer than 255 bytes: it is left out.",
                       in + folder_too_long + "' makes a path longer than 255 bytes: it is left out.",
                       in + "line\\x0afeed' holds a line break: it is left out.",
                   }));
}

TEST_F(SysfsBackend, ListingOfAnEmptyFolderIsEmptyAndOfAMissingOneNull) {
  std::filesystem::create_directory(on_disk("empty"));
  write_file(on_disk("file"), "1");
  auto_ptr_t<fs_dir_list_t> empty = backend().list(on_disk("empty").c_str());
  ASSERT_TRUE(empty);
  // Callers can tell an empty folder from a failure: the first gives a list without entries, the
  // second gives null, also for a path that is a file.
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(backend().list(on_disk("missing").c_str()));
  EXPECT_FALSE(backend().list(on_disk("file").c_str()));
}

TEST_F(SysfsBackend, CopyKeepsModeAndModificationTime) {
  write_file(on_disk("source.bin"), numbered(70000));
  std::filesystem::permissions(on_disk("source.bin"), std::filesystem::perms(0640));
  // The odd 123 nanoseconds show whether the copy keeps the time in full or only its whole
  // seconds.
  struct timespec times[2] = {{1000000000, 0}, {1500000000, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, on_disk("source.bin").c_str(), times, 0), 0);

  ASSERT_TRUE(backend().copy(on_disk("source.bin").c_str(), on_disk("copy.bin").c_str(), false));
  EXPECT_EQ(read_file(on_disk("copy.bin")), numbered(70000));
  struct stat st;
  // Asked from the system directly, for the mode bits and the nanoseconds.
  ASSERT_EQ(::stat(on_disk("copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

// The copy used to write the destination in place: a reader of the old file
// saw it change under it, and an interrupted copy left a partial file with
// the source's (fresh) modification time. The new file is now built aside
// and renamed into place.
TEST_F(SysfsBackend, CopyNeverWritesTheDestinationInPlace) {
  write_file(on_disk("source.bin"), "new contents");
  write_file(on_disk("dest.bin"), "old contents, longer than the new");
  // Opened before the copy, this descriptor stays with the old file even after another one takes
  // over its name.
  const int old_fd = ::open(on_disk("dest.bin").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);

  // Without the replace flag an existing destination is a failure, and its contents stay as they
  // were.
  EXPECT_FALSE(backend().copy(on_disk("source.bin").c_str(), on_disk("dest.bin").c_str(), false));
  EXPECT_EQ(read_file(on_disk("dest.bin")), "old contents, longer than the new");
  ASSERT_TRUE(backend().copy(on_disk("source.bin").c_str(), on_disk("dest.bin").c_str(), true));
  EXPECT_EQ(read_file(on_disk("dest.bin")), "new contents");
  char old[64] = {};
  // All 33 old bytes are still there, though the path already gives the new contents. Writing in
  // place would have changed them here too.
  EXPECT_EQ(::pread(old_fd, old, sizeof old, 0), 33);
  EXPECT_STREQ(old, "old contents, longer than the new");
  ::close(old_fd);

  // A copy that cannot be put in place leaves nothing behind.
  std::filesystem::create_directories(on_disk("busy/inner"));
  // A folder that is not empty cannot be replaced by a file, so the copy fails at the last step,
  // when its buffer may already exist.
  EXPECT_FALSE(backend().copy(on_disk("source.bin").c_str(), on_disk("busy").c_str(), true));
  EXPECT_FALSE(backend().copy(on_disk("missing.bin").c_str(), on_disk("other.bin").c_str(), true));
  EXPECT_FALSE(backend().copy(on_disk("busy").c_str(), on_disk("other.bin").c_str(), true));
  std::vector<std::string> names;
  // The iterator also returns names that begin with a dot, so a forgotten buffer file would show
  // up in the comparison.
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy", "dest.bin", "source.bin"}));
}

TEST_F(SysfsBackend, MoveReplacesOnlyWhenAsked) {
  write_file(on_disk("a"), "A");
  write_file(on_disk("b"), "B");
  // With no flags an existing target makes the move fail, and both files keep their contents.
  EXPECT_FALSE(backend().move(on_disk("a").c_str(), on_disk("b").c_str(), 0));
  EXPECT_EQ(read_file(on_disk("a")), "A");
  EXPECT_EQ(read_file(on_disk("b")), "B");
  EXPECT_TRUE(backend().move(on_disk("a").c_str(), on_disk("b").c_str(), sysfs_move_replace));
  EXPECT_FALSE(test::exists(on_disk("a")));
  EXPECT_EQ(read_file(on_disk("b")), "A");
  EXPECT_TRUE(backend().move(on_disk("b").c_str(), on_disk("c").c_str(), 0));
  EXPECT_EQ(read_file(on_disk("c")), "A");
  // The replace flag does not excuse a missing source.
  EXPECT_FALSE(backend().move(on_disk("missing").c_str(), on_disk("d").c_str(), sysfs_move_replace));
  EXPECT_TRUE(backend().remove(on_disk("c").c_str()));
  EXPECT_FALSE(backend().remove(on_disk("c").c_str()));
}

TEST_F(SysfsBackend, SetSizeCutsAndExtends) {
  const fs_native_handle_t handle = open_file(on_disk("sized.bin"), fs_open_mode_t::create_new);
  // The file is new and empty, so the first call extends it to 1000 bytes and the second cuts it
  // to 10.
  ASSERT_TRUE(backend().set_size(handle, 1000));
  EXPECT_EQ(std::filesystem::file_size(on_disk("sized.bin")), 1000u);
  ASSERT_TRUE(backend().set_size(handle, 10));
  EXPECT_EQ(std::filesystem::file_size(on_disk("sized.bin")), 10u);
  backend().close(handle);
}

}  // namespace
}  // namespace zarun
