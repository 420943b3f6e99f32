/*
 * Checks how a device turns its paths into system paths, refuses paths that leave its root,
 * creates parent folders, lists folders and classifies entries. The devices are memory_device_t
 * objects, so the tests add the entries they need themselves. Loops that add or create entries
 * build a fresh device for each case, since these stay with the device.
 */
#include "qvcore/ufs/fs_device.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/memory_device.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::memory_device_t;

struct system_path_case_t {
  const char* root;
  const char* path;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(const system_path_case_t& c, std::ostream* os) { *os << '"' << c.root << "\" + \"" << c.path << '"'; }

class FsDeviceSystemPath : public ::testing::TestWithParam<system_path_case_t> {};

TEST_P(FsDeviceSystemPath, JoinsThePathToTheRoot) {
  const system_path_case_t& c = GetParam();
  memory_device_t device(c.root);
  string_dyn_t out;
  ASSERT_TRUE(device.system_path(out, c.path)) << c.root << " + " << c.path;
  EXPECT_STREQ(out.c_str(), c.expected) << c.root << " + " << c.path;
}

// The join adds a separator only where one is needed: "/" with "a.txt" gives "/a.txt", not
// "//a.txt". A path that resolves to nothing gives the root itself, and an empty root leaves a
// relative path relative.
INSTANTIATE_TEST_SUITE_P(
    Cases, FsDeviceSystemPath,
    ::testing::Values(system_path_case_t{"C:/data", "/a.txt", "C:/data/a.txt"},
                      system_path_case_t{"C:/data", "a.txt", "C:/data/a.txt"},
                      system_path_case_t{"C:/data", "/", "C:/data"}, system_path_case_t{"C:/data", "", "C:/data"},
                      system_path_case_t{"/", "/a.txt", "/a.txt"}, system_path_case_t{"/", "a.txt", "/a.txt"},
                      system_path_case_t{"/", "/", "/"}, system_path_case_t{"", "/", "/"},
                      system_path_case_t{"", "/etc/x.txt", "/etc/x.txt"},
                      system_path_case_t{"", "data/x.txt", "data/x.txt"},
                      // "\" is "/", and dots are resolved before the join.
                      system_path_case_t{"/r", "a\\b\\c.txt", "/r/a/b/c.txt"},
                      system_path_case_t{"/r", "./a/../b.txt", "/r/b.txt"},
                      system_path_case_t{"/r", "a/..", "/r"},
                      system_path_case_t{"", "../up.txt", "../up.txt"}));

// Climbing is judged after the dots are resolved: in "a/../../secret" the first ".." cancels "a"
// and the second would leave the root. Backslashes count as separators here too.
TEST(FsDevice, PathsClimbingAboveTheRootAreRefused) {
  test::message_capture_t capture;
  memory_device_t device("/srv/project");
  for (const char* path : {"..", "../secret", "a/../../secret", "/../etc/passwd", "a\\..\\..\\x"}) {
    capture.messages.clear();
    string_dyn_t out("unchanged");
    EXPECT_FALSE(device.system_path(out, path)) << path;
    ASSERT_EQ(capture.messages.size(), 1u) << path;
    EXPECT_EQ(capture.messages[0].level, msg_level_error);
    EXPECT_EQ(capture.messages[0].text,
              std::string("[fs] Path '") + path + "' leads outside the device root '/srv/project'.");
  }
  // Without a root an absolute path still cannot climb above "/".
  memory_device_t system("");
  string_dyn_t out;
  // The leading slash decides: "../up.txt" with the same empty root is accepted in the table
  // above.
  EXPECT_FALSE(system.system_path(out, "/../etc"));
}

TEST(FsDevice, SystemPathThatDoesNotFitFails) {
  memory_device_t device("/root");
  // 256 bytes hold 255 characters and the closing zero, so 249 is the longest name that fits
  // behind "/root/".
  string_local_t<256> out;
  EXPECT_TRUE(device.system_path(out, std::string(249, 'a').c_str()));  // "/root/" + 249 = 255 bytes
  EXPECT_EQ(out.length(), 255u);
  EXPECT_FALSE(device.system_path(out, std::string(250, 'a').c_str()));
}

TEST(FsDevice, CreateParentDirectoriesCreatesTheFolderBeforeTheLastSlash) {
  struct case_t {
    const char* path;
    std::vector<std::string> created;
  };
  // A path directly under the root needs no folder, which still counts as success. Otherwise the
  // device is asked once, for the deepest folder, with the separators as given: "x\y" stays "x\y".
  for (const case_t& c : {case_t{"/a.txt", {}}, case_t{"a.txt", {}}, case_t{"/x/y/a.txt", {"/x/y"}},
                          case_t{"x/a.txt", {"x"}}, case_t{"x\\y\\a.txt", {"x\\y"}}}) {
    memory_device_t device("/r");
    EXPECT_TRUE(device.create_parent_directories(c.path)) << c.path;
    EXPECT_EQ(device.created, c.created) << c.path;
  }
  memory_device_t failing("/r");
  failing.add_file("x", "a file where the folder would go");
  EXPECT_FALSE(failing.create_parent_directories("x/a.txt"));
}

TEST(FsDevice, ListWithPathsJoinsNamesToTheListedPath) {
  struct case_t {
    const char* path;
    const char* first;
  };
  // A slash is added unless the path already ends in a separator of either kind, so "dir\" keeps
  // its backslash in "dir\a.txt".
  for (const case_t& c : {case_t{"/dir/", "/dir/a.txt"}, case_t{"/dir", "/dir/a.txt"}, case_t{"dir\\", "dir\\a.txt"},
                          case_t{"", "/a.txt"}}) {
    memory_device_t device("/r");
    device.add_file(std::string(c.path) + "/a.txt", "");
    device.add_folder(std::string(c.path) + "/sub");
    auto_ptr_t<fs_dir_list_t> list = device.list_with_paths(c.path);
    ASSERT_TRUE(list) << c.path;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_STREQ(list->first()->payload.name.c_str(), c.first) << c.path;
    EXPECT_EQ(list->next(list->first())->payload.kind, fs_dir_entry_directory);
  }
  memory_device_t empty("/r");
  empty.add_folder("/dir");
  // An empty folder gives a list with no entries, a missing one a null list, so callers have to
  // test the pointer before they look at the entries.
  auto_ptr_t<fs_dir_list_t> none = empty.list_with_paths("/dir");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  memory_device_t missing("/r");
  EXPECT_FALSE(missing.list_with_paths("/dir"));
}

TEST(FsDevice, IsFileAndIsDirectoryAskStat) {
  memory_device_t device("/r");
  device.add_file("file", "");
  device.add_folder("folder");
  // Something that exists but is neither file nor folder answers false to both questions, so a
  // false is_file does not mean a directory.
  device.add_other("fifo");
  EXPECT_TRUE(device.is_file("file"));
  EXPECT_FALSE(device.is_directory("file"));
  EXPECT_TRUE(device.is_directory("folder"));
  EXPECT_FALSE(device.is_file("folder"));
  EXPECT_FALSE(device.is_file("fifo"));
  EXPECT_FALSE(device.is_directory("fifo"));
  EXPECT_FALSE(device.is_file("missing"));
}

TEST(FsDevice, ConstructionAndMount) {
  memory_device_t device("/r");
  EXPECT_STREQ(device.name.c_str(), "/r");
  EXPECT_EQ(device.mount_path.length(), 0u);
  EXPECT_EQ(device.device_id, 0xFFFF);
  EXPECT_EQ(device.mount_layer, 4u);
  EXPECT_EQ(device.kind, fs_kind_system);
  // Replaces path, id and layer together; 7 is the device id and 2 the layer.
  EXPECT_TRUE(device.set_mount("/mnt", 7, 2));
  EXPECT_STREQ(device.mount_path.c_str(), "/mnt");
  EXPECT_EQ(device.device_id, 7);
  EXPECT_EQ(device.mount_layer, 2u);
}

}  // namespace
}  // namespace zarun
