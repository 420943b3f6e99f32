/*
 * Checks the memory cache behind read-only opens of text unit files: which paths enter it, how
 * reads behave and what drops an entry. A cached open returns a cache_file_t that refers to a
 * shared entry, while other opens return another file type. Being listed and being alive are
 * separate matters: a drop takes the entry off the list, which io_cache_count() reports, but open
 * files keep it alive, which io_cache_live_entries() reports. The tests change files on disk with
 * write_file, which leaves the cache as it was.
 */
#include "qvcore/ufs/fs_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "qvcore/ufs/cache_file.h"
#include "qvcore/ufs/fs_mount_tracker.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/ufs_device.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::read_file;
using test::write_file;

class FsCache : public test::file_system_test {
 protected:
  void TearDown() override {
    // The test body's files are closed by now, so the live entries must be exactly the listed
    // ones. This has to come before the base TearDown, after which none may be left.
    EXPECT_EQ(io_cache_live_entries(), io_cache_count()) << "an entry outlived its files";
    file_system_test::TearDown();
    EXPECT_EQ(io_cache_live_entries(), 0u);
  }

  auto_ptr_t<file_t> open(const std::string& path, fs_open_mode_t mode = fs_open_mode_t::read_only,
                          uint32_t type = fs_device_type_system) {
    return fs_file_open(path.c_str(), mode, type);
  }
  static std::string read_all(file_t& file) {
    // Reads get_size() bytes from the current position, so the file must still be at its start.
    std::string bytes(file.get_size(), '\0');
    EXPECT_TRUE(file.read(bytes.data(), bytes.size()));
    return bytes;
  }
  // Null for a file that did not come from the cache, and also for a failed open, so tests check
  // the file itself where the two must be told apart.
  static cache_file_t* cached(const auto_ptr_t<file_t>& file) { return dynamic_cast<cache_file_t*>(file.get()); }
};

TEST_F(FsCache, TextUnitFilesAreServedFromMemoryUntilAWriteOpenDropsThem) {
  const std::string path = on_disk("unit.ukv");
  write_file(path, "first");
  auto_ptr_t<file_t> file = open(path);
  ASSERT_NE(cached(file), nullptr);
  EXPECT_EQ(file->device_type, fs_device_type_system);
  EXPECT_EQ(read_all(*file), "first");
  file.reset();
  // Closing the last file does not remove the entry; the cache keeps it for the next open.
  EXPECT_EQ(io_cache_count(), 1u);

  // Changed behind the engine's back: the cache still has the old bytes.
  write_file(path, "changed outside");
  file = open(path);
  ASSERT_NE(cached(file), nullptr);
  EXPECT_EQ(read_all(*file), "first");
  file.reset();

  // A write open through fs_file_open drops the entry first.
  auto_ptr_t<file_t> writer = open(path, fs_open_mode_t::create_or_read_write);
  ASSERT_TRUE(writer);
  EXPECT_EQ(cached(writer), nullptr);
  EXPECT_EQ(io_cache_count(), 0u);
  // This open mode leaves the contents alone, so the next read-only open loads what was written
  // outside.
  writer.reset();
  file = open(path);
  ASSERT_NE(cached(file), nullptr);
  EXPECT_EQ(read_all(*file), "changed outside");
}

// The extension is compared in exact case and as a whole: "a.UKV" and "a.ukvx" stay out, as does
// "ukv", which has no dot. The files are closed within the loop, and the two cached ones remain
// listed.
TEST_F(FsCache, OnlyExactTextUnitExtensionsAreCached) {
  struct case_t {
    const char* name;
    bool cached;
  };
  const case_t cases[] = {
      {"a.ukv", true}, {"a.uki", true}, {"a.UKV", false}, {"a.Uki", false},
      {"a.txt", false}, {"a.ukvx", false}, {"ukv", false},
  };
  for (const case_t& c : cases) {
    write_file(on_disk(c.name), "bytes");
    auto_ptr_t<file_t> file = open(on_disk(c.name));
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(cached(file) != nullptr, c.cached) << c.name;
    EXPECT_EQ(read_all(*file), "bytes");
  }
  EXPECT_EQ(io_cache_count(), 2u);
}

