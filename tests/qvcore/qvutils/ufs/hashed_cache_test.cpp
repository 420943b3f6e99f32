#include "qvcore/qvutils/ufs/hashed_cache.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable_suffix.h"
#include "qvcore/collections/string_array.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/process/child_process.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

namespace zarun {
namespace {

using test::captured_message_t;
using test::read_file;
using test::write_file;

constexpr uint32_t debug_level = 0;
constexpr uint32_t warning_level = 2;
constexpr uint32_t error_level = 3;

// Begins the key of an item whose one value is `value`.
void start_key(hashed_cache_t& cache, const std::string& value) {
  cache.start_item();
  hashed_cache_append_sized(*cache.calculator, value.data(), value.size());
}

std::string bytes_of(uint32_t size, uint32_t salt) {
  std::string bytes(size, '\0');
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 509 + salt);
  return bytes;
}

TEST(HashedCacheNames, EntryPathIsTwoDigitsThenOneThenAllOfThem) {
  const std::string a3f = "A3F" + std::string(61, '0');
  const std::string zeros(64, '0');
  const struct {
    std::string hex;
    std::string path;
  } cases[] = {
      {a3f, "A3/F/" + a3f},
      {zeros, "00/0/" + zeros},
  };
  for (const auto& c : cases) {
    string_dyn_t path;
    EXPECT_TRUE(hashed_cache_entry_path(path, c.hex.c_str()));
    EXPECT_EQ(std::string(path.c_str()), c.path);
  }
}

TEST(HashedCacheNames, TemporarySuffixIsTheProcessIdLowestByteFirst) {
  const struct {
    uint32_t process_id;
    const char* suffix;
  } cases[] = {
      {4660, "34120000"},
      {0, "00000000"},
      {0x89ABCDEF, "EFCDAB89"},
  };
  for (const auto& c : cases) {
    string_dyn_t suffix;
    EXPECT_TRUE(hashed_cache_suffix(suffix, c.process_id));
    EXPECT_STREQ(suffix.c_str(), c.suffix) << c.process_id;
  }
  string_dyn_t own;
  hashed_cache_suffix(own, static_cast<uint32_t>(::getpid()));
  hashed_cache_t cache;
  EXPECT_STREQ(cache.temporary_suffix.c_str(), own.c_str());
}

TEST(HashedCacheNames, KeyIsTheSeedThenTheValuesWhateverCameBefore) {
  hashed_cache_t cache;
  // A fresh cache has a zero seed.
  cache.start_item();
  EXPECT_FALSE(cache.lookup_item());  // no cache device: every item misses
  EXPECT_STREQ(cache.entry_path.c_str(),
               "66/6/66687AADF862BD776C8FC18B8E9F8E20089714856EE233B3902A591D0D5F2925");
  for (uint8_t i = 0; i < 32; ++i) cache.seed[i] = i;
  start_key(cache, "left over from an item never looked up");
  start_key(cache, "abc");
  cache.lookup_item();
  EXPECT_STREQ(cache.entry_path.c_str(),
               "D7/E/D7E34224B38C076B7BCAD6EC53200A8708A1D98546C23DF5FF4991468A1F8D2A");
}

// A cache folder and a folder of outputs on disk, with the file system up.
class HashedCache : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_system_start();
    std::filesystem::create_directories(cache_root());
    std::filesystem::create_directories(folder / "out");
    cache.cache_device.reset(new sysfs_device_t(cache_root().c_str()));
    outputs = new sysfs_device_t((folder / "out").c_str());
  }
  void TearDown() override {
    delete outputs;
    cache.open_entry.reset();
    cache.cache_device.reset();
    fs_system_stop();
  }

  virtual std::string cache_root() const { return folder / "cache"; }
  std::string output_on_disk(const std::string& path) const { return folder / "out" + path; }
  std::string entry_on_disk() const { return cache_root() + "/" + cache.entry_path.c_str(); }

  // The files below the cache folder, relative to it, sorted.
  std::vector<std::string> cache_files() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache_root())) {
      if (entry.is_regular_file()) files.push_back(entry.path().string().substr(cache_root().size() + 1));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Writes `bytes` as the output `path` and stores it under the key of `key`.
  bool store(const std::string& key, const std::string& path, const std::string& bytes) {
    write_file(output_on_disk(path), bytes);
    start_key(cache, key);
    cache.lookup_item();
    return cache.store_item(*outputs, path.c_str());
  }

  test::temp_folder_t folder;
  hashed_cache_t cache;
  sysfs_device_t* outputs = nullptr;
};

