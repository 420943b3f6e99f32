/*
 * Exercises the last step of a texture conversion: choosing a DDS format, encoding a chain of
 * float levels, writing the file through the project device and storing it in the build cache. The
 * images are synthetic, and the written file is read back from the install tree and checked by its
 * header bytes, by the metadata reader and by decoding its levels. Failures are judged by the
 * captured messages and by what remains on disk. The target platform is the global target_console,
 * which the fixture resets around each test.
 */
#include "dds_output.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qvcore/conversion/conversion_test_support.h"
#include "qvcore/ufs/fs_meta.h"
#include "qvcore/ufs/fs_meta_formats.h"
#include "qvcore/ufs/sysfs_device.h"
#include "support/tmpfs_mount.h"
#include "texkit/format_table.h"

namespace zarun::test {
namespace {

// The level that captured error messages carry.
constexpr uint32_t error_level = 3;

// A square chain of `levels` levels from `side`, every texel R, G, B, A
// from `texel`(level, level side, x, y).
template <typename F>
prepared_image_t make_image(uint32_t side, uint32_t levels, tga_pixel_format_t pixel_format, F texel) {
  prepared_image_t image;
  image.width = image.height = side;
  image.pixel_format = pixel_format;
  // The side halves from level to level and stops at 1: a side of 4 with three levels gives 4, 2,
  // 1. More levels than that would repeat 1x1.
  for (uint32_t level = 0, s = side; level < levels; ++level, s = std::max(1u, s / 2)) {
    // Four floats per texel whatever the pixel format, so a level holds s * s * 4 values.
    array_dyn_t<float> texels;
    for (uint32_t y = 0; y < s; ++y) {
      for (uint32_t x = 0; x < s; ++x) {
        const std::array<float, 4> v = texel(level, s, x, y);
        for (float f : v) EXPECT_NE(texels.append(f), nullptr);
      }
    }
    EXPECT_NE(image.levels.append_move(std::move(texels)), nullptr);
  }
  return image;
}

// Smooth gradients in every channel: each level shows the same picture.
prepared_image_t gradient_chain(tga_pixel_format_t pixel_format, uint32_t side = 256, uint32_t levels = 9) {
  return make_image(side, levels, pixel_format, [](uint32_t, uint32_t s, uint32_t x, uint32_t y) {
    // Sampling at texel centres keeps the picture aligned between levels. The 1x1 level gets u = v
    // = 0.5, the average of the whole gradient.
    const float u = (x + 0.5f) / s, v = (y + 0.5f) / s;
    return std::array<float, 4>{u, v, 0.5f * (u + v), 1.0f - 0.5f * u};
  });
}

// Reads a little-endian number; `at` + 3 must lie inside the string.
uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The cast to uint8_t keeps bytes above 7F from being sign-extended into the upper bits.
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

std::string hex(const std::string& bytes) {
  std::string text;
  // Two digits, a space and the terminator. Every byte is followed by its space, including the
  // last, so expected strings have to end in one as well.
  char digits[4];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  return text;
}

// A build cache over a folder of its own whose current key missed, as the
// caller leaves it before an image is converted.
struct missed_cache_t {
  missed_cache_t() {
    // The device has to be set before the lookup. The new folder holds no entry, so the lookup
    // must miss, and it leaves the key's entry_path behind as the place for a later store.
    cache.cache_device.reset(new sysfs_device_t(folder.path().c_str()));
    cache.start_item();
    EXPECT_FALSE(cache.lookup_item());
  }
  // Declared before the cache, so it is destroyed after it and the folder outlives the device that
  // points into it.
  temp_folder_t folder;
  hashed_cache_t cache;
};

// Options of an image that is decoded and compressed.
texture_convert_options_t compress_options(uint8_t nocompress = 0, uint8_t linear = 0) {
  texture_convert_options_t options;
  options.mode = texture_mode_compress;
  options.nocompress = nocompress;
  options.linear = linear;
  return options;
}

class dds_output_test : public ::testing::Test {
 protected:
  // target_console is global, so it is cleared on entry and again on exit; otherwise a console row
  // would change the formats of the tests that run next.
  dds_output_test() { target_console = false; }
  ~dds_output_test() override { target_console = false; }

