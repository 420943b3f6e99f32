/*
 * Opens files through the file system's front end and checks what comes back: a file object, a
 * location text, or nothing plus an error message. The fixture supplies a folder on disk, and
 * on_disk turns a name into a path in it. The system device is tried with absolute and relative
 * paths, the unified device only with paths it must fail to open. Failures run under a message
 * capture, so the exact log text is checked along with the empty result.
 */
#include "qvcore/ufs/fs_open.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::read_file;
using test::write_file;

class FsOpen : public test::file_system_test {};

TEST_F(FsOpen, SystemDeviceTakesOperatingSystemPaths) {
  write_file(on_disk("x.txt"), "abc");
  auto_ptr_t<file_t> file = fs_device_open(on_disk("x.txt").c_str(), fs_open_mode_t::read_only, fs_device_type_system);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->device_type, fs_device_type_system);
  EXPECT_EQ(file->get_size(), 3u);
  string_dyn_t location;
  ASSERT_TRUE(file->get_location(location));
  EXPECT_EQ(std::string(location.c_str()), "<SYSFS>" + on_disk("x.txt"));

  // Relative paths are relative to the working folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  write_file(on_disk("data/rel.txt"), "rel");
  auto_ptr_t<file_t> relative = fs_device_open("data/rel.txt", fs_open_mode_t::read_only, fs_device_type_system);
  // The old folder comes back before the ASSERT, which on failure would otherwise leave the whole
  // process in the test folder. The read further down also shows that the relative path is
  // resolved when the file is opened.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(relative);
  char bytes[3];
  ASSERT_TRUE(relative->read(bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "rel");
}

TEST_F(FsOpen, WritesThroughTheSystemDevice) {
  auto_ptr_t<file_t> file =
      fs_file_open(on_disk("made/out.txt").c_str(), fs_open_mode_t::create_truncate, fs_device_type_system);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("out", 3));
  // The file object is dropped first, so the check sees what a closed file left on disk.
  file.reset();
  EXPECT_EQ(read_file(on_disk("made/out.txt")), "out");
}

TEST_F(FsOpen, FailuresAndTheirMessages) {
  write_file(on_disk("exists.txt"), "1");
  const std::string missing = on_disk("missing.txt");
  struct case_t {
    std::string path;
    fs_open_mode_t mode;
    uint32_t type;
    std::string message;  // empty: none
  };
  // The text tells which step failed: types 3 and 0 have no device to ask, while the unified
  // device refuses a path without a leading slash with a message of its own. Atomic mode is logged
  // as unknown, the word fs_open_mode_text gives for it.
  const case_t cases[] = {
      {missing, fs_open_mode_t::read_only, fs_device_type_system,
       "[fs] Failed to open file '" + missing + "' in the read_only mode."},
      {on_disk("exists.txt"), fs_open_mode_t::create_new, fs_device_type_system, ""},
      {on_disk("exists.txt/below"), fs_open_mode_t::atomic, fs_device_type_system,
       "[fs] Failed to open file '" + on_disk("exists.txt/below") + "' in the unknown mode."},
      {"/a.txt", fs_open_mode_t::read_only, 3,
       "[fs] Unable to retrieve device pointer of specified type (3) for '/a.txt'."},
      {"/a.txt", fs_open_mode_t::read_only, fs_device_type_none,
       "[fs] Unable to retrieve device pointer of specified type (0) for '/a.txt'."},
      // Nothing is mounted into the unified root's layers: it finds nothing.
      {"/a.txt", fs_open_mode_t::read_only, fs_device_type_unified,
       "[fs] Failed to open file '/a.txt' in the read_only mode."},
      {"data/x.txt", fs_open_mode_t::read_only, fs_device_type_unified,
       "[fs] fs_device_open() called with invalid path 'data/x.txt' (expected absolute path, starting with "
       "slash)."},
  };
  for (const case_t& c : cases) {
    // A new capture for each row keeps messages of earlier rows out of the count.
    test::message_capture_t capture;
    EXPECT_FALSE(fs_device_open(c.path.c_str(), c.mode, c.type)) << c.path;
    // Among these rows only create_new on an existing file has to fail quietly.
    if (c.message.empty()) {
      EXPECT_TRUE(capture.messages.empty()) << c.path;
    } else {
      ASSERT_EQ(capture.messages.size(), 1u) << c.path;
      EXPECT_EQ(capture.messages[0].level, msg_level_error);
      EXPECT_EQ(capture.messages[0].text, c.message);
    }
  }
}

TEST_F(FsOpen, PathLocations) {
  write_file(on_disk("here.txt"), "1");
  EXPECT_EQ(std::string(fs_path_location(on_disk("here.txt").c_str(), fs_device_type_system).c_str()),
            "<SYSFS>" + on_disk("here.txt"));
  test::message_capture_t capture;
  const std::string missing = on_disk("gone.txt");
  // Finding the location opens the path in the read_only mode, so a missing file also logs the
  // usual open error.
  EXPECT_EQ(std::string(fs_path_location(missing.c_str(), fs_device_type_system).c_str()), "<MISSING><SYSFS>" + missing);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "[fs] Failed to open file '" + missing + "' in the read_only mode.");
  // Both marks appear together: type 9 has no word of its own, hence BADFS, and nothing can be
  // opened there, hence MISSING.
  EXPECT_STREQ(fs_path_location("/x", 9).c_str(), "<MISSING><BADFS>/x");
  EXPECT_STREQ(fs_file_location(nullptr).c_str(), "<NULL>");
}

TEST(FsTypes, WordsAndModeTexts) {
  // Type 0 is the none type and has its own word; 3 is the first number past the known types and
  // gives BADFS.
  EXPECT_STREQ(fs_device_type_word(0), "UNKNOWNFS");
  EXPECT_STREQ(fs_device_type_word(1), "UFS");
  EXPECT_STREQ(fs_device_type_word(2), "SYSFS");
  EXPECT_STREQ(fs_device_type_word(3), "BADFS");
  EXPECT_STREQ(fs_open_mode_text(fs_open_mode_t::read_only), "read_only");
  EXPECT_STREQ(fs_open_mode_text(fs_open_mode_t::create_new), "create_new");
  EXPECT_STREQ(fs_open_mode_text(fs_open_mode_t::create_truncate), "create_truncate");
  EXPECT_STREQ(fs_open_mode_text(fs_open_mode_t::create_or_read_write), "create_or_read_write");
  // Atomic is a real mode, yet it gets the same word as the made-up value 77, so the text cannot
  // tell them apart.
  EXPECT_STREQ(fs_open_mode_text(fs_open_mode_t::atomic), "unknown");
  EXPECT_STREQ(fs_open_mode_text(static_cast<fs_open_mode_t>(77)), "unknown");
}

}  // namespace
}  // namespace zarun