TEST_F(FsCache, OneEntryServesEveryOpenWithOneReferenceEach) {
  write_file(on_disk("u.ukv"), "0123456789");
  auto_ptr_t<file_t> a = open(on_disk("u.ukv"));
  auto_ptr_t<file_t> b = open(on_disk("u.ukv"));
  ASSERT_NE(cached(a), nullptr);
  ASSERT_NE(cached(b), nullptr);
  EXPECT_EQ(cached(a)->entry, cached(b)->entry);
  // Two open files make two references. The cache's own listing is not counted, as the drop to 1
  // after closing `b` shows.
  EXPECT_EQ(cached(a)->entry->references.load(), 2u);
  EXPECT_EQ(io_cache_live_entries(), 1u);

  fs_stat_t record;
  // Set to a non-zero value so that the 0 below proves stat() wrote the field.
  record.mtime = 5;
  ASSERT_TRUE(b->stat(&record));
  EXPECT_EQ(record.type, fs_dir_entry_file);
  EXPECT_EQ(record.size, 10u);
  EXPECT_EQ(record.stored_size, 10u);
  EXPECT_EQ(record.mtime, 0u);
  EXPECT_EQ(record.device, nullptr);

  b->position = 4;
  char bytes[3];
  ASSERT_TRUE(b->read(bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "456");
  // Resizing is refused with a plain false, whereas a write to a cached file is fatal.
  EXPECT_FALSE(b->set_size(0));
  b.reset();
  EXPECT_EQ(cached(a)->entry->references.load(), 1u);
}

TEST_F(FsCache, ADroppedEntryStaysReadableForItsOpenFiles) {
  write_file(on_disk("u.ukv"), "old");
  auto_ptr_t<file_t> reader = open(on_disk("u.ukv"));
  ASSERT_NE(cached(reader), nullptr);
  {
    auto_ptr_t<file_t> writer = open(on_disk("u.ukv"), fs_open_mode_t::create_truncate);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("new", 3));
  }
  // The write open took the entry off the list, but `reader` still holds it. Hence nothing is
  // listed, one entry is alive and the old bytes can still be read.
  EXPECT_EQ(io_cache_count(), 0u);
  EXPECT_EQ(io_cache_live_entries(), 1u);
  EXPECT_EQ(read_all(*reader), "old");
  reader.reset();
  EXPECT_EQ(io_cache_live_entries(), 0u);

  // Clearing the cache under an open file is the same.
  reader = open(on_disk("u.ukv"));
  // The reopened file has loaded "new" into a fresh entry, which must outlive the clearing in the
  // same way.
  io_cache_clear();
  EXPECT_EQ(io_cache_count(), 0u);
  EXPECT_EQ(read_all(*reader), "new");
}