  // Lists regular files relative to the cache root, for example "/o.dds". Directory iteration has
  // no fixed order, so a comparison with more than one expected file would have to sort first.
  std::vector<std::string> cache_files() const {
    std::vector<std::string> files;
    const std::string root = tree.cache("");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string().substr(root.size()));
    }
    return files;
  }

  // The members are built in this order, and the device's initializer reads the install path, so
  // `tree` must stay above it.
  file_system_scope_t file_system;
  install_tree_t tree;
  rcfs_device_t device{"proj", tree.install().c_str()};
  message_capture_t capture;
};

TEST(dds_destination_test, the_first_matching_row_decides) {
  struct case_t {
    const char* name;
    uint8_t normal_map, hdr, nocompress, linear, quality;
    tga_pixel_format_t pixel_format;
    bool console;
    // When false, the remaining columns of the row are fillers that are not compared.
    bool chosen;
    texkit_format_t format;
    bool srgb_unless_linear;
    // Compared for BC7 rows only; the values in BC1 and BC3 rows are not looked at.
    uint32_t bc7_mode_mask;
  };
  // The rows overlap on purpose to fix the precedence: normal_map beats hdr, hdr beats nocompress,
  // and only then does the pixel format decide. Quality matters in one place, RGB on console,
  // where it turns BC1 into BC7; on PC the same flag leaves BC1 and BC3 as they are.
  const case_t cases[] = {
      {"a normal map over everything", 1, 1, 1, 1, 1, tga_format_grey_alpha, true, true, texkit_format_t::bc5, false, 0},
      {"hdr on console", 0, 1, 1, 1, 0, tga_format_color32, true, true, texkit_format_t::bc6h_uf16, false, 0},
      {"hdr on pc, nocompress too", 0, 1, 1, 1, 0, tga_format_color32, false, true, texkit_format_t::r9g9b9e5, false, 0},
      {"nocompress rgba on console", 0, 0, 1, 0, 1, tga_format_color32, true, true, texkit_format_t::b8g8r8a8, true, 0},
      {"nocompress rgb", 0, 0, 1, 0, 0, tga_format_color24, false, true, texkit_format_t::b8g8r8x8, true, 0},
      {"nocompress grey", 0, 0, 1, 0, 0, tga_format_grey, true, true, texkit_format_t::r8, false, 0},
      {"nocompress grey with alpha", 0, 0, 1, 0, 0, tga_format_grey_alpha, false, false, texkit_format_t::bc1, false, 0},
      {"rgba on console", 0, 0, 0, 0, 0, tga_format_color32, true, true, texkit_format_t::bc7, true, 0x3F},
      {"rgba on pc, quality high", 0, 0, 0, 0, 1, tga_format_color32, false, true, texkit_format_t::bc3, true, 0x3F},
      {"rgb on console, quality high", 0, 0, 0, 0, 1, tga_format_color24, true, true, texkit_format_t::bc7, true, 0x0F},
      {"rgb on console", 0, 0, 0, 0, 0, tga_format_color24, true, true, texkit_format_t::bc1, true, 0x0F},
      {"rgb on pc, quality high", 0, 0, 0, 1, 1, tga_format_color24, false, true, texkit_format_t::bc1, true, 0x0F},
      {"grey on console", 0, 0, 0, 1, 1, tga_format_grey, true, true, texkit_format_t::bc4, false, 0},
      {"grey with alpha", 0, 0, 0, 0, 0, tga_format_grey_alpha, true, false, texkit_format_t::bc1, false, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    texture_convert_options_t options = compress_options(c.nocompress, c.linear);
    options.normal_map = c.normal_map;
    options.hdr = c.hdr;
    options.quality = c.quality;
    dds_destination_t destination{};
    ASSERT_EQ(dds_choose_destination(options, c.pixel_format, c.console, destination), c.chosen);
    // A refusal promises nothing about the destination, so its fields are skipped.
    if (!c.chosen) continue;
    EXPECT_EQ(destination.format, c.format);
    EXPECT_EQ(destination.srgb_unless_linear, c.srgb_unless_linear);
    if (c.format == texkit_format_t::bc7) {
      EXPECT_EQ(destination.bc7_mode_mask, c.bc7_mode_mask);
    }
    // BC1 may use its one-bit alpha (with a threshold of 0 it never does).
    if (c.format == texkit_format_t::bc1) {
      EXPECT_TRUE(destination.bc1_alpha_allowed);
    }
  }
}

TEST_F(dds_output_test, a_256_chain_becomes_a_dds_of_the_tables_format) {
  struct case_t {
    const char* name;
    tga_pixel_format_t pixel_format;
    uint8_t nocompress, normal_map, linear, hdr;
    uint32_t dxgi;
    // 148 header bytes plus the chain. In 4x4 blocks, 256 down to 1 is 4096 + 1024 + 256 + 64 + 16
    // + 4 + 1 + 1 + 1 = 5463 blocks: at 8 bytes each the file is 43852 bytes, at 16 it is 87556.
    // Without blocks there are 87381 texels, which gives 349672 bytes at four bytes each and 87529
    // at one.
    uint64_t size;
    int tolerance;  // largest difference of a decoded 8-bit channel
    // These defaults let the PC rows with normal quality leave out the last two columns.
    bool console = false;
    uint8_t quality = 0;
  };
  // The linear flag changes only the format code, for example 71 instead of 72. Both rows of such
  // a pair are later compared with the same input, so the encoder must store the values as they
  // are, without a colour conversion.
  const case_t cases[] = {
      {"rgb", tga_format_color24, 0, 0, 0, 0, 72, 43852, 12},
      {"rgb linear", tga_format_color24, 0, 0, 1, 0, 71, 43852, 12},
      {"rgba", tga_format_color32, 0, 0, 0, 0, 78, 87556, 12},
      {"rgba linear", tga_format_color32, 0, 0, 1, 0, 77, 87556, 12},
      {"normal map", tga_format_color24, 0, 1, 1, 0, 83, 87556, 4},
      {"rgba uncompressed", tga_format_color32, 1, 0, 0, 0, 91, 349672, 1},
      {"rgba uncompressed linear", tga_format_color32, 1, 0, 1, 0, 87, 349672, 1},
      {"rgb uncompressed", tga_format_color24, 1, 0, 0, 0, 93, 349672, 1},
      {"rgb uncompressed linear", tga_format_color24, 1, 0, 1, 0, 88, 349672, 1},
      {"grey uncompressed", tga_format_grey, 1, 0, 1, 0, 61, 87529, 1},
      {"grey", tga_format_grey, 0, 0, 1, 0, 80, 43852, 4},
      {"hdr", tga_format_color32, 0, 0, 1, 1, 67, 349672, 1},
      {"rgba on console", tga_format_color32, 0, 0, 0, 0, 99, 87556, 4, true},
      {"rgba linear on console", tga_format_color32, 0, 0, 1, 0, 98, 87556, 4, true},
      {"rgb on console, quality high", tga_format_color24, 0, 0, 0, 0, 99, 87556, 4, true, 1},
      {"rgb on console", tga_format_color24, 0, 0, 0, 0, 72, 43852, 12, true},
      {"hdr on console", tga_format_color32, 0, 0, 1, 1, 95, 87556, 4, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture lives as long as the test, so messages of an earlier row have to go first.
    capture.messages.clear();
    texture_convert_options_t options = compress_options(c.nocompress, c.linear);
    options.normal_map = c.normal_map;
    options.hdr = c.hdr;
    options.quality = c.quality;
    target_console = c.console;
    const prepared_image_t image = gradient_chain(c.pixel_format);
    // A null cache means the output is written without being stored in a build cache.
    ASSERT_TRUE(compress_and_save_dds(device, nullptr, image, "/t/a.tga", "/t/a.dds", options));
    EXPECT_TRUE(capture.messages.empty());
    const std::string dds = read_file(tree.cache("/t/a.dds"));
    ASSERT_EQ(dds.size(), c.size);
    // The DX10 extension starts after the 4-byte magic and the 124-byte header, and the format
    // code is its first field.
    EXPECT_EQ(le32(dds, 128), c.dxgi);
    // Read as a little-endian number this is 0x00021007: the required header flags plus the one
    // saying that the mip count is valid.
    EXPECT_EQ(hex(dds.substr(8, 4)), "07 10 02 00 ");
    EXPECT_EQ(le32(dds, 28), 9u);
    // The capability field 0x00401008 marks a texture with a mip chain; the single-level test
    // below expects 0x1000 alone.
    EXPECT_EQ(hex(dds.substr(108, 4)), "08 10 40 00 ");

    // The metadata reader sees the same texture.
    auto_ptr_t<file_t> file = device.cache_device()->open("/t/a.dds", fs_open_mode_t::read_only);
    ASSERT_NE(file.get(), nullptr);
    fs_mstat_t mstat;
    ASSERT_TRUE(fs_meta_dds(&mstat, file.get(), 0, 0));
    uint32_t words[2] = {};
    // The return value is the number of words stored for the key, and unpacking needs both.
    ASSERT_EQ(fs_meta_get(words, fs_meta_key_image, &mstat), 2);
    const fs_image_desc_t described = fs_meta_unpack_image(words);
    EXPECT_EQ(described.format, c.dxgi);
    EXPECT_EQ(described.width, 256u);
    EXPECT_EQ(described.height, 256u);
    EXPECT_EQ(described.mip_levels, 9u);
    ASSERT_EQ(mstat.words.size(), 8u);
    EXPECT_EQ(mstat.words[3], c.size - 148);  // the pixel data's stored size

    // Level 0 and the last level decode to what was encoded, in the
    // channels the format keeps.
    texkit_format_t format;
    ASSERT_TRUE(texkit_format_from_dxgi(c.dxgi, format));
    // BC7 is used for RGB sources too, and their alpha is not part of the picture, so it is
    // compared only when the source has four channels.
    const bool alpha = format == texkit_format_t::bc3 || format == texkit_format_t::b8g8r8a8 ||
                       (format == texkit_format_t::bc7 && c.pixel_format == tga_format_color32);
    const int channels = format == texkit_format_t::bc4 || format == texkit_format_t::r8   ? 1
                         : format == texkit_format_t::bc5 ? 2
                         : alpha                          ? 4
                                                          : 3;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(dds.data()) + 148;
    uint64_t offset = 0;
    // Only the largest and the smallest level are decoded, but the offset moves on for each of
    // them. The last level is reached only if the sizes before it are right.
    for (uint32_t level = 0, side = 256; level < 9; ++level, side /= 2) {
      const uint64_t bytes = texkit_level_bytes(format, side, side);
      if (level == 0 || level == 8) {
        // The decoder is given room for four channels per texel, whatever the format stores.
        std::vector<float> decoded(uint64_t(side) * side * 4);
        ASSERT_TRUE(texkit_decode_level_f32(format, side, side, data + offset, bytes, decoded.data()));
        const array_dyn_t<float>& input = image.levels[level];
        int worst = 0;
        for (uint64_t i = 0; i < decoded.size(); ++i) {
          if (int(i % 4) >= channels) continue;
          // The error is measured in steps of an 8-bit channel: a difference of 0.02 is 5.1 and
          // counts as 5.
          worst = std::max(worst, int(std::lround(std::fabs(decoded[i] - input[i]) * 255)));
        }
        EXPECT_LE(worst, c.tolerance) << "level " << level;
      }
      offset += bytes;
    }
    // The level sizes must use up the file exactly, with no padding between or after them.
    EXPECT_EQ(148 + offset, c.size);
  }
}

TEST_F(dds_output_test, a_single_level_4x4_bgra_texture_is_exactly_its_header_and_texels) {
  texture_convert_options_t options = compress_options(1);
  options.nomips = 1;
  const prepared_image_t image = make_image(4, 1, tga_format_color32, [](uint32_t, uint32_t, uint32_t x, uint32_t y) {
    return std::array<float, 4>{x / 3.0f, y / 3.0f, 1.0f, 0.25f};
  });
  ASSERT_TRUE(compress_and_save_dds(device, nullptr, image, "/a.tga", "/a.dds", options));
  const std::string dds = read_file(tree.cache("/a.dds"));
  ASSERT_EQ(dds.size(), 148u + 64u);
  // Writes the reserved and unused header ranges as runs of zero bytes.
  auto zeros = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "00 ";
    return text;
  };
  // With one level the flags lack the mip count bit (07 10 00 00), though the count itself is
  // still written as 1. 5B is 91, the same code as in the uncompressed RGBA row above.
  const std::string expected = "44 44 53 20 7C 00 00 00 07 10 00 00 04 00 00 00 "
                               "04 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 " +
                               zeros(44) + "20 00 00 00 04 00 00 00 44 58 31 30 " + zeros(20) + "00 10 00 00 " +
                               zeros(16) + "5B 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 ";
  EXPECT_EQ(hex(dds.substr(0, 148)), expected);
  // B, G, R, A of each texel, rows first: 0, 85, 170, 255 steps.
  std::string texels;
  for (uint32_t y = 0; y < 4; ++y) {
    // Red is x / 3, hence x * 85 of 255. Alpha 0.25 is 63.75 and rounds to 64, or 0x40.
    for (uint32_t x = 0; x < 4; ++x) texels += std::string{char(0xFF), char(y * 85), char(x * 85), char(0x40)};
  }
  EXPECT_EQ(hex(dds.substr(148)), hex(texels));
}

TEST_F(dds_output_test, values_outside_a_format_become_its_nearest_ones) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_t {
    const char* name;
    uint8_t hdr, nocompress;
    float r, g, b;
    std::string texel;  // the first texel's bytes
  };
  // FF 01 00 F8 is 0xF80001FF: red mantissa 511 with the shared exponent 31, which is 511 * 128 =
  // 65408, the largest value of this format. The 8-bit row is stored as blue, green, red and a
  // filler byte, so infinity shows up as the third byte.
  const case_t cases[] = {
      {"+Inf and the largest", 1, 0, inf, 0, 0, "FF 01 00 F8 "},
      {"above the largest", 1, 0, 1e30f, 0, 0, "FF 01 00 F8 "},
      {"NaN and negatives", 1, 0, nan, -1.0f, -inf, "00 00 00 00 "},
      {"8-bit: +Inf, NaN, negative", 0, 1, inf, nan, -2.0f, "00 00 FF FF "},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    texture_convert_options_t options = compress_options(c.nocompress, 1);
    options.hdr = c.hdr;
    // Every texel of every level is the same, which lets the loop below check the pixel data as
    // one run of equal 4-byte groups.
    const prepared_image_t image = make_image(4, 3, tga_format_color24, [&](uint32_t, uint32_t, uint32_t, uint32_t) {
      return std::array<float, 4>{c.r, c.g, c.b, 1.0f};
    });
    ASSERT_TRUE(compress_and_save_dds(device, nullptr, image, "/a.hdr", "/a.dds", options));
    const std::string dds = read_file(tree.cache("/a.dds"));
    // Levels of 4x4, 2x2 and 1x1 have 16 + 4 + 1 texels of four bytes.
    ASSERT_EQ(dds.size(), 148u + 4 * (16 + 4 + 1));
    for (size_t at = 148; at < dds.size(); at += 4) EXPECT_EQ(hex(dds.substr(at, 4)), c.texel) << at;
  }
  // Through a block encoder: BC1 decodes to the clamped colour.
  const texture_convert_options_t options = compress_options(0, 1);
  const prepared_image_t image = make_image(8, 4, tga_format_color24, [&](uint32_t, uint32_t, uint32_t, uint32_t) {
    return std::array<float, 4>{inf, nan, -3.0f, 1.0f};
  });
  ASSERT_TRUE(compress_and_save_dds(device, nullptr, image, "/b.hdr", "/b.dds", options));
  const std::string dds = read_file(tree.cache("/b.dds"));
  // The 8x8 level takes four blocks and the smaller levels one each, at 8 bytes per block.
  ASSERT_EQ(dds.size(), 148u + 8 * (4 + 1 + 1 + 1));
  uint8_t rgba[64];
  ASSERT_TRUE(texkit_decode_block(texkit_format_t::bc1, reinterpret_cast<const uint8_t*>(dds.data()) + 148, rgba));
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(rgba[t * 4 + 0], 255);
    EXPECT_EQ(rgba[t * 4 + 1], 0);
    EXPECT_EQ(rgba[t * 4 + 2], 0);
    // Alpha must stay opaque even though the destination lets BC1 use its one-bit alpha.
    EXPECT_EQ(rgba[t * 4 + 3], 255);
  }
}

