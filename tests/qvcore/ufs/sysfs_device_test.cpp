/*
 * Drives a device rooted in a fixture folder and checks its results mostly against the disk
 * itself, read with helpers that do not go through the device. A typical test lays out files, acts
 * through the device or a file opened from it, closes the file and then compares bytes and names.
 * Where links matter, further devices are built over subfolders, so that the root itself may be
 * reached through a link. Refusals are checked twice over: by the result of the call and by the
 * captured messages. The atomic tests follow a buffer file that lies beside its target from the
 * open until a commit renames it or a cancel removes it.
 */
#include "qvcore/ufs/sysfs_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvcore/ufs/sysfs_atomic_file.h"
#include "qvcore/ufs/sysfs_file.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::entries;
using test::exists;
using test::read_file;
using test::write_file;

// Adds two views of the disk to the shared fixture, which supplies the device, the folder behind
// it and on_disk. Both read the file system directly, so they also show names that a device
// listing leaves out.
class SysfsDevice : public test::file_system_test {
 protected:
  // The names in the device folder `folder` (relative to the root; "" for it).
  std::vector<std::string> names_in(const std::string& folder) const {
    std::vector<std::string> names;
    // The iterator skips only "." and "..", so hidden names are included. It throws when the
    // folder does not exist, which ends the test.
    for (const auto& entry : std::filesystem::directory_iterator(on_disk(folder)))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets the tests compare with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The buffer files of atomic opens in `folder`.
  std::vector<std::string> buffers_in(const std::string& folder) const {
    std::vector<std::string> buffers;
    // A buffer is told by the start of its name alone, so a test must not create such a name
    // itself. The result keeps the sorted order of names_in.
    for (const std::string& name : names_in(folder))
      if (name.starts_with(".atomic-")) buffers.push_back(name);
    return buffers;
  }
};

// The rows run in order over one disk and build on each other: existing.txt holds "old" until the
// create_truncate row empties it, which is why the last row expects "". Moving a row changes what
// the later ones must expect.
TEST_F(SysfsDevice, OpenModes) {
  write_file(on_disk("existing.txt"), "old");
  struct case_t {
    const char* path;
    fs_open_mode_t mode;
    bool opens;
    const char* contents_after;  // null: the file does not exist afterwards
  };
  const case_t cases[] = {
      {"missing.txt", fs_open_mode_t::read_only, false, nullptr},
      {"existing.txt", fs_open_mode_t::read_only, true, "old"},
      {"existing.txt", fs_open_mode_t::create_new, false, "old"},
      {"deep/er/new.txt", fs_open_mode_t::create_new, true, ""},
      {"existing.txt", fs_open_mode_t::create_or_read_write, true, "old"},
      {"made/by/rw.txt", fs_open_mode_t::create_or_read_write, true, ""},
      {"existing.txt", fs_open_mode_t::create_truncate, true, ""},
      {"missing/folder.txt", fs_open_mode_t::read_only, false, nullptr},
      {"existing.txt", static_cast<fs_open_mode_t>(9), false, ""},
  };
  for (const case_t& c : cases) {
    // The path is passed on as written, and the opened file must hand back the same text, without
    // the root in front.
    auto_ptr_t<file_t> file = device->open(c.path, c.mode);
    EXPECT_EQ(static_cast<bool>(file), c.opens) << c.path << " " << fs_open_mode_text(c.mode);
    if (file) {
      EXPECT_STREQ(file->path.c_str(), c.path);
      EXPECT_EQ(file->device_type, fs_device_type_system);
      EXPECT_EQ(file->position, 0u);
    }
    // The file is closed before the disk is looked at, so nothing still held by the open file can
    // blur the comparison.
    file.reset();
    // A read-only open of a missing name must fail without making it. Rows that fail on a file
    // that exists take the other branch, which shows that the refusal left its bytes alone.
    if (c.contents_after == nullptr) {
      EXPECT_FALSE(exists(on_disk(c.path))) << c.path;
    } else {
      EXPECT_EQ(read_file(on_disk(c.path)), c.contents_after) << c.path << " " << fs_open_mode_text(c.mode);
    }
  }
}

// Each path is tried with modes that read, read and write, and create, since a check made for one
// mode alone would let the others through.
TEST_F(SysfsDevice, AnythingButARegularFileFailsToOpen) {
  std::filesystem::create_directory(on_disk("folder"));
  // A plain blocking open of a pipe for reading waits until a writer comes. A device that did so
  // would hang this test rather than fail it.
  ASSERT_EQ(::mkfifo(on_disk("pipe").c_str(), 0600), 0);
  for (const char* path : {"folder", "pipe"}) {
    for (fs_open_mode_t mode : {fs_open_mode_t::read_only, fs_open_mode_t::create_or_read_write,
                                fs_open_mode_t::create_new}) {
      EXPECT_FALSE(device->open(path, mode)) << path << " " << fs_open_mode_text(mode);
    }
  }
  // The refusals must also leave both in place: neither may be replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_directory(on_disk("folder")));
  EXPECT_TRUE(std::filesystem::is_fifo(on_disk("pipe")));
}

// One file object goes through writing, reading back and cutting. The sizes follow from the
// writes: 6 bytes of "hello " and 7 of "world 7" make 13.
TEST_F(SysfsDevice, WriteReadBackAndSize) {
  auto_ptr_t<file_t> file = device->open("out/data.txt", fs_open_mode_t::create_truncate);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("hello ", 6));
  ASSERT_TRUE(file->printf("%s %d", "world", 7));
  EXPECT_EQ(file->get_size(), 13u);
  // Reads and writes share one position, which the writes have moved to the end, so it must go
  // back before anything can be read.
  file->position = 0;
  char back[13];
  ASSERT_TRUE(file->read(back, 13));
  // The array has room for the 13 bytes and no terminator, so the string has to be built with its
  // length.
  EXPECT_EQ(std::string(back, 13), "hello world 7");
  EXPECT_FALSE(file->read(back, 1));  // at the end
  // Cutting to 5 keeps the first five bytes, the "hello" that the disk shows after the close.
  ASSERT_TRUE(file->set_size(5));
  EXPECT_EQ(file->get_size(), 5u);
  fs_stat_t record;
  ASSERT_TRUE(file->stat(&record));
  EXPECT_EQ(record.type, fs_dir_entry_file);
  file.reset();
  EXPECT_EQ(read_file(on_disk("out/data.txt")), "hello");
}

