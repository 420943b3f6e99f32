/*
 * Runs convert_png_normal_map from a source file to a DDS in the cache folder of a temporary
 * install tree. The first test converts twice with a build cache: the first run fills it, the
 * second must be served from it. The second test checks that a failed conversion reports one error
 * and writes nothing. Both share the fixture's device and its message list, which has to be
 * cleared between conversions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_normal_map.h"
#include "png_test_files.h"
#include "qvcore/conversion/conversion_test_support.h"
#include "qvcore/ufs/sysfs_device.h"

namespace zarun::test {
namespace {

constexpr uint32_t error_level = 3;

// (32767, 32767, 65535): straight up in every texel.
uint32_t flat_sample(uint64_t i) { return i % 3 == 2 ? 65535u : 32767u; }

class png_normal_map_convert_test : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: device takes its path from tree, so
  // tree must come before it.
  file_system_scope_t file_system;
  install_tree_t tree;
  rcfs_device_t device{"proj", tree.install().c_str()};
  message_capture_t capture;
};

TEST_F(png_normal_map_convert_test, a_map_is_written_then_served_from_the_build_cache) {
  write_file(tree.source("/n/flat.png"), make_png(4, 2, PNG_COLOR_TYPE_RGB, 16, flat_sample));
  // Declared before the cache, so the folder outlives the device that works in it.
  temp_folder_t cache_folder;
  hashed_cache_t cache;
  cache.cache_device.reset(new sysfs_device_t(cache_folder.path().c_str()));
  ASSERT_TRUE(convert_png_normal_map(device, &cache, "/n/flat.png", "/n/flat.dds"));
  const std::string written = read_file(tree.cache("/n/flat.dds"));
  // 128 bytes of header and 4 for each of the 8 + 2 + 1 texels of levels 4x2, 2x1 and 1x1.
  ASSERT_EQ(written.size(), 172u);
  for (size_t i = 128; i < written.size(); i += 4) EXPECT_EQ(written.substr(i, 4), "\xFF\x7F\xFF\x7F");
  EXPECT_EQ(read_file(cache_folder / cache.entry_path.c_str()), written);

  // Served from the cache: the same bytes, with the cache's message.
  write_file(tree.cache("/n/flat.dds"), "stale");
  capture.messages.clear();
  ASSERT_TRUE(convert_png_normal_map(device, &cache, "/n/flat.png", "/n/flat.dds"));
  // The text "stale" must be gone, which shows that a cache hit rewrites an output that already
  // exists.
  EXPECT_EQ(read_file(tree.cache("/n/flat.dds")), written);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find("applied from cache file"), std::string::npos);
}

TEST_F(png_normal_map_convert_test, failures_leave_no_output) {
  struct case_t {
    const char* name;
    std::string file;  // empty: no file at all
    std::vector<captured_message_t> messages;
  };
  const case_t cases[] = {
      {"no image", "", {{error_level, "Unable to open '/n/m.png'"}}},
      {"not a power of two", make_png(48, 64, PNG_COLOR_TYPE_RGB, 16, flat_sample),
       {{error_level, "The image must have size which is power of two"}}},
      {"grey", make_png(4, 4, PNG_COLOR_TYPE_GRAY, 16), {{error_level, "PNG has unsupported color type 0\n"}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the image of the previous case; a missing file is no error for remove.
    std::filesystem::remove(tree.source("/n/m.png"));
    if (!c.file.empty()) write_file(tree.source("/n/m.png"), c.file);
    capture.messages.clear();
    EXPECT_FALSE(convert_png_normal_map(device, nullptr, "/n/m.png", "/n/m.dds"));
    EXPECT_EQ(capture.messages, c.messages);
    EXPECT_FALSE(std::filesystem::exists(tree.cache("/n/m.dds")));
  }
}

}  // namespace
}  // namespace zarun::test
