#include "qvcore/ufs/fs_device.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

// A device that records the folders it is asked to create and answers
// listings and stats from a table.
class recording_device_t final : public fs_device_t {
 public:
  explicit recording_device_t(const char* root) : fs_device_t(fs_kind_system, root, false) {}

  bool create_directory(const char* path) override {
    created.emplace_back(path);
    return create_result;
  }
  auto_ptr_t<fs_dir_list_t> list(const char*) override {
    if (!listing_exists) return nullptr;
    auto_ptr_t<fs_dir_list_t> list(new fs_dir_list_t);
    for (const auto& [name, kind] : names) {
      fs_dir_entry_t entry{string_dyn_t(name.c_str()), kind};
      list->append_move(std::move(entry));
    }
    return list;
  }
  bool stat(const char* path, fs_stat_t* record) override {
    const std::string p(path);
    if (p == "file") record->type = fs_dir_entry_file;
    else if (p == "folder") record->type = fs_dir_entry_directory;
    else if (p == "fifo") record->type = fs_dir_entry_other;
    else return false;
    return true;
  }

  std::vector<std::string> created;
  bool create_result = true;
  bool listing_exists = true;
  std::vector<std::pair<std::string, uint32_t>> names;
};

struct system_path_case_t {
  const char* root;
  const char* path;
  const char* expected;
};

void PrintTo(const system_path_case_t& c, std::ostream* os) { *os << '"' << c.root << "\" + \"" << c.path << '"'; }

class FsDeviceSystemPath : public ::testing::TestWithParam<system_path_case_t> {};

TEST_P(FsDeviceSystemPath, JoinsThePathToTheRoot) {
  const system_path_case_t& c = GetParam();
  recording_device_t device(c.root);
  string_dyn_t out;
  ASSERT_TRUE(device.system_path(out, c.path)) << c.root << " + " << c.path;
  EXPECT_STREQ(out.c_str(), c.expected) << c.root << " + " << c.path;
}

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

TEST(FsDevice, PathsClimbingAboveTheRootAreRefused) {
  test::message_capture_t capture;
  recording_device_t device("/srv/project");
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
  recording_device_t system("");
  string_dyn_t out;
  EXPECT_FALSE(system.system_path(out, "/../etc"));
}

TEST(FsDevice, SystemPathThatDoesNotFitFails) {
  recording_device_t device("/root");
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
  for (const case_t& c : {case_t{"/a.txt", {}}, case_t{"a.txt", {}}, case_t{"/x/y/a.txt", {"/x/y"}},
                          case_t{"x/a.txt", {"x"}}, case_t{"x\\y\\a.txt", {"x\\y"}}}) {
    recording_device_t device("/r");
    EXPECT_TRUE(device.create_parent_directories(c.path)) << c.path;
    EXPECT_EQ(device.created, c.created) << c.path;
  }
  recording_device_t failing("/r");
  failing.create_result = false;
  EXPECT_FALSE(failing.create_parent_directories("x/a.txt"));
}

TEST(FsDevice, ListWithPathsJoinsNamesToTheListedPath) {
  struct case_t {
    const char* path;
    const char* first;
  };
  for (const case_t& c : {case_t{"/dir/", "/dir/a.txt"}, case_t{"/dir", "/dir/a.txt"}, case_t{"dir\\", "dir\\a.txt"},
                          case_t{"", "/a.txt"}}) {
    recording_device_t device("/r");
    device.names = {{"a.txt", fs_dir_entry_file}, {"sub", fs_dir_entry_directory}};
    auto_ptr_t<fs_dir_list_t> list = device.list_with_paths(c.path);
    ASSERT_TRUE(list) << c.path;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_STREQ(list->first()->payload.name.c_str(), c.first) << c.path;
    EXPECT_EQ(list->next(list->first())->payload.kind, fs_dir_entry_directory);
  }
  recording_device_t empty("/r");
  auto_ptr_t<fs_dir_list_t> none = empty.list_with_paths("/dir");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  recording_device_t missing("/r");
  missing.listing_exists = false;
  EXPECT_FALSE(missing.list_with_paths("/dir"));
}

TEST(FsDevice, IsFileAndIsDirectoryAskStat) {
  recording_device_t device("/r");
  EXPECT_TRUE(device.is_file("file"));
  EXPECT_FALSE(device.is_directory("file"));
  EXPECT_TRUE(device.is_directory("folder"));
  EXPECT_FALSE(device.is_file("folder"));
  EXPECT_FALSE(device.is_file("fifo"));
  EXPECT_FALSE(device.is_directory("fifo"));
  EXPECT_FALSE(device.is_file("missing"));
}

TEST(FsDevice, ConstructionAndMount) {
  recording_device_t device("/r");
  EXPECT_STREQ(device.name.c_str(), "/r");
  EXPECT_EQ(device.mount_path.length(), 0u);
  EXPECT_EQ(device.device_id, 0xFFFF);
  EXPECT_EQ(device.mount_layer, 4u);
  EXPECT_EQ(device.kind, fs_kind_system);
  EXPECT_TRUE(device.set_mount("/mnt", 7, 2));
  EXPECT_STREQ(device.mount_path.c_str(), "/mnt");
  EXPECT_EQ(device.device_id, 7);
  EXPECT_EQ(device.mount_layer, 2u);
}

}  // namespace
}  // namespace zarun