TEST_F(dds_output_test, images_it_cannot_encode_leave_no_output) {
  struct case_t {
    const char* name;
    prepared_image_t image;
    std::string message;
  };
  // Not const, because the second and third images are damaged after the table is built.
  case_t cases[] = {
      {"grey with alpha", gradient_chain(tga_format_grey_alpha, 8, 4),
       "/i.tga: Texdup does not support a two-channel format with red and alpha channels."},
      {"a level short of texels", gradient_chain(tga_format_color24, 8, 4),
       "/i.tga: Failed converting texture with error 1."},
      {"a level of the wrong size", gradient_chain(tga_format_color24, 8, 4),
       "/i.tga: Failed converting texture with error 1."},
  };
  // Takes a single float away, so the 2x2 level has 15 values instead of 16.
  cases[1].image.levels[2].remove(0);
  // The levels still belong to a side of 8, so level 0 no longer matches the stated size.
  cases[2].image.width = 16;
  for (case_t& c : cases) {
    SCOPED_TRACE(c.name);
    capture.messages.clear();
    // Each row gets an empty build cache of its own, so the check that nothing was stored cannot
    // be affected by the row before.
    missed_cache_t missed;
    EXPECT_FALSE(compress_and_save_dds(device, &missed.cache, c.image, "/i.tga", "/i.dds", compress_options()));
    // Exactly one message is expected, and it names the source image, not the output.
    EXPECT_EQ(capture.messages, (std::vector<captured_message_t>{{error_level, c.message}}));
    EXPECT_TRUE(cache_files().empty());
    EXPECT_TRUE(std::filesystem::is_empty(missed.folder.path()));
  }
}