// Two kinds of failure are told apart by their messages: a request that starts inside the file but
// asks for too much, and one that starts beyond its end.
TEST_F(SysfsDevice, ReadPastTheEndOfARealFile) {
  test::message_capture_t capture;
  write_file(on_disk("f.bin"), std::string(100, 'x'));
  auto_ptr_t<file_t> file = device->open("f.bin", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  char out[20];
  // At 90 of 100 bytes there are 10 left and 20 are asked for. The read fails as a whole: it gives
  // no short count, and the position stays at 90.
  file->position = 90;
  EXPECT_FALSE(file->read(out, 20));
  EXPECT_EQ(file->position, 90u);
  // Beyond the end the refill itself fails, every time.
  file->position = 150;
  EXPECT_FALSE(file->read(out, 10));
  EXPECT_FALSE(file->read(out, 10));
  // The empty window shows that a failed refill leaves nothing behind that a later read could take
  // for file contents.
  EXPECT_EQ(file->window_size, 0u);
  const std::string location = "<SYSFS>" + folder.path() + "f.bin";
  // One message comes from the read at 90 and one from each of the two at 150. The second read at
  // 150 reports again, so the failure is not remembered silently.
  ASSERT_EQ(capture.messages.size(), 3u);
  EXPECT_EQ(capture.messages[0].text, "[fs] cached read - read request too big (" + location + ")");
  EXPECT_EQ(capture.messages[1].text, "[fs] cached read - buffer update failed (" + location + ")");
}

TEST_F(SysfsDevice, StatNamesTheDevice) {
  write_file(on_disk("a/b.txt"), "123");
  fs_stat_t record;
  // The record names the device that answered, which matters once several devices are stacked and
  // the path alone does not tell.
  ASSERT_TRUE(device->stat("a/b.txt", &record));
  EXPECT_EQ(record.device, device);
  EXPECT_EQ(record.size, 3u);
  // A leading slash makes no difference: "/a/b.txt" and "a/b.txt" name the same file, and both ""
  // and "/" name the root.
  EXPECT_TRUE(device->is_file("/a/b.txt"));
  EXPECT_TRUE(device->is_directory("a"));
  EXPECT_TRUE(device->is_directory(""));
  EXPECT_TRUE(device->is_directory("/"));
  // A null record is allowed when just the answer is wanted.
  EXPECT_FALSE(device->stat("a/missing", nullptr));
}

TEST_F(SysfsDevice, CreateDirectoryCreatesEveryMissingFolder) {
  // The empty path is the root, which exists already, so there is nothing to create and the call
  // succeeds.
  EXPECT_TRUE(device->create_directory(""));
  EXPECT_TRUE(device->create_directory("a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(on_disk("a/b/c")));
  // A folder that is already there counts as success, so callers need not test for it first.
  EXPECT_TRUE(device->create_directory("a/b/c"));
  // The literal is /x\y. The backslash separates names as a slash does, so this makes y inside x
  // and not one folder with a backslash in its name.
  EXPECT_TRUE(device->create_directory("/x\\y"));
  EXPECT_TRUE(std::filesystem::is_directory(on_disk("x/y")));
  // No folder for a segment that ".." takes back.
  EXPECT_TRUE(device->create_directory("never/../kept"));
  EXPECT_FALSE(exists(on_disk("never")));
  EXPECT_TRUE(std::filesystem::is_directory(on_disk("kept")));
  // A regular file in the way makes the call fail both as the last name and as a folder on the way
  // to it.
  write_file(on_disk("file"), "");
  EXPECT_FALSE(device->create_directory("file"));
  EXPECT_FALSE(device->create_directory("file/sub"));
  EXPECT_TRUE(device->remove_directory("a/b/c"));
  EXPECT_FALSE(exists(on_disk("a/b/c")));
}

// These refusals are about the text of the path: its dots alone lead out of the root, with no link
// involved.
TEST_F(SysfsDevice, PathsThatLeaveTheRootAreRefused) {
  test::message_capture_t capture;
  // The outside file is a sibling whose name starts with the root's own name. For a root /r it is
  // /r-outside, which a comparison of leading characters without the separator would take for a
  // path inside /r.
  const std::string outside_name = std::filesystem::path(folder.path()).filename().string() + "-outside";
  const std::string outside = folder.path() + "-outside";
  const std::string escape = "../" + outside_name;
  write_file(outside, "secret");
  EXPECT_FALSE(device->open(escape.c_str(), fs_open_mode_t::read_only));
  // The first ".." takes back "a" and the second one leaves the root, so counting from the start
  // of the path matters, not just looking at its first segment. The truncating mode would empty
  // the outside file if it got through.
  EXPECT_FALSE(device->open(("a/../../" + outside_name).c_str(), fs_open_mode_t::create_truncate));
  EXPECT_FALSE(device->stat(escape.c_str(), nullptr));
  EXPECT_FALSE(device->remove(escape.c_str()));
  EXPECT_FALSE(device->create_directory("../escaped"));
  EXPECT_FALSE(device->copy(escape.c_str(), "copied", true));
  EXPECT_FALSE(device->move("..\\x", "y", true));
  EXPECT_FALSE(device->list(".."));
  EXPECT_EQ(read_file(outside), "secret");
  EXPECT_FALSE(exists(on_disk("copied")));
  // The file lies beside the fixture's folder and not in it, so the test removes it itself, after
  // its contents have been compared.
  std::filesystem::remove(outside);
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(capture.messages.empty());
  for (const auto& m : capture.messages) {
    EXPECT_EQ(m.level, msg_level_error);
    EXPECT_NE(m.text.find("leads outside the device root"), std::string::npos) << m.text;
  }
  // Dots that stay inside are fine.
  write_file(on_disk("in.txt"), "in");
  // The folder "sub" does not exist here. The system would fail on the missing name, so the open
  // succeeds only because ".." is resolved in the text before the path reaches it.
  EXPECT_TRUE(device->open("sub/../in.txt", fs_open_mode_t::read_only));
}

// The limit applies to the whole system path, root and separator included, and not to the part
// that the caller passes.
TEST_F(SysfsDevice, SystemPathsOfMoreThan255BytesFail) {
  const std::string root = folder.path() + "/";
  // With a root of 20 bytes, for example, the name gets 235 and the path is exactly 255. The root
  // must be shorter than the limit, or the unsigned subtraction would wrap.
  const std::string fits(255 - root.size(), 'n');
  write_file(root + fits, "x");
  EXPECT_TRUE(device->is_file(fits.c_str()));
  // One more byte makes 256, the first length that has to fail.
  const std::string longer = fits + "n";
  EXPECT_FALSE(device->open(longer.c_str(), fs_open_mode_t::create_truncate));
  EXPECT_FALSE(device->open(longer.c_str(), fs_open_mode_t::atomic));
  EXPECT_FALSE(device->stat(longer.c_str(), nullptr));
  EXPECT_FALSE(device->create_directory(longer.c_str()));
  // Not cut to a name that exists.
  EXPECT_FALSE(device->remove((fits + "zzz").c_str()));
  EXPECT_TRUE(exists(root + fits));
}

TEST_F(SysfsDevice, CopyCreatesParentFoldersAndMoveDoesNot) {
  write_file(on_disk("src.txt"), "payload");
  // The copy makes "new" and "new/dir" on its way. The move into "new" further down relies on the
  // folder left by this call.
  EXPECT_TRUE(device->copy("src.txt", "new/dir/dst.txt", false));
  EXPECT_EQ(read_file(on_disk("new/dir/dst.txt")), "payload");
  // The destination exists by now, so the same copy is refused without the overwrite flag and
  // accepted with it.
  EXPECT_FALSE(device->copy("src.txt", "new/dir/dst.txt", false));
  EXPECT_TRUE(device->copy("src.txt", "new/dir/dst.txt", true));
  // The overwrite flag does not help when the folder is missing. The failed move must leave the
  // source where it is, since the next move still needs it.
  EXPECT_FALSE(device->move("src.txt", "other/dir/moved.txt", true));
  EXPECT_FALSE(exists(on_disk("other")));
  EXPECT_TRUE(device->move("src.txt", "new/moved.txt", false));
  EXPECT_EQ(read_file(on_disk("new/moved.txt")), "payload");
}

TEST_F(SysfsDevice, CopyKeepsTheModificationTimeForTheStalenessTest) {
  write_file(on_disk("source.txt"), "s");
  // To the nanosecond: the copy is exactly as new as its source.
  struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
  // The array holds the access time first and the modification time second; both are set alike,
  // and the second is the one compared below.
  ASSERT_EQ(::utimensat(AT_FDCWD, on_disk("source.txt").c_str(), times, 0), 0);
  ASSERT_TRUE(device->copy("source.txt", "copy.txt", false));
  fs_stat_t source;
  fs_stat_t copy;
  ASSERT_TRUE(device->stat("source.txt", &source));
  ASSERT_TRUE(device->stat("copy.txt", &copy));
  EXPECT_EQ(copy.mtime, 1600000000u);
  EXPECT_EQ(copy.mtime_ns, 123456789u);
  EXPECT_EQ(copy.mtime, source.mtime);
  EXPECT_EQ(copy.mtime_ns, source.mtime_ns);
  // Equal times do not count as newer. Had the copy kept whole seconds alone, the source would be
  // 123456789 ns later than its copy.
  EXPECT_FALSE(fs_stat_newer(source, copy));
}

TEST_F(SysfsDevice, Listing) {
  write_file(on_disk("dir/x.txt"), "1");
  write_file(on_disk("dir/.hidden"), "1");
  std::filesystem::create_directories(on_disk("dir/@cache"));
  std::filesystem::create_directories(on_disk("dir/sub"));
  auto_ptr_t<fs_dir_list_t> list = device->list("dir");
  ASSERT_TRUE(list);
  // The hidden file and "@cache" are left out. The rest comes in order of name, with files (1) and
  // folders (2) mixed, not grouped.
  EXPECT_EQ(entries(*list), (std::vector<std::pair<std::string, uint32_t>>{{"sub", 2}, {"x.txt", 1}}));
  // The listed paths begin with the folder as it was asked for, but its trailing slash is not
  // doubled: "/dir/" gives "/dir/sub".
  auto_ptr_t<fs_dir_list_t> with_paths = device->list_with_paths("/dir/");
  ASSERT_TRUE(with_paths);
  EXPECT_EQ(entries(*with_paths), (std::vector<std::pair<std::string, uint32_t>>{{"/dir/sub", 2}, {"/dir/x.txt", 1}}));
  auto_ptr_t<fs_dir_list_t> root = device->list("");
  ASSERT_TRUE(root);
  EXPECT_EQ(entries(*root), (std::vector<std::pair<std::string, uint32_t>>{{"dir", 2}}));
  // A missing folder gives no list at all, which callers can tell from the list of an empty
  // folder.
  EXPECT_FALSE(device->list("nowhere"));
}

// A device serves its own folder: links that lead out of it, or back to a
// folder that holds them, are left out, whether or not the root itself is
// reached through a link.
TEST_F(SysfsDevice, ListingFollowsLinksOnlyWithinTheRootAndNeverRoundACycle) {
  using listing_t = std::vector<std::pair<std::string, uint32_t>>;
  // The tree has a root "proj", things beside it that links can reach, and two folders, p and q,
  // that will point at each other.
  write_file(on_disk("proj/a.txt"), "1");
  write_file(on_disk("proj/sub/b.txt"), "1");
  write_file(on_disk("proj_other/c.txt"), "1");  // beside the root, sharing its name's start
  write_file(on_disk("outside.txt"), "1");
  std::filesystem::create_directories(on_disk("proj/p"));
  std::filesystem::create_directories(on_disk("proj/q"));
  const struct {
    const char* link;
    const char* target;
  } links[] = {
      {"proj/in_file", "a.txt"},        {"proj/in_dir", "sub"},          {"proj/out_file", "../outside.txt"},
      {"proj/other", "../proj_other"},  {"proj/self", "."},              {"proj/sub/up", ".."},
      {"proj/sub/top", "../.."},        {"proj/sub/side", "../in_dir"},  {"proj/dangling", "gone"},
      {"proj/p/to_q", "../q"},          {"proj/q/to_p", "../p"},         {"via", "proj"},
  };
  // A relative target counts from the folder that holds the link, not from the working folder:
  // "../in_dir" in proj/sub means proj/in_dir, which leads back to sub itself. The target need not
  // exist, so the order of creation does not matter.
  for (const auto& l : links) std::filesystem::create_symlink(l.target, on_disk(l.link));

  // A row pairs what is listed with what must be warned about. The dangling link stands in
  // neither: it is dropped without a message.
  struct case_t {
    const char* root;
    const char* folder;
    listing_t listed;
    std::vector<std::string> left_out;  // "<folder below the root>|<link>|<why>"
  } cases[] = {
      {"proj", "", {{"a.txt", 1}, {"in_dir", 2}, {"in_file", 1}, {"p", 2}, {"q", 2}, {"sub", 2}},
       {"|other|outside", "|out_file|outside", "|self|cycle"}},
      {"proj", "sub", {{"b.txt", 1}}, {"/sub|side|cycle", "/sub|top|outside", "/sub|up|cycle"}},
      {"proj", "in_dir", {{"b.txt", 1}}, {"/in_dir|side|cycle", "/in_dir|top|outside", "/in_dir|up|cycle"}},
      {"via", "", {{"a.txt", 1}, {"in_dir", 2}, {"in_file", 1}, {"p", 2}, {"q", 2}, {"sub", 2}},
       {"|other|outside", "|out_file|outside", "|self|cycle"}},
      // Two links that lead to each other's folders: the second one leads back.
      {"proj", "p/to_q", {}, {"/p/to_q|to_p|cycle"}},
      {"via", "in_dir", {{"b.txt", 1}}, {"/in_dir|side|cycle", "/in_dir|top|outside", "/in_dir|up|cycle"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.folder);
    const std::string root = on_disk(c.root);
    // Each row gets a device of its own, so nothing learned under one root can help the next. With
    // "via" the root is itself a link, and the warnings must still name it as it was given, not by
    // its real location.
    sysfs_device_t rooted(root.c_str());
    test::message_capture_t capture;
    auto_ptr_t<fs_dir_list_t> list = rooted.list(c.folder);
    ASSERT_TRUE(list);
    EXPECT_EQ(entries(*list), c.listed);
    // Links left out are not counted here; this counter has to stay at zero even in rows that drop
    // three of them.
    EXPECT_EQ(list->refused_names, 0u);
    // The texts are sorted before comparison, so the rows of left_out must be written in sorted
    // order too: other, out_file, self.
    const std::vector<std::string> texts = test::sorted_texts(capture, msg_level_warning);
    std::vector<std::string> expected;
    for (const std::string& row : c.left_out) {
      // For "/sub|top|outside" the bars are at 4 and 8: the first 4 characters give the folder
      // "/sub", the 3 from position 5 give the link "top", and the text from position 9 gives the
      // reason.
      const size_t bar = row.find('|');
      const size_t second = row.find('|', bar + 1);
      const std::string in =
          "[fs] In the folder '" + root + row.substr(0, bar) + "' the link '" + row.substr(bar + 1, second - bar - 1);
      expected.push_back(row.substr(second + 1) == "outside"
                             ? in + "' leads outside '" + root + "': it is left out."
                             : in + "' leads to a folder that holds it: it is left out.");
    }
    EXPECT_EQ(texts, expected);
  }

  // The system device has no folder of its own: it follows every link.
  auto_ptr_t<fs_dir_list_t> unconfined = sysfs_backend()->list(on_disk("proj").c_str());
  ASSERT_TRUE(unconfined);
  // The nine are a.txt, in_dir, in_file, other, out_file, p, q, self and sub. The links that a
  // rooted device leaves out as outside or cyclic are present, while the dangling one is still
  // missing.
  EXPECT_EQ(unconfined->size(), 9u);
}

// Opens and stats by name are confined as listings are: a path whose real
// location a link puts outside the root is refused with a warning naming
// it, whether the link is a folder on the way or the last name, and
// nothing is read or made there. Links that stay inside keep working.
TEST_F(SysfsDevice, OpensAndStatsReadNothingThatALinkPutsOutsideTheRoot) {
  write_file(on_disk("proj/a.txt"), "a");
  write_file(on_disk("proj/sub/b.txt"), "b");
  write_file(on_disk("proj_other/c.txt"), "c");  // beside the root, sharing its name's start
  write_file(on_disk("outside.txt"), "o");
  write_file(on_disk("outside_dir/o.txt"), "o");
  // The targets are strings because some links are absolute. Such a link may stay inside the root,
  // as absolute_in does, so an absolute target alone is no reason to refuse.
  const struct {
    const char* link;
    std::string target;
  } links[] = {
      {"proj/in_file", "a.txt"},
      {"proj/in_dir", "sub"},
      {"proj/absolute_in", on_disk("proj/sub")},
      {"proj/up", ".."},
      {"proj/out_file", "../outside.txt"},
      {"proj/out_dir", on_disk("outside_dir")},
      {"proj/other", "../proj_other"},
      {"proj/sub/top", "../.."},
      {"proj/dangling", "../made_outside.txt"},
      {"via", "proj"},
  };
  for (const auto& l : links) std::filesystem::create_symlink(l.target, on_disk(l.link));

  // Refused and not found are kept apart: the missing file and the dangling link fail with no
  // warning, as nothing exists at their end to be protected from reading.
  struct case_t {
    const char* root;
    const char* path;
    const char* bytes;  // null: refused
    bool warned;
  } cases[] = {
      {"proj", "/a.txt", "a", false},
      {"proj", "/sub/b.txt", "b", false},
      {"proj", "/in_file", "a", false},
      {"proj", "/in_dir/b.txt", "b", false},
      {"proj", "/absolute_in/b.txt", "b", false},
      {"via", "/in_dir/b.txt", "b", false},
      {"proj", "/up/outside.txt", nullptr, true},
      {"proj", "/up/proj/a.txt", "a", false},  // out and back: its real location is inside
      {"proj", "/out_file", nullptr, true},
      {"proj", "/out_dir/o.txt", nullptr, true},
      {"proj", "/other/c.txt", nullptr, true},
      {"proj", "/sub/top/outside.txt", nullptr, true},
      {"proj", "/in_dir/top/outside.txt", nullptr, true},
      {"via", "/up/outside.txt", nullptr, true},
      {"proj", "/missing.txt", nullptr, false},
      {"proj", "/dangling", nullptr, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.root) + c.path);
    const std::string root = on_disk(c.root);
    sysfs_device_t rooted(root.c_str());
    const std::string warning =
        "[fs] The path '" + root + c.path + "' leads through a link outside '" + root + "': it is refused.";
    for (int twice = 0; twice < 2; ++twice) {  // the second time with the folders remembered
      test::message_capture_t capture;
      fs_stat_t record;
      EXPECT_EQ(rooted.stat(c.path, &record), c.bytes != nullptr);
      auto_ptr_t<file_t> file = rooted.open(c.path, fs_open_mode_t::read_only);
      ASSERT_EQ(file.get() != nullptr, c.bytes != nullptr);
      if (c.bytes != nullptr) {
        EXPECT_EQ(record.size, std::strlen(c.bytes));
        // The contents are one byte long and the array is zeroed, so the text ends after the bytes
        // read.
        char bytes[8] = {};
        EXPECT_TRUE(file->read(bytes, record.size));
        EXPECT_EQ(std::string(bytes), c.bytes);
      }
      EXPECT_EQ(rooted.leads_outside(c.path), c.warned);
      std::vector<std::string> expected;
      // A refused path warns once from stat, once from open and once from leads_outside, which
      // makes three in each round. Remembering folders must not silence the second round.
      if (c.warned) expected.assign(3, warning);
      EXPECT_EQ(test::sorted_texts(capture, msg_level_warning), expected);
    }
  }

  // Nothing is made, copied or listed through a link to the outside.
  sysfs_device_t rooted(on_disk("proj").c_str());
  test::message_capture_t capture;
  EXPECT_FALSE(rooted.open("/up/new.txt", fs_open_mode_t::create_truncate));
  EXPECT_FALSE(rooted.open("/up/new.txt", fs_open_mode_t::atomic));
  // A plain creating open follows a dangling link and makes its target. Here that would put
  // made_outside.txt beside the root.
  EXPECT_FALSE(rooted.open("/dangling", fs_open_mode_t::create_or_read_write));
  EXPECT_FALSE(rooted.copy("/up/outside.txt", "/copied.txt", true));
  EXPECT_FALSE(rooted.list("/up"));
  EXPECT_FALSE(rooted.list("/sub/top"));
  // Six calls are refused but five messages come. In the table above, the dangling link also fails
  // without a warning.
  EXPECT_EQ(capture.messages.size(), 5u);
  EXPECT_FALSE(exists(on_disk("new.txt")));
  EXPECT_FALSE(exists(on_disk("made_outside.txt")));
  EXPECT_FALSE(exists(on_disk("proj/copied.txt")));
  // in_dir leads to sub, so the new file appears in sub's real folder: creating through a link is
  // allowed as long as the end lies inside.
  EXPECT_TRUE(rooted.open("/in_dir/new.txt", fs_open_mode_t::create_truncate));
  EXPECT_TRUE(exists(on_disk("proj/sub/new.txt")));

  // The system device has no folder of its own: it follows every link.
  EXPECT_TRUE(fs_system_device()->stat(on_disk("proj/up/outside.txt").c_str(), nullptr));
}

// Folders found free of links are remembered, and what they tell of their
// own folders and those below is taken from them: a link deeper down, or in
// a folder whose name only begins like a remembered one, is still found.
TEST_F(SysfsDevice, RememberedFoldersLeaveNoLinkBelowOrBesideThemUnseen) {
  // The tree places one link below a folder that will be remembered and another beside it. The
  // names b, bc and b2 share a start, so a memory compared by leading characters without the
  // separator would confuse them.
  write_file(on_disk("proj/a/b/c/d/deep.txt"), "d");
  write_file(on_disk("proj/a/top.txt"), "t");
  write_file(on_disk("proj/a/bc/x.txt"), "x");
  write_file(on_disk("outside_dir/o.txt"), "o");
  std::filesystem::create_symlink(on_disk("outside_dir"), on_disk("proj/a/b/c/d/out"));
  std::filesystem::create_symlink(on_disk("outside_dir"), on_disk("proj/a/b2"));
  const std::string root = on_disk("proj");
  // One device serves all the rows, since its memory is what is under test. The first row fills
  // it, so it has to stay first.
  sysfs_device_t rooted(root.c_str());
  struct case_t {
    const char* path;
    bool found;
  } cases[] = {
      {"/a/b/c/d/deep.txt", true},   // remembers a/b/c/d, and so its folders above
      {"/a/top.txt", true},          // in a folder above it
      {"/a/b/c/d/out/o.txt", false},  // a link below it
      {"/a/bc/x.txt", true},         // beside a/b, sharing its name's start
      {"/a/b2/o.txt", false},        // a link beside a/b
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.path);
    test::message_capture_t capture;  // the refusals warn
    EXPECT_EQ(rooted.stat(c.path, nullptr), c.found);
    // Each path that is not found here is one that a link leads outside, so the one flag serves
    // both checks. A merely missing file would not fit in this table.
    EXPECT_EQ(rooted.leads_outside(c.path), !c.found);
  }
}

TEST_F(SysfsDevice, LocationTexts) {
  write_file(on_disk("a.txt"), "1");
  auto_ptr_t<file_t> file = device->open("a.txt", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  struct case_t {
    uint32_t type;
    std::string location;
    bool result;
  };
  // The mount path and the id 3 given here come back below, in the unified path and from
  // get_device_id.
  ASSERT_TRUE(device->set_mount("/mnt/", 3, 1));
  // The type picks the prefix, and the file's own path follows it unchanged. The value 7 is not a
  // known type: a text is still produced, but the call returns false.
  for (const case_t& c : {case_t{0, "<UNKNOWNFS>a.txt", true}, case_t{1, "<" + folder.path() + " | /mnt/>a.txt", true},
                          case_t{2, "<SYSFS>" + folder.path() + "a.txt", true}, case_t{7, "<BADFS>a.txt", false}}) {
    // The type is overwritten on the one open file, so the rows differ in nothing else.
    file->device_type = static_cast<fs_device_type_t>(c.type);
    string_dyn_t location;
    EXPECT_EQ(file->get_location(location), c.result) << c.type;
    EXPECT_EQ(std::string(location.c_str()), c.location) << c.type;
    string_dyn_t ufs;
    // Only type 1 has a unified path, made of the mount path and the file's path: "/mnt/" and
    // "a.txt" give "/mnt/a.txt".
    EXPECT_EQ(file->get_ufs_path(ufs), c.type == 1) << c.type;
    if (c.type == 1) {
      EXPECT_STREQ(ufs.c_str(), "/mnt/a.txt");
    }
  }
  string_dyn_t system;
  // The type is still 7 from the last row, so the system path and the device id do not depend on
  // it.
  ASSERT_TRUE(file->get_system_path(system));
  EXPECT_EQ(std::string(system.c_str()), on_disk("a.txt"));
  EXPECT_EQ(file->get_device_id(), 3);
}

// ---- atomic files ----

TEST_F(SysfsDevice, AtomicCommitReplacesTheFileAndRemovesTheBuffer) {
  write_file(on_disk("target.txt"), "old contents");
  auto_ptr_t<file_t> file = device->open("target.txt", fs_open_mode_t::atomic);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("0123456789", 10));
  // The buffer is hidden, beside the target, and of its own for every open.
  const std::vector<std::string> buffers = buffers_in("");
  ASSERT_EQ(buffers.size(), 1u);
  // The prefix ".atomic-" takes 8 of the 33 characters, which leaves 25 to tell one open from
  // another.
  EXPECT_EQ(buffers[0].size(), 33u);
  // The bytes are on disk in the buffer before any commit, while the target keeps its old
  // contents. A reader of the target sees nothing half written.
  EXPECT_EQ(read_file(on_disk(buffers[0])), "0123456789");
  EXPECT_EQ(read_file(on_disk("target.txt")), "old contents");
  {
    auto_ptr_t<file_t> second = device->open("target.txt", fs_open_mode_t::atomic);
    ASSERT_TRUE(second);
    EXPECT_EQ(buffers_in("").size(), 2u);
    EXPECT_EQ(read_file(on_disk(buffers[0])), "0123456789");
    // The second file is cancelled explicitly, because an atomic file destroyed while still open
    // reports an error. The first one must not notice any of this.
    ASSERT_TRUE(second->cancel());
  }
  fs_stat_t record;
  ASSERT_TRUE(file->stat(&record));
  // While the file is open, stat describes the buffer: 10 bytes, where the target still has the 12
  // of "old contents".
  EXPECT_EQ(record.size, 10u);

  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_file(on_disk("target.txt")), "0123456789");
  EXPECT_EQ(names_in(""), std::vector<std::string>{"target.txt"});

  test::message_capture_t capture;
  // The commit has closed the buffer, so each further call fails. Four calls give three messages:
  // stat fails without one.
  EXPECT_FALSE(file->commit());
  EXPECT_FALSE(file->cancel());
  EXPECT_FALSE(file->write("x", 1));
  EXPECT_FALSE(file->stat(&record));
  ASSERT_EQ(capture.messages.size(), 3u);
  EXPECT_EQ(capture.messages[0], (test::captured_message_t{
                                     msg_level_error, "[sysfs_atomic_file_t] Cannot commit, buffer file is already closed."}));
  EXPECT_EQ(capture.messages[1].text, "[sysfs_atomic_file_t] Cannot cancel, buffer file is already closed.");
  EXPECT_EQ(capture.messages[2].text, "[sysfs_atomic_file_t] Cannot write, buffer file is already closed.");
  file.reset();
  EXPECT_EQ(capture.messages.size(), 3u);  // closed already: nothing more to say
}

TEST_F(SysfsDevice, AtomicFilesWhoseOwnSystemPathFitsAreWrittenWhateverTheirNameLength) {
  // Targets whose system path is exactly 255 bytes: the buffer's name is
  // longer than theirs, and its system path passes the limit.
  const std::string root = folder.path() + "/";
  struct case_t {
    size_t name_length;
    bool commit;  // else cancel
  };
  // The buffer's path is 255 less the target's name plus 33: 287 bytes for a name of 1, 256 for
  // 32, and 254 for 34. The rows thus lie on both sides of the limit.
  for (const case_t& c : {case_t{1, true}, case_t{1, false}, case_t{2, true}, case_t{32, true}, case_t{34, false}}) {
    SCOPED_TRACE(std::to_string(c.name_length) + (c.commit ? " commit" : " cancel"));
    // The 1 is for the slash between folder and name. One long folder name fills the path up to
    // exactly 255 bytes.
    const std::string dir(255 - root.size() - 1 - c.name_length, 'd');
    const std::string path = dir + "/" + std::string(c.name_length, 'a');
    ASSERT_EQ((root + path).size(), 255u);
    write_file(on_disk(path), "old");
    auto_ptr_t<file_t> file = device->open(path.c_str(), fs_open_mode_t::atomic);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new", 3));
    ASSERT_EQ(buffers_in(dir).size(), 1u);
    EXPECT_EQ((root + dir + "/" + buffers_in(dir)[0]).size(), 255u - c.name_length + 33);
    fs_stat_t record;
    ASSERT_TRUE(file->stat(&record));
    EXPECT_EQ(record.size, 3u);
    // Commit and cancel must both work on the buffer's long path, one renaming and the other
    // removing it.
    EXPECT_TRUE(c.commit ? file->commit() : file->cancel());
    EXPECT_EQ(read_file(on_disk(path)), c.commit ? "new" : "old");
    EXPECT_TRUE(buffers_in(dir).empty());
    // The two rows of length 1 use the same folder name, so it must be cleared before the next
    // row.
    std::filesystem::remove_all(on_disk(dir));
  }
  // Destroyed without commit or cancel, the buffer goes all the same.
  const std::string dir(255 - root.size() - 2, 'd');
  const std::string path = dir + "/a";
  {
    // Declared before the file, the capture is destroyed after it and so is still in place when
    // the destructor reports.
    test::message_capture_t capture;
    auto_ptr_t<file_t> file = device->open(path.c_str(), fs_open_mode_t::atomic);
    ASSERT_TRUE(file);
    ASSERT_EQ(buffers_in(dir).size(), 1u);
  }
  EXPECT_TRUE(buffers_in(dir).empty());
}

TEST_F(SysfsDevice, AtomicCancelKeepsTheOldFile) {
  write_file(on_disk("target.txt"), "old");
  auto_ptr_t<file_t> file = device->open("target.txt", fs_open_mode_t::atomic);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("new", 3));
  ASSERT_TRUE(file->cancel());
  EXPECT_EQ(read_file(on_disk("target.txt")), "old");
  // The listing holds the target alone, so the cancel has left no buffer behind.
  EXPECT_EQ(names_in(""), std::vector<std::string>{"target.txt"});
}