TEST_F(FsCache, ReadsOutsideTheCachedBytesFailWithoutWrappingAround) {
  write_file(on_disk("u.ukv"), "0123456789");
  auto_ptr_t<file_t> file = open(on_disk("u.ukv"));
  ASSERT_NE(cached(file), nullptr);
  char bytes[16] = {};
  struct case_t {
    uint64_t size;
    uint64_t offset;
    bool ok;
  };
  // The file has 10 bytes: 2 at 8 ends exactly at 10 and passes, 4 at 8 would end at 12 and fails,
  // and 1 at 10 starts at the end and fails.
  const case_t cases[] = {
      {10, 0, true},
      {2, 8, true},
      {1, 10, false},
      {4, 8, false},
      {11, 0, false},
      // offset + size wraps to 2, which a sum-based check would let through.
      {4, ~uint64_t(0) - 1, false},
      {1, ~uint64_t(0), false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(file->read_block(bytes, c.size, c.offset), c.ok) << c.size << " at " << c.offset;
  }
  file->position = 8;
  // 8 + 3 is 11, one byte too many. A failed read must not move the position or return the two
  // bytes that are there.
  EXPECT_FALSE(file->read(bytes, 3));
  EXPECT_EQ(file->position, 8u);
}

// Cuts the file to nothing just as its background read is issued, so that
// the load transfers fewer bytes than the file had.
std::string g_truncated_path;
// A free function has no captures, so the path comes from the global, which must be set before the
// probe is installed.
void truncate_on_issue(const void*, uint64_t, uint64_t, uint32_t) { std::filesystem::resize_file(g_truncated_path, 0); }

// Clears the probe on destruction, so a test that leaves early through an ASSERT does not have
// later tests' files truncated.
struct issue_probe_t {
  explicit issue_probe_t(decltype(sysfs_backend_issue_probe) probe) { sysfs_backend_issue_probe = probe; }
  ~issue_probe_t() { sysfs_backend_issue_probe = nullptr; }
};

TEST_F(FsCache, AFailedLoadFailsTheReadAndLeavesTheCache) {
  g_truncated_path = on_disk("u.ukv");
  write_file(g_truncated_path, "0123456789");
  // Held by pointer so that it can be removed in mid-test. Left in place, it would also cut the
  // file that is written again further down.
  auto probe = std::make_unique<issue_probe_t>(&truncate_on_issue);
  auto_ptr_t<file_t> first = open(g_truncated_path);
  auto_ptr_t<file_t> second = open(g_truncated_path);
  ASSERT_NE(cached(first), nullptr);
  ASSERT_NE(cached(second), nullptr);
  ASSERT_EQ(cached(first)->entry, cached(second)->entry);
  // Still 10 although the file is being cut to 0: the size was taken before the read was issued.
  EXPECT_EQ(first->get_size(), 10u);
  char bytes[10];
  EXPECT_FALSE(first->read(bytes, 10));
  // The load has been waited for: the probe has done its work.
  probe.reset();
  // The failed load takes its entry off the list, otherwise later opens would keep getting the
  // broken entry.
  EXPECT_EQ(io_cache_count(), 0u);
  // Every file over the failed entry fails alike.
  EXPECT_FALSE(second->read_block(bytes, 1, 0));
  first.reset();
  second.reset();

  // The next open loads the file as it is now.
  write_file(g_truncated_path, "again");
  // Both files over the failed entry are closed and it is no longer listed, so this open starts a
  // new load.
  auto_ptr_t<file_t> file = open(g_truncated_path);
  ASSERT_NE(cached(file), nullptr);
  EXPECT_EQ(read_all(*file), "again");
}

TEST_F(FsCache, PathsTooLongForAKeyAreNotCached) {
  // Two paths of the same first 255 characters ("." segments are dropped
  // before the system sees them) naming two different files.
  std::string prefix = on_disk("");
  while (prefix.size() < 260) prefix += "./";
  write_file(on_disk("a.ukv"), "file a");
  write_file(on_disk("b.ukv"), "file b");
  // A key cut at 255 characters would be the same for both paths, and the second open would return
  // "file a".
  for (const char* name : {"a.ukv", "b.ukv"}) {
    auto_ptr_t<file_t> file = open(prefix + name);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(cached(file), nullptr);
    EXPECT_EQ(read_all(*file), std::string("file ") + name[0]);
  }
  EXPECT_EQ(io_cache_count(), 0u);
  // Dropping such a path touches nothing.
  auto_ptr_t<file_t> short_one = open(on_disk("a.ukv"));
  // The long path names the same file as `short_one`, but it has no key of its own. The drop must
  // leave the existing entry alone.
  io_cache_drop((prefix + "a.ukv").c_str(), fs_device_type_system);
  EXPECT_EQ(io_cache_count(), 1u);
}

TEST_F(FsCache, MissingFilesAreReportedByTheLoadAndByTheUncachedOpen) {
  const std::string missing = on_disk("gone.ukv");
  test::message_capture_t capture;
  EXPECT_FALSE(open(missing));
  const std::string text = "[fs] Failed to open file '" + missing + "' in the read_only mode.";
  // The cache tries to load the file first and fails, then the ordinary open fails in the same
  // way. Each reports it, so the same text comes twice.
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, text);
  EXPECT_EQ(capture.messages[1].text, text);
  EXPECT_EQ(io_cache_count(), 0u);
}

TEST_F(FsCache, LocationsAndPathsOfCachedFiles) {
  write_file(on_disk("u.ukv"), "x");
  auto_ptr_t<file_t> file = open(on_disk("u.ukv"));
  ASSERT_NE(cached(file), nullptr);
  string_dyn_t text;
  ASSERT_TRUE(file->get_location(text));
  EXPECT_EQ(std::string(text.c_str()), "<SYSFS>" + on_disk("u.ukv"));
  ASSERT_TRUE(file->get_system_path(text));
  EXPECT_EQ(std::string(text.c_str()), on_disk("u.ukv"));
  // The file was opened through the system device, so it has no path in the unified root.
  EXPECT_FALSE(file->get_ufs_path(text));

  std::filesystem::remove(on_disk("u.ukv"));
  test::message_capture_t capture;
  // The cached bytes outlive the file, but the location is checked against the disk at the time of
  // the call.
  ASSERT_TRUE(file->get_location(text));
  EXPECT_EQ(std::string(text.c_str()), "<MISSING><SYSFS>" + on_disk("u.ukv"));
}

