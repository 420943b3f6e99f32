// The in-memory device of the tests behaves as the system device does where
// tests of the logic above the file system rely on it.
#include "support/memory_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::memory_device_t;

// Each case goes from the open mode to the bytes left behind. Writing XY over "old text" gives
// "XYd text" when the mode keeps the contents, and just "XY" when the mode cuts or creates the
// file.
TEST(MemoryDevice, OpenModesReadWriteAndCreate) {
  struct case_t {
    fs_open_mode_t mode;
    bool existing;
    bool opens;
    std::string after_write;  // the file's bytes after writing "XY" at 0
  } cases[] = {
      {fs_open_mode_t::read_only, false, false, ""},
      {fs_open_mode_t::create_new, false, true, "XY"},
      {fs_open_mode_t::create_new, true, false, "old text"},
      {fs_open_mode_t::create_truncate, true, true, "XY"},
      {fs_open_mode_t::create_or_read_write, true, true, "XYd text"},
      {fs_open_mode_t::create_or_read_write, false, true, "XY"},
  };
  for (const case_t& c : cases) {
    memory_device_t device;
    if (c.existing) device.add_file("/d/f.txt", "old text", 7);
    auto_ptr_t<file_t> file = device.open("/d/f.txt", c.mode);
    EXPECT_EQ(file.get() != nullptr, c.opens) << static_cast<int>(c.mode) << " " << c.existing;
    if (file) {
      EXPECT_TRUE(file->write("XY", 2));
    }
    // The file is let go before its bytes are looked up. The lookup uses a backslash and no
    // leading slash, so it also shows that both spellings reach the same file.
    file = nullptr;
    const std::string* bytes = device.file("d\\f.txt");
    EXPECT_EQ(bytes != nullptr ? *bytes : std::string(), c.after_write) << static_cast<int>(c.mode);
  }
}

TEST(MemoryDevice, ListingsStatsAndRemoval) {
  memory_device_t device("/root");
  device.add_file("/b/z.txt", "zz", 30);
  device.add_file("/b/a.txt", "a", 20);
  device.add_folder("/b/sub");
  device.add_file("/b/sub/deep.txt", "");
  using entry_t = std::pair<std::string, uint32_t>;
  EXPECT_EQ(test::entries(*device.list("/b/")),
            (std::vector<entry_t>{{"a.txt", fs_dir_entry_file}, {"sub", fs_dir_entry_directory},
                                  {"z.txt", fs_dir_entry_file}}));
  // An empty path lists the top of the device, where the files deeper down show up only as the
  // folder b.
  EXPECT_EQ(test::entries(*device.list("")), (std::vector<entry_t>{{"b", fs_dir_entry_directory}}));
  EXPECT_FALSE(device.list("/b/a.txt"));
  EXPECT_FALSE(device.list("/missing"));

  fs_stat_t record;
  ASSERT_TRUE(device.stat("b/z.txt", &record));
  EXPECT_EQ(record.type, fs_dir_entry_file);
  EXPECT_EQ(record.size, 2u);
  EXPECT_EQ(record.mtime, 30u);
  EXPECT_TRUE(device.is_directory("/b/sub"));
  EXPECT_FALSE(device.stat("/b/nothing", &record));

  EXPECT_TRUE(device.remove("/b/a.txt"));
  EXPECT_FALSE(device.remove("/b/a.txt"));
  EXPECT_FALSE(device.remove("/b/sub"));
  EXPECT_FALSE(device.create_directory("/b/z.txt"));
  EXPECT_TRUE(device.create_directory("/b/new"));
  // The path is noted even when the call refuses, as it does for z.txt, which is a file.
  EXPECT_EQ(device.created, (std::vector<std::string>{"/b/z.txt", "/b/new"}));
  // stat and is_directory log the path as the caller spelled it, found or not. The listings and
  // removals above add nothing here.
  EXPECT_EQ(device.paths, (std::vector<std::string>{"b/z.txt", "/b/sub", "/b/nothing"}));
}

}  // namespace
}  // namespace zarun
