#pragma once
// Test support for the file system: the backend and the system device up for
// one test, a fresh temporary folder, and a system device over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

namespace zarun::test {

class file_system_test : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_system_start();
    device = new sysfs_device_t(folder.path().c_str());
  }
  void TearDown() override {
    delete device;
    fs_system_stop();
  }

  // The system path of a device path.
  std::string on_disk(const std::string& path) const { return folder / path; }

  temp_folder_t folder;
  sysfs_device_t* device = nullptr;
};

// Names and kinds of a listing, in order.
inline std::vector<std::pair<std::string, uint32_t>> entries(const fs_dir_list_t& list) {
  std::vector<std::pair<std::string, uint32_t>> v;
  for (const fs_dir_entry_t& entry : list) {
    v.emplace_back(entry.name.c_str(), entry.kind);
  }
  return v;
}

// The texts of the captured messages, each expected at `level`, sorted: a
// listing reports its entries in the order the system returns them.
inline std::vector<std::string> sorted_texts(const message_capture_t& capture, uint32_t level) {
  std::vector<std::string> texts;
  for (const captured_message_t& m : capture.messages) {
    EXPECT_EQ(m.level, level) << m.text;
    texts.push_back(m.text);
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace zarun::test
