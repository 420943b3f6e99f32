/*
 * Checks two places that a converted material can be written to. The cache output puts the text
 * under @cache and its dependency record under @dep of a project in a temporary folder, and the
 * tests read both files back from disk. The memory output holds materials in a list, counts its
 * writes and can be told to fail one of them.
 */
#include "material_output.h"

#include <gtest/gtest.h>

#include <string>

#include "qvcore/conversion/conversion_test_support.h"
#include "qvcore/conversion/rcfs_device.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

namespace zarun::test {
namespace {

dependency_record_t model_record() {
  dependency_record_t record;
  record.version.assign_cstr("3.4");
  record.set_primary_source("/models/crate/crate.wtx");
  return record;
}

class cache_material_output_test : public ::testing::Test {
 protected:
  // The path brings its own leading slash, so "/automat/ab/x.mat" lands in
  // rsrc/proj/@cache/automat/ab/x.mat. dep mirrors the same path under @dep.
  std::string cache(const std::string& path) const { return folder / ("rsrc/proj/@cache" + path); }
  std::string dep(const std::string& path) const { return folder / ("rsrc/proj/@dep" + path); }

  file_system_scope_t file_system;
  message_capture_t capture;
  temp_folder_t folder;
  // Members are built in declaration order: the folder must exist before the device takes its
  // path, and the device before the output.
  rcfs_device_t device{"proj", folder.path().c_str()};
  cache_material_output_t output{device};
};

TEST_F(cache_material_output_test, writes_the_material_and_then_its_dependency_file) {
  const string_dyn_t text("effect : \"x.rfx\" {\n}");
  ASSERT_TRUE(output.write("/automat/ab/abcdef0123456789.mat", text, model_record()));
  EXPECT_EQ(read_file(cache("/automat/ab/abcdef0123456789.mat")), text.c_str());
  EXPECT_EQ(read_file(dep("/automat/ab/abcdef0123456789.mat")), "version:3.4\r\n/models/crate/crate.wtx\r\n");
}

TEST_F(cache_material_output_test, a_material_that_cannot_be_written_leaves_no_dependency_file) {
  // The material's folder is a file: nothing can be created in it (whoever
  // runs the test).
  write_file(cache("/automat/ab"), "in the way");
  // A dependency file from an earlier run is planted so that the last check proves a removal, not
  // just that nothing was written.
  write_file(dep("/automat/ab/abcdef0123456789.mat"), "version:3.4\r\n/models/old.wtx\r\n");
  EXPECT_FALSE(output.write("/automat/ab/abcdef0123456789.mat", string_dyn_t("x"), model_record()));
  EXPECT_FALSE(exists(cache("/automat/ab/abcdef0123456789.mat")));
  EXPECT_FALSE(exists(dep("/automat/ab/abcdef0123456789.mat")));
}

TEST(memory_material_output_test, keeps_the_last_text_of_a_path_and_fails_the_chosen_write) {
  memory_material_output_t output;
  output.fail_write = 2;
  EXPECT_TRUE(output.write("/a.mat", string_dyn_t("one"), model_record()));
  EXPECT_FALSE(output.write("/b.mat", string_dyn_t("two"), model_record()));
  EXPECT_TRUE(output.write("/a.mat", string_dyn_t("three"), model_record()));
  // The failed second write is counted too, yet it stores nothing. The third replaces the first,
  // which leaves one material.
  EXPECT_EQ(output.writes, 3u);
  ASSERT_EQ(output.materials.size(), 1u);
  EXPECT_EQ(output.find("/b.mat"), nullptr);
  ASSERT_NE(output.find("/a.mat"), nullptr);
  EXPECT_STREQ(output.find("/a.mat")->text.c_str(), "three");
  EXPECT_STREQ(output.find("/a.mat")->record.sources[0].c_str(), "/models/crate/crate.wtx");
}

}  // namespace
}  // namespace zarun::test