TEST_F(HashedCache, StoredEntryIsFoundAndAppliedByteForByte) {
  const std::string content = bytes_of(10000, 1);
  test::message_capture_t capture;
  start_key(cache, "one image");
  EXPECT_FALSE(cache.lookup_item());
  EXPECT_EQ(cache.open_entry, nullptr);
  write_file(output_on_disk("/tex/a.dds"), content);
  EXPECT_TRUE(cache.store_item(*outputs, "/tex/a.dds"));
  const std::string entry = cache.entry_path.c_str();
  EXPECT_EQ(cache_files(), std::vector<std::string>{entry});
  EXPECT_EQ(read_file(entry_on_disk()), content);

  // Applied over a longer file, which must not keep its tail.
  write_file(output_on_disk("/tex/b.dds"), bytes_of(20000, 2));
  start_key(cache, "one image");
  ASSERT_TRUE(cache.lookup_item());
  EXPECT_STREQ(cache.entry_path.c_str(), entry.c_str());
  EXPECT_TRUE(cache.apply_item(*outputs, "/tex/b.dds"));
  EXPECT_EQ(read_file(output_on_disk("/tex/b.dds")), content);
  EXPECT_EQ(capture.messages,
            (std::vector<captured_message_t>{
                {debug_level, "/tex/a.dds: saved to cache file \"" + entry + "\"."},
                {debug_level, "/tex/b.dds: applied from cache file \"" + entry + "\"."},
            }));

  // Another key misses.
  start_key(cache, "another image");
  EXPECT_FALSE(cache.lookup_item());
  EXPECT_NE(std::string(cache.entry_path.c_str()), entry);
}

TEST_F(HashedCache, StoreOverAFoundEntryWarnsAndReplacesIt) {
  ASSERT_TRUE(store("one image", "/a.dds", "first"));
  write_file(output_on_disk("/a.dds"), "second, longer");
  start_key(cache, "one image");
  ASSERT_TRUE(cache.lookup_item());
  test::message_capture_t capture;
  EXPECT_TRUE(cache.store_item(*outputs, "/a.dds"));
  EXPECT_EQ(cache.open_entry, nullptr);
  EXPECT_EQ(read_file(entry_on_disk()), "second, longer");
  const std::string entry = cache.entry_path.c_str();
  EXPECT_EQ(capture.messages,
            (std::vector<captured_message_t>{
                {warning_level, "/a.dds: Is already in cache and will be overridden."},
                {debug_level, "/a.dds: saved to cache file \"" + entry + "\"."},
            }));
  // The next key closes the entry of a hit.
  start_key(cache, "one image");
  EXPECT_TRUE(cache.lookup_item());
  start_key(cache, "one image");
  EXPECT_EQ(cache.open_entry, nullptr);
}

// Another process that writes the same output may replace the file between
// this process's write and its store: the entry keeps what this process built
// for its key, read from the start, and the output is left alone.
TEST_F(HashedCache, StoreOfWhatWasBuiltIgnoresTheFileAtTheOutputPath) {
  const std::string built_bytes = bytes_of(10000, 3);
  const std::string other_bytes = bytes_of(9000, 4);
  auto_ptr_t<mem_file_t> built;
  ASSERT_TRUE(mem_file_create_over(built, built_bytes.data(), built_bytes.size(), "<built>"));
  built->position = built_bytes.size();  // as a write of the output leaves it
  write_file(output_on_disk("/tex/a.dds"), other_bytes);
  start_key(cache, "one image");
  EXPECT_FALSE(cache.lookup_item());
  const std::string entry = cache.entry_path.c_str();
  test::message_capture_t capture;
  EXPECT_TRUE(cache.store_item(*outputs, "/tex/a.dds", built.get()));
  EXPECT_EQ(cache_files(), std::vector<std::string>{entry});
  EXPECT_EQ(read_file(entry_on_disk()), built_bytes);
  EXPECT_EQ(read_file(output_on_disk("/tex/a.dds")), other_bytes);
  EXPECT_EQ(capture.messages, (std::vector<captured_message_t>{
                                  {debug_level, "/tex/a.dds: saved to cache file \"" + entry + "\"."},
                              }));

  // A temporary file that cannot be made fails the store as a copy does,
  // leaving the entry there before.
  write_file(entry_on_disk() + "." + cache.temporary_suffix.c_str() + "/in_the_way", "x");
  start_key(cache, "one image");
  ASSERT_TRUE(cache.lookup_item());
  capture.messages.clear();
  EXPECT_FALSE(cache.store_item(*outputs, "/tex/a.dds", built.get()));
  ASSERT_GE(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[capture.messages.size() - 2],
            (captured_message_t{error_level, "/tex/a.dds: copy operation failed."}));
  EXPECT_EQ(read_file(entry_on_disk()), built_bytes);
}