TEST_F(FsCache, WritingToACachedFileIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write_file(on_disk("u.ukv"), "x");
  auto_ptr_t<file_t> file = open(on_disk("u.ukv"));
  ASSERT_NE(cached(file), nullptr);
  // The child process runs the test from its start, so it creates and opens its own file before
  // the fatal write.
  EXPECT_DEATH(file->write("y", 1), "cached files do not support write operation\\.");
}

// The same file through the unified root (a rootless system device mounted
// into layer 0) and through the system device.
TEST_F(FsCache, EntriesAreKeyedByDeviceTypeAndFollowMounts) {
  sysfs_device_t rootless("");
  auto& layer0 = static_cast<ufs_device_t&>(*fs_device_table[0]);
  layer0.mount(&rootless, 0);
  const std::string path = on_disk("u.ukv");
  write_file(path, "same bytes");

  auto_ptr_t<file_t> unified = open(path, fs_open_mode_t::read_only, fs_device_type_unified);
  auto_ptr_t<file_t> system = open(path, fs_open_mode_t::read_only, fs_device_type_system);
  ASSERT_NE(cached(unified), nullptr);
  ASSERT_NE(cached(system), nullptr);
  // Path and bytes are the same, but the device type is part of the key, so there are two entries.
  EXPECT_NE(cached(unified)->entry, cached(system)->entry);
  EXPECT_EQ(io_cache_count(), 2u);
  EXPECT_EQ(unified->device_type, fs_device_type_unified);
  // The id is that of the device the file was really read through, not of the unified root.
  // Unmounting uses it to find the entries to drop.
  EXPECT_EQ(unified->get_device_id(), rootless.device_id);
  string_dyn_t text;
  ASSERT_TRUE(unified->get_ufs_path(text));
  EXPECT_EQ(std::string(text.c_str()), path);
  unified.reset();
  system.reset();

  // Unmounting drops exactly what was read through the unmounted device.
  layer0.unmount(&rootless);
  EXPECT_EQ(io_cache_count(), 1u);
  system = open(path);
  EXPECT_NE(cached(system), nullptr);
  // The count stays at 1 because this open finds the system entry that survived the unmount.
  EXPECT_EQ(io_cache_count(), 1u);
  system.reset();

  // Any mount empties the cache.
  layer0.mount(&rootless, 0);
  EXPECT_EQ(io_cache_count(), 0u);
  // `rootless` lives in this function, so it has to leave the layer before it is destroyed.
  layer0.unmount(&rootless);
}

TEST_F(FsCache, UnmountEventsDropOnlyUnifiedEntriesOfTheirIds) {
  sysfs_device_t first("");
  sysfs_device_t second("");
  auto& layer0 = static_cast<ufs_device_t&>(*fs_device_table[0]);
  auto& layer1 = static_cast<ufs_device_t&>(*fs_device_table[1]);
  write_file(on_disk("one.ukv"), "1");
  layer0.mount(&first, 0);
  layer1.mount(&second, 0);
  // Layer 0 comes first, so the unified open goes through `first`.
  EXPECT_TRUE(open(on_disk("one.ukv"), fs_open_mode_t::read_only, fs_device_type_unified));
  // Both opened files are temporaries and close at once; what is counted below are the entries
  // they leave behind.
  EXPECT_TRUE(open(on_disk("one.ukv")));
  ASSERT_EQ(io_cache_count(), 2u);

  array_local_t<uint16_t, 1> ids;
  ids.append(second.device_id);
  // The event goes straight to the cache while both devices stay mounted, so the effect of the ids
  // is seen apart from a real unmount.
  io_cache_on_mount_event(ufs_event_unmounted, ids);
  EXPECT_EQ(io_cache_count(), 2u);  // read through `first`
  io_cache_on_mount_event(ufs_event_before_unmount, ids);
  EXPECT_EQ(io_cache_count(), 2u);
  // The list now holds the id of `first` alone, the device that the unified entry was read
  // through.
  ids.clear();
  ids.append(first.device_id);
  io_cache_on_mount_event(ufs_event_unmounted, ids);
  EXPECT_EQ(io_cache_count(), 1u);  // the system device's entry stays

  // The events above did not unmount anything, so both devices must still be taken out before they
  // go out of scope.
  layer1.unmount(&second);
  layer0.unmount(&first);
}

}  // namespace
}  // namespace zarun