TEST_F(dds_output_test, the_written_output_is_stored_in_the_build_cache) {
  missed_cache_t missed;
  const texture_convert_options_t options = compress_options();
  ASSERT_TRUE(compress_and_save_dds(device, &missed.cache, gradient_chain(tga_format_color32, 16, 5), "/t/s.tga", "/t/s.dds",
                                    options));
  // The entry is compared byte for byte with the output, since a later run takes it in place of a
  // new conversion.
  EXPECT_EQ(read_file(missed.folder / missed.cache.entry_path.c_str()), read_file(tree.cache("/t/s.dds")));
}

// The process's backend, but after a buffer is committed over its target it
// calls `after_commit` with the target's system path: the moment at which
// another process writing the same output could commit its own.
class commit_hook_backend_t final : public fs_backend_t {
 public:
  // Keeps a reference only: the real backend must outlive this object.
  explicit commit_hook_backend_t(fs_backend_t& real) : real_(real) {}

  bool commit_buffer(const char* buffer, const char* target) override {
    const bool committed = real_.commit_buffer(buffer, target);
    // The hook runs after a successful commit and before the caller regains control, so whatever
    // it writes is already in place when compress_and_save_dds goes on to its store.
    if (committed && after_commit) after_commit(target);
    return committed;
  }