// A fault and what a store or an apply does under it.
struct cache_fault_t {
  const char* name;
  bool apply;  // apply a stored entry; else store the output
  // Sets the fault up once the key is looked up; a non-empty result is the
  // reason to skip.
  std::function<std::string(const std::string& entry_on_disk, const std::string& cache_root,
                            test::tmpfs_mount_t& mount)>
      make;
  const char* output;    // the output path stored or applied to
  std::string message;   // the cache's error; "<entry>" stands for the entry's system path
  // The system's reason that follows it; "*" any reason, empty none.
  std::string reason;
};

const std::string stored_bytes = "the converted image";

TEST_F(HashedCache, FailuresLeaveTheOutputAndTheEntriesAsTheyWere) {
  const std::string suffix = cache.temporary_suffix.c_str();
  const cache_fault_t faults[] = {
      {"a read-only cache folder", false,
       [](const std::string&, const std::string& root, test::tmpfs_mount_t& mount) -> std::string {
         if (::geteuid() != 0) {
           std::filesystem::permissions(root, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
           return "";
         }
         return mount.mount(root, MS_RDONLY, "size=1m") ? "" : "cannot mount a read-only tmpfs";
       },
       // The folder that could not be made has told its own reason first.
       "/a.dds", "/a.dds: copy operation failed.", "*"},
      {"a folder where the entry belongs", false,
       [](const std::string& entry, const std::string&, test::tmpfs_mount_t&) -> std::string {
         write_file(entry + "/in_the_way", "x");
         return "";
       },
       "/a.dds", "<entry>: rename operation failed.", "Is a directory"},
      {"a folder where the temporary file belongs", false,
       [suffix](const std::string& entry, const std::string&, test::tmpfs_mount_t&) -> std::string {
         write_file(entry + "." + suffix + "/in_the_way", "x");
         return "";
       },
       "/a.dds", "/a.dds: copy operation failed.", "Is a directory"},
      {"no output to store", false,
       [](const std::string&, const std::string&, test::tmpfs_mount_t&) -> std::string { return ""; }, "/missing.dds",
       "/missing.dds: copy operation failed.", "No such file or directory"},
      {"a file where the output's folder belongs", true,
       [](const std::string&, const std::string&, test::tmpfs_mount_t&) -> std::string { return ""; },
       "/blocked/a.dds", "/blocked/a.dds: failed to open target system location.", ""},
  };
  for (const cache_fault_t& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::filesystem::remove_all(cache_root());
    std::filesystem::create_directories(cache_root());
    std::filesystem::remove_all(folder / "out");
    write_file(output_on_disk("/a.dds"), stored_bytes);
    write_file(output_on_disk("/blocked"), "a file");
    if (fault.apply) {
      ASSERT_TRUE(store(fault.name, "/a.dds", stored_bytes));
    }
    start_key(cache, fault.name);
    ASSERT_EQ(cache.lookup_item(), fault.apply);
    const std::string entry = entry_on_disk();
    test::tmpfs_mount_t mount;
    const std::string skip = fault.make(entry, cache_root(), mount);
    if (!skip.empty()) {
      // As the driver's fault tests do: a fault this machine cannot make is
      // skipped, not failed.
      std::printf("[ SKIPPED  ] %s: %s\n", fault.name, skip.c_str());
      continue;
    }
    const std::vector<std::string> files_before = cache_files();
    test::message_capture_t capture;
    const bool result = fault.apply ? cache.apply_item(*outputs, fault.output) : cache.store_item(*outputs, fault.output);
    EXPECT_FALSE(result);
    std::string message = fault.message;
    if (message.starts_with("<entry>")) message.replace(0, 7, entry);
    // A failed copy may first say why (fs_copy); the cache's own error comes
    // last, followed by the system's reason where the system gave one.
    const size_t reason_lines = fault.reason.empty() ? 0 : 1;
    ASSERT_GT(capture.messages.size(), reason_lines);
    EXPECT_EQ(capture.messages[capture.messages.size() - 1 - reason_lines], (captured_message_t{error_level, message}));
    if (fault.reason == "*") {
      EXPECT_TRUE(capture.messages.back().text.starts_with("[fs] Reason: ")) << capture.messages.back().text;
    } else if (!fault.reason.empty()) {
      EXPECT_EQ(capture.messages.back(), (captured_message_t{error_level, "[fs] Reason: " + fault.reason}));
    }
    for (const captured_message_t& m : capture.messages) EXPECT_EQ(m.level, error_level) << m.text;
    // The conversion's output stays, and the cache holds what it held: no
    // temporary file either.
    EXPECT_EQ(read_file(output_on_disk("/a.dds")), stored_bytes);
    EXPECT_EQ(cache_files(), files_before);
    mount.unmount();
    std::filesystem::permissions(cache_root(), std::filesystem::perms::owner_all);
  }
}

// System paths are at most 255 bytes: a cache root of 150 bytes leaves room
// for "/" and the 69 bytes of an entry path, and for the temporary file's
// "." and 8 digits.
class HashedCacheLongRoot : public HashedCache {
 protected:
  std::string cache_root() const override {
    const std::string start = folder / "c";
    return start + std::string(150 - start.size(), 'c');
  }
};

TEST_F(HashedCacheLongRoot, StoresAndApplies) {
  ASSERT_EQ(cache_root().size(), 150u);
  ASSERT_TRUE(store("one image", "/a.dds", stored_bytes));
  EXPECT_EQ(entry_on_disk().size(), 220u);
  start_key(cache, "one image");
  ASSERT_TRUE(cache.lookup_item());
  EXPECT_TRUE(cache.apply_item(*outputs, "/b.dds"));
  EXPECT_EQ(read_file(output_on_disk("/b.dds")), stored_bytes);
}

std::string fixture_path() {
  return std::string(ZARUN_TEST_HELPERS_DIR) + "/hashed_cache_fixture" + platform::executable_suffix;
}

struct fixture_run_t {
  std::vector<std::string> arguments;
  bool started = false;
  uint32_t exit_code = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

void run_fixture(fixture_run_t& run) {
  child_process_t child;
  child.executable.assign_cstr(fixture_path().c_str());
  for (const std::string& a : run.arguments) string_array_append(child.arguments, a.c_str());
  run.started = child.run();
  if (!run.started) return;
  run.exit_code = child.exit_code;
  run.out = child.stdout_reader->text.c_str();
  run.err = child.stderr_reader->text.c_str();
}

// Processes storing different contents under one key while others apply it:
// whatever a reader gets is one complete content, and nothing but the entry
// is left in the cache.
TEST(HashedCacheProcesses, ConcurrentStoresNeverShowAMixAndLeaveNoTemporaryFile) {
  constexpr int writers = 8;
  constexpr int readers = 4;
  test::temp_folder_t folder;
  const std::string cache_root = folder / "cache";
  const std::string stop_file = folder / "stop";
  std::vector<fixture_run_t> writer_runs(writers);
  std::vector<fixture_run_t> reader_runs(readers);
  for (int w = 0; w < writers; ++w) {
    writer_runs[w].arguments = {"store", cache_root, folder / ("writer" + std::to_string(w)), std::to_string(w), "50"};
  }
  for (int r = 0; r < readers; ++r) {
    reader_runs[r].arguments = {"apply", cache_root, folder / ("reader" + std::to_string(r)), stop_file};
  }
  // As the converter does before it uses the cache, and each process has a
  // folder of its own for its outputs.
  std::filesystem::create_directories(cache_root);
  for (const auto& runs : {writer_runs, reader_runs}) {
    for (const fixture_run_t& run : runs) std::filesystem::create_directories(run.arguments[2]);
  }
  std::vector<std::thread> reader_threads;
  for (fixture_run_t& run : reader_runs) reader_threads.emplace_back(run_fixture, std::ref(run));
  {
    std::vector<std::thread> writer_threads;
    for (fixture_run_t& run : writer_runs) writer_threads.emplace_back(run_fixture, std::ref(run));
    for (std::thread& t : writer_threads) t.join();
  }
  write_file(stop_file, "");
  for (std::thread& t : reader_threads) t.join();

  for (const fixture_run_t& run : writer_runs) {
    SCOPED_TRACE(run.arguments[2]);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.err, "");
  }
  for (const fixture_run_t& run : reader_runs) {
    SCOPED_TRACE(run.arguments[2]);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u) << run.out;
    EXPECT_EQ(run.err, "");
    // The round after the writers ended finds the entry.
    const std::string last = run.out.substr(run.out.rfind("hits "));
    EXPECT_NE(last.rfind("hits 0 ", 0), 0u) << last;
    EXPECT_NE(last.find(" bad 0\n"), std::string::npos) << last;
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cache_root)) {
    if (!entry.is_directory()) files.push_back(entry.path().string().substr(cache_root.size() + 1));
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), 69u) << files[0];
  EXPECT_EQ(files[0].substr(0, 5), files[0].substr(5, 2) + "/" + files[0].substr(7, 1) + "/") << files[0];
}

}  // namespace
}  // namespace zarun
