/*
 * Tests the steps from 16-bit image to DDS file, first one by one and then together. Samples are
 * unpacked to float normals, each smaller level is made from a larger one by
 * downsample_normal_level, and a level is packed to two 16-bit values a texel.
 * build_normal_map_dds is then checked on whole files, byte for byte in one case. The value 32767
 * stands for zero throughout, so a flat texel packs as FF 7F FF 7F.
 */
#include "png_normal_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun::test {
namespace {

image16_t uniform_image(uint32_t width, uint32_t height, uint16_t r, uint16_t g, uint16_t b) {
  image16_t image;
  image.width = width, image.height = height;
  // The product is taken in 64 bits, so large sides can't overflow it.
  for (uint64_t i = 0; i < uint64_t(width) * height; ++i) {
    for (uint16_t s : {r, g, b, uint16_t(65535)}) image.samples.append(s);
  }
  return image;
}

std::vector<uint8_t> bytes_of(const array_dyn_t<uint8_t>& a) { return {a.data(), a.data() + a.size()}; }

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  // Steps over two digits and one separator. The bound lets the last pair stand with or without a
  // trailing space.
  for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(PngNormalMap, SamplesAndPacking) {
  struct unpack_row_t {
    uint16_t sample;
    float expected;
  };
  // With R and G at 32767 the vector is (0, 0, z): 65535 and 0 give +1 and
  // -1, and 32767 has no direction and becomes (0, 0, 1).
  for (const unpack_row_t& r : {unpack_row_t{65535, 1.0f}, {32767, 1.0f}, {0, -1.0f}}) {
    image16_t image = uniform_image(1, 1, 32767, 32767, r.sample);
    normal_level_t level;
    ASSERT_TRUE(unpack_normal_map16(image, level));
    EXPECT_EQ(level.normals[0], 0.0f) << r.sample;
    EXPECT_EQ(level.normals[2], r.expected) << r.sample;
  }
  struct pack_row_t {
    float value;
    uint16_t expected;
  };
  // Zero lies at 32767, which leaves 32768 steps above it and 32767 below. So 0.5 gives 32767 +
  // 16384 = 49151, while -0.5 falls on 16383.5 and is expected as 16384. Values beyond 1 or -1 are
  // clamped, and NaN packs as 0.
  const pack_row_t packs[] = {{1.0f, 65535},   {-1.0f, 0},       {0.0f, 32767},  {0.5f, 49151},
                              {-0.5f, 16384},  {2.0f, 65535},    {-2.0f, 0},     {NAN, 0}};
  for (const pack_row_t& r : packs) EXPECT_EQ(pack_snorm16(r.value), r.expected) << r.value;
  struct widen_row_t {
    uint8_t byte;
    uint16_t expected;
  };
  // Byte 127 must land on 32767, the zero of the 16-bit range; repeating the byte would give 127 *
  // 257 = 32639 and tilt flat 8-bit maps. From there up each step adds 256: 128 gives 33023 and
  // 255 gives 65535.
  const widen_row_t widens[] = {{0, 0}, {1, 258}, {127, 32767}, {128, 33023}, {254, 65279}, {255, 65535}};
  for (const widen_row_t& r : widens) EXPECT_EQ(widen_sample8(r.byte), r.expected) << int(r.byte);
}

// Texels without direction pack as straight up, never as NaN.
TEST(PngNormalMap, DirectionlessTexels) {
  image16_t flat = uniform_image(1, 1, 32767, 32767, 32767);
  normal_level_t level;
  ASSERT_TRUE(unpack_normal_map16(flat, level));
  EXPECT_EQ(std::vector<float>(level.normals.data(), level.normals.data() + 3), (std::vector<float>{0, 0, 1}));
  // A 2x2 block of opposite normals sums to nothing.
  normal_level_t cancel;
  cancel.width = cancel.height = 2;
  // Two normals along +x and two along -x, three floats each.
  for (float v : {1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f}) cancel.normals.append(v);
  normal_level_t next;
  ASSERT_TRUE(downsample_normal_level(cancel, 0.5f, next));
  EXPECT_EQ(std::vector<float>(next.normals.data(), next.normals.data() + 3), (std::vector<float>{0, 0, 1}));
  array_dyn_t<uint8_t> packed;
  ASSERT_TRUE(pack_normal_level16(next, packed));
  // Two values of 0x7FFF, low byte first. Z has no place in the packed texel.
  EXPECT_EQ(bytes_of(packed), (std::vector<uint8_t>{0xFF, 0x7F, 0xFF, 0x7F}));
}

TEST(PngNormalMap, FlatteningByLevel) {
  // (1, 0, 0) everywhere: level 1 is flattened by f, then normalised.
  normal_level_t level;
  level.width = level.height = 2;
  for (int i = 0; i < 4; ++i) level.normals.append(1.0f), level.normals.append(0.0f), level.normals.append(0.0f);
  normal_level_t next;
  const float f = 0.25f;
  ASSERT_TRUE(downsample_normal_level(level, f, next));
  ASSERT_EQ(next.width, 1u);
  // With f = 0.25 the vector before scaling is (0.75, 0, 0.25), its length about 0.7906, and the
  // result about (0.9487, 0, 0.3162).
  const float length = std::sqrt((1 - f) * (1 - f) + f * f);
  EXPECT_NEAR(next.normals[0], (1 - f) / length, 1e-7f);
  EXPECT_EQ(next.normals[1], 0.0f);
  EXPECT_NEAR(next.normals[2], f / length, 1e-7f);
}

TEST(PngNormalMap, DdsFiles) {
  struct row_t {
    const char* name;
    uint32_t width, height;
    size_t size;
    uint32_t levels;
  };
  // The size is 128 + 4 bytes for each texel of all levels. A side that reaches 1 stays there
  // while the other goes on halving: 256x64 ends in 4x1, 2x1 and 1x1, nine levels with 21847
  // texels, hence 87516 bytes.
  const row_t rows[] = {{"4x2", 4, 2, 172, 3}, {"1x1", 1, 1, 132, 1}, {"256x64", 256, 64, 87516, 9}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    array_dyn_t<uint8_t> dds;
    ASSERT_TRUE(build_normal_map_dds(uniform_image(r.width, r.height, 32767, 32767, 65535), dds));
    const std::vector<uint8_t> bytes = bytes_of(dds);
    ASSERT_EQ(bytes.size(), r.size);
    EXPECT_EQ(bytes[28], r.levels);
    // These flags, and those at offset 108, are the same for each size, even for 1x1 with its
    // single level.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), hex("07 10 02 00 "));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 108, bytes.begin() + 112), hex("08 10 40 00 "));
    for (size_t i = 128; i < bytes.size(); i += 4) {
      ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + long(i), bytes.begin() + long(i) + 4), hex("FF 7F FF 7F "));
    }
  }
  array_dyn_t<uint8_t> dds;
  ASSERT_TRUE(build_normal_map_dds(uniform_image(4, 2, 32767, 32767, 65535), dds));
  // The DDS header stores height before width, so 2 comes ahead of 4; the last number is the level
  // count.
  std::string expected = "44 44 53 20 7C 00 00 00 07 10 02 00 02 00 00 00 04 00 00 00 00 00 00 00 00 00 00 00 "
                         "03 00 00 00 ";
  for (int i = 0; i < 44; ++i) expected += "00 ";
  // The pixel format starts at offset 76: 32 bits a texel, the first channel in the low 16 bits
  // and the second in the high 16.
  expected += "20 00 00 00 40 00 00 00 00 00 00 00 20 00 00 00 FF FF 00 00 00 00 FF FF 00 00 00 00 00 00 00 00 "
              "08 10 40 00 ";
  for (int i = 0; i < 16; ++i) expected += "00 ";
  for (int i = 0; i < 11; ++i) expected += "FF 7F FF 7F ";
  EXPECT_EQ(bytes_of(dds), hex(expected));
}

TEST(PngNormalMap, SizeMustBePowerOfTwo) {
  message_capture_t capture;
  array_dyn_t<uint8_t> dds;
  // One bad side is enough: 64 is a power of two, 48 is not.
  EXPECT_FALSE(build_normal_map_dds(uniform_image(48, 64, 32767, 32767, 65535), dds));
  EXPECT_EQ(capture.messages,
            (std::vector<captured_message_t>{{3, "The image must have size which is power of two"}}));
}

}  // namespace
}  // namespace zarun::test