  // From here on each call is passed through unchanged, so apart from the hook the device behaves
  // as it does with its own backend.
  bool start() override { return real_.start(); }
  void stop() override { real_.stop(); }
  fs_native_handle_t open(const char* path, fs_open_mode_t mode) override { return real_.open(path, mode); }
  void close(fs_native_handle_t handle) override { real_.close(handle); }
  bool remove(const char* path) override { return real_.remove(path); }
  fs_io_request_t* read(fs_native_handle_t handle, void* buffer, uint64_t size, uint64_t offset,
                        sysfs_callback_t callback, void* argument) override {
    return real_.read(handle, buffer, size, offset, callback, argument);
  }
  fs_io_request_t* write(fs_native_handle_t handle, const void* buffer, uint64_t size, uint64_t offset,
                         sysfs_callback_t callback, void* argument) override {
    return real_.write(handle, buffer, size, offset, callback, argument);
  }
  bool is_done(fs_io_request_t* request) override { return real_.is_done(request); }
  bool wait(fs_io_request_t* request) override { return real_.wait(request); }
  bool release(fs_io_request_t* request) override { return real_.release(request); }
  bool stat_handle(fs_native_handle_t handle, fs_stat_t* record) override { return real_.stat_handle(handle, record); }
  bool stat(const char* path, fs_stat_t* record) override { return real_.stat(path, record); }
  bool create_directory(const char* path) override { return real_.create_directory(path); }
  bool remove_directory(const char* path) override { return real_.remove_directory(path); }
  bool copy(const char* source, const char* destination, bool overwrite) override {
    return real_.copy(source, destination, overwrite);
  }
  bool move(const char* source, const char* destination, uint8_t flags) override {
    return real_.move(source, destination, flags);
  }
  auto_ptr_t<fs_dir_list_t> list(const char* path) override { return real_.list(path); }
  auto_ptr_t<fs_dir_list_t> list_within(const char* root, const char* path) override {
    return real_.list_within(root, path);
  }
  fs_native_handle_t open_within(const char* root, const char* path, fs_open_mode_t mode) override {
    return real_.open_within(root, path, mode);
  }
  bool stat_within(const char* root, const char* path, fs_stat_t* record) override {
    return real_.stat_within(root, path, record);
  }
  bool leads_outside(const char* root, const char* path) override { return real_.leads_outside(root, path); }
  bool set_size(fs_native_handle_t handle, uint64_t size) override { return real_.set_size(handle, size); }
  bool set_root_prefix(const char* text) override { return real_.set_root_prefix(text); }
  fs_native_handle_t open_buffer(const char* path, bool& name_taken) override {
    return real_.open_buffer(path, name_taken);
  }
  bool remove_buffer(const char* path) override { return real_.remove_buffer(path); }
  uint32_t remove_dead_buffers(const char* folder) override { return real_.remove_dead_buffers(folder); }