TEST_F(SysfsDevice, AtomicFileDestroyedWithoutCommitReportsAndCancels) {
  write_file(on_disk("target.txt"), "old");
  auto_ptr_t<file_t> file = device->open("sub/../target.txt", fs_open_mode_t::atomic);
  ASSERT_TRUE(file);
  // The type is set by hand so that the message can name the device. Left alone, the location of
  // an atomic file says UNKNOWNFS, as the next test shows.
  file->device_type = fs_device_type_system;
  ASSERT_TRUE(file->write("new", 3));
  test::message_capture_t capture;
  // Destruction does what cancel does but also reports it, with the path as it was passed to open:
  // "sub/.." is still in the text.
  file.reset();
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0],
            (test::captured_message_t{msg_level_error, "[sysfs_atomic_file_t] Atomic file close without explicit "
                                                       "commit or cancel. <atomic><SYSFS>sub/../target.txt"}));
  EXPECT_EQ(read_file(on_disk("target.txt")), "old");
  EXPECT_TRUE(buffers_in("").empty());
}

TEST_F(SysfsDevice, AtomicFileCreatesFoldersAndCannotBeRead) {
  test::message_capture_t capture;
  auto_ptr_t<file_t> file = device->open("new/folder/t.bin", fs_open_mode_t::atomic);
  ASSERT_TRUE(file);
  // The folders are made at the open and not at the commit, since the buffer needs its place
  // beside the target from the start.
  EXPECT_EQ(buffers_in("new/folder").size(), 1u);
  char c;
  EXPECT_FALSE(file->read_block(&c, 1, 0));
  EXPECT_FALSE(file->set_size(0));
  ASSERT_FALSE(capture.messages.empty());
  EXPECT_EQ(capture.messages.back().text, "[sysfs_atomic_file_t] Atomic file does not support read operation.");
  string_dyn_t location;
  EXPECT_TRUE(file->get_location(location));
  EXPECT_STREQ(location.c_str(), "<atomic><UNKNOWNFS>new/folder/t.bin");
  // Nothing was written, and the commit still counts: it puts an empty file at the target.
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read_file(on_disk("new/folder/t.bin")), "");
}

TEST_F(SysfsDevice, FailedCommitRemovesTheBufferAndKeepsTheTarget) {
  // On POSIX systems a regular file cannot be renamed over a folder, so the commit fails at its
  // last step, after the write has succeeded.
  std::filesystem::create_directories(on_disk("target/inner"));  // a folder the buffer cannot replace
  auto_ptr_t<file_t> file = device->open("target", fs_open_mode_t::atomic);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("x", 1));
  test::message_capture_t capture;
  EXPECT_FALSE(file->commit());
  // The system's reason follows.
  const std::vector<test::captured_message_t> reported = {
      {msg_level_error, "[sysfs_atomic_file_t] Cannot rename buffer file."},
      {msg_level_error, "[fs] Reason: Is a directory"}};
  EXPECT_EQ(capture.messages, reported);
  // A failed commit ends the buffer as well; there is nothing left to try again with, and the
  // caller has to open anew.
  EXPECT_TRUE(buffers_in("").empty());
  EXPECT_TRUE(std::filesystem::is_directory(on_disk("target/inner")));
}

}  // namespace
}  // namespace zarun
