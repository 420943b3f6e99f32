#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_chain.h"
#include "qvcore/conversion/conversion_test_support.h"

namespace zarun::test {
namespace {

class mip_chain_save_test : public ::testing::Test {
 protected:
  file_system_scope_t file_system;
  install_tree_t tree;
  rcfs_device_t device{"proj", tree.install().c_str()};
  message_capture_t capture;
};

// Uncompressed, every level-0 byte survives the trip into linear space and
// back (sRGB and linear alike), and the steps run before the encoding: a
// colour fade of the last level makes the 1x1 level the colour.
TEST_F(mip_chain_save_test, level_zero_bytes_come_back_and_the_steps_run) {
  struct case_t {
    const char* name;
    uint8_t linear;
  };
  for (const case_t& c : {case_t{"srgb", 0}, case_t{"linear", 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < 16; ++i) rgba.insert(rgba.end(), {uint8_t(i * 16), uint8_t(255 - i * 7), uint8_t(i * 3), 200});
    texture_convert_options_t options;
    options.mode = texture_mode_compress;
    options.nocompress = 1;
    options.linear = c.linear;
    mipgen_command_t fade;
    fade.kind = texobj_mipgen_color_fade;
    fade.parameter = 2;
    fade.color[0] = 255, fade.color[1] = 0, fade.color[2] = 0;
    options.mipgen.append(fade);
    prepared_image_t image;
    ASSERT_TRUE(mip_chain_from_bytes(rgba.data(), 4, 4, options, image));
    image.pixel_format = tga_format_color32;
    ASSERT_TRUE(mip_chain_finish_and_save(device, nullptr, image, "/t/a.tga", "/t/a.dds", options));
    const std::string dds = read_file(tree.cache("/t/a.dds"));
    const size_t texels = 16 + 4 + 1;
    ASSERT_GT(dds.size(), texels * 4);
    const size_t level0 = dds.size() - texels * 4;
    for (uint32_t i = 0; i < 16; ++i) {
      // Stored as B, G, R, A.
      EXPECT_EQ(uint8_t(dds[level0 + i * 4 + 0]), rgba[i * 4 + 2]) << i;
      EXPECT_EQ(uint8_t(dds[level0 + i * 4 + 1]), rgba[i * 4 + 1]) << i;
      EXPECT_EQ(uint8_t(dds[level0 + i * 4 + 2]), rgba[i * 4 + 0]) << i;
      EXPECT_EQ(uint8_t(dds[level0 + i * 4 + 3]), 200) << i;
    }
    // The 1x1 level is halfway to pure red in linear space: its red is at
    // least one half, its blue (the colour has none) at most half the mean.
    const size_t last = dds.size() - 4;
    EXPECT_GE(uint8_t(dds[last + 2]), 128);
    EXPECT_LE(uint8_t(dds[last + 0]), c.linear ? 12 : 17);
  }
}

}  // namespace
}  // namespace zarun::test