  // May be left empty, in which case commits are plain forwards.
  std::function<void(const char* target)> after_commit;

 private:
  fs_backend_t& real_;
};

// Two texture objects of one image, or two drivers over one project, write
// the same output: the other process's DDS may replace this one's between its
// write and its store. The entry must still hold what this process built for
// its key, or every later run that shares the cache gets the other texture.
TEST_F(dds_output_test, the_build_cache_stores_what_was_built_when_another_process_replaced_the_output_since) {
  const texture_convert_options_t options = compress_options();
  // The first conversion runs undisturbed and supplies the reference bytes. It uses the same chain
  // and options under another output name, so the second must encode to the same file.
  missed_cache_t alone;
  ASSERT_TRUE(compress_and_save_dds(device, &alone.cache, gradient_chain(tga_format_color32, 16, 5), "/t/s.tga",
                                    "/t/alone.dds", options));
  const std::string built = read_file(tree.cache("/t/alone.dds"));
  ASSERT_EQ(read_file(alone.folder / alone.cache.entry_path.c_str()), built);

  const std::string other = "the DDS that another process made of the same output";
  // Wraps the backend that is in use now. It has to be built before the pointer is swapped, or it
  // would forward to itself.
  commit_hook_backend_t hook(*device.cache_device()->backend);
  hook.after_commit = [&other](const char* target) {
    // Other files may be committed during the run too; only the output under test is replaced.
    if (std::string(target).ends_with("/t/s.dds")) write_file(target, other);
  };
  fs_backend_t* own = device.cache_device()->backend;
  device.cache_device()->backend = &hook;
  missed_cache_t missed;
  // The result is kept in a variable so that the device gets its own backend back before anything
  // is checked; the hook is a local object and must not stay installed.
  const bool saved = compress_and_save_dds(device, &missed.cache, gradient_chain(tga_format_color32, 16, 5), "/t/s.tga",
                                           "/t/s.dds", options);
  device.cache_device()->backend = own;
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_file(tree.cache("/t/s.dds")), other);  // the other process's commit came last
  // A store that read the output file again would hold the other process's text here.
  EXPECT_EQ(read_file(missed.folder / missed.cache.entry_path.c_str()), built);
}

// A fault of the cache folder; `make` returns a reason to skip, or "".
struct output_fault_t {
  const char* name;
  // Applied to the cache folder of the install tree; the mount is owned by the caller, which also
  // undoes it.
  std::string (*make)(const std::string& cache_folder, tmpfs_mount_t& mount);
  // Decides which error message is expected and whether an old output can be placed beforehand.
  bool opened;  // the output could be opened: the write failed
};

std::string read_only_cache(const std::string& folder, tmpfs_mount_t& mount) {
  // Root is not stopped by permission bits, so it needs a real read-only mount; for other users,
  // removing the write permission is enough.
  if (::geteuid() != 0) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    return "";
  }
  return mount.mount(folder, MS_RDONLY, "size=1m") ? "" : "cannot mount a read-only tmpfs";
}

std::string full_cache(const std::string& folder, tmpfs_mount_t& mount) {
  if (::geteuid() != 0) return "a full disk needs a tmpfs, which only root can mount";
  // 16k leaves room to create the file, but not for the 43852 bytes that the 256x256 RGB chain
  // encodes to, so the failure comes while writing.
  if (!mount.mount(folder, 0, "size=16k")) return "cannot mount a tmpfs";
  return "";
}

TEST_F(dds_output_test, an_output_that_cannot_be_written_keeps_the_old_one_without_its_dependency_file) {
  const output_fault_t faults[] = {
      {"a read-only cache", read_only_cache, false},
      {"a full disk", full_cache, true},
  };
  for (const output_fault_t& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A mount for each row, so that one fault cannot carry over into the next.
    tmpfs_mount_t mount;
    // The fault is set up before the old files are written, because a mount over the folder would
    // hide what was there already.
    const std::string skip = fault.make(tree.cache(""), mount);
    if (!skip.empty()) {
      // Printed by hand and followed by `continue`, because GTEST_SKIP would leave the test and
      // drop the remaining faults.
      std::printf("[ SKIPPED  ] %s: %s\n", fault.name, skip.c_str());
      continue;
    }
    // An earlier conversion's output with its dependency file (a read-only
    // cache holds none).
    if (fault.opened) write_file(tree.cache("/o.dds"), "old output");
    // The dependency file can be written even when the cache is read-only, because it lies outside
    // the cache folder.
    write_file(tree.dep("/o.dds"), "version:4\r\n/o.tobj\r\n");
    missed_cache_t missed;
    capture.messages.clear();
    const texture_convert_options_t options = compress_options();
    EXPECT_FALSE(compress_and_save_dds(device, &missed.cache, gradient_chain(tga_format_color24), "/o.tga", "/o.dds",
                                       options));
    ASSERT_FALSE(capture.messages.empty());
    // The failure may be reported in several messages, but none of them may be below or above the
    // error level.
    for (const captured_message_t& m : capture.messages) EXPECT_EQ(m.level, error_level) << m.text;
    // Any one of the messages may be the one that names the file.
    bool named = false;
    for (const captured_message_t& m : capture.messages) {
      if (fault.opened) {
        // A failed write names the source first and then a temporary file whose path ends in the
        // output's name. A failed creation names the output directly.
        named |= m.text.starts_with("/o.tga: Failed to write file <atomic>") && m.text.ends_with("/o.dds.");
      } else {
        named |= m.text == "/o.dds: Failed to create file.";
      }
    }
    EXPECT_TRUE(named);
    // The file system's own reason has to come last, after the message that says which file
    // failed.
    EXPECT_EQ(capture.messages.back().text.starts_with("[fs] Reason: "), true) << capture.messages.back().text;
    EXPECT_FALSE(exists(tree.dep("/o.dds")));
    // No temporary file may be left next to the old output; in the read-only case the folder must
    // still be empty.
    EXPECT_EQ(cache_files(), fault.opened ? std::vector<std::string>{"/o.dds"} : std::vector<std::string>{});
    if (fault.opened) {
      EXPECT_EQ(read_file(tree.cache("/o.dds")), "old output");
    }
    // A failed output must not be stored under its key, or later runs would take the entry for a
    // finished conversion.
    EXPECT_TRUE(std::filesystem::is_empty(missed.folder.path()));
    // Unmounting comes first so that the permissions are given back to the folder itself and not
    // to the root of the mounted file system. Without them the next row could not write there.
    mount.unmount();
    std::filesystem::permissions(tree.cache(""), std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace zarun::test
