/*
 * Pins the bytes the DDS header writer emits, then checks which in-memory files the reader accepts
 * and what it reports. The writer is compared with hand-written bytes. The reader's DX10 inputs
 * come from that same writer, some with single bytes patched, so a writer fault can also surface
 * as a reader failure. Legacy files are assembled field by field.
 */
#include "texkit/dds_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarun {
namespace {

// The cast before the shift keeps a top byte of 0x80 or more out of an int's sign bit.
uint32_t read32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A single-level 4x4 B8G8R8A8 sRGB texture, byte for byte.
TEST(TexkitDdsHeader, SingleLevelBytes) {
  // Starting from zero means bytes not set below are checked too. The header array is
  // uninitialised, so the writer must fill all 148 bytes to match.
  std::vector<uint8_t> expected(148, 0);
  const uint8_t head[] = {0x44, 0x44, 0x53, 0x20, 0x7C, 0, 0, 0, 0x07, 0x10, 0, 0, 4, 0, 0, 0,
                          4,    0,    0,    0,    0,    0, 0, 0, 0,    0,    0, 0, 1, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), expected.begin());
  const uint8_t pixel_format[] = {0x20, 0, 0, 0, 4, 0, 0, 0, 0x44, 0x58, 0x31, 0x30};
  std::copy(std::begin(pixel_format), std::end(pixel_format), expected.begin() + 76);
  expected[108] = 0x00;
  expected[109] = 0x10;
  const uint8_t dx10[] = {0x5B, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(dx10), std::end(dx10), expected.begin() + 128);
  uint8_t header[148];
  texkit_dds_write_header(91, 4, 4, 1, header);
  EXPECT_EQ(std::vector<uint8_t>(header, header + 148), expected);
}

TEST(TexkitDdsHeader, ChainFlags) {
  uint8_t header[148];
  texkit_dds_write_header(72, 256, 256, 9, header);
  // More than one level adds the mipmap-count bit 0x20000 to the single-level 0x1007.
  EXPECT_EQ(read32(header + 8), 0x21007u);   // 07 10 02 00
  EXPECT_EQ(read32(header + 28), 9u);
  EXPECT_EQ(read32(header + 108), 0x401008u);  // 08 10 40 00
  EXPECT_EQ(read32(header + 128), 72u);
}

// With no DX10 part the payload starts at byte 128. The masks at 92 and 96 put red in the low 16
// bits and green in the high 16.
std::vector<uint8_t> legacy_r16g16(uint32_t width, uint32_t height, uint32_t levels, uint64_t payload) {
  std::vector<uint8_t> file(128 + payload, 0);
  auto put = [&](uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[offset + i] = uint8_t(v >> (8 * i));
  };
  put(0, 0x20534444);
  put(4, 124);
  put(8, 0x21007);
  put(12, height);
  put(16, width);
  put(28, levels);
  put(76, 32);
  put(80, 0x40);
  put(88, 32);
  put(92, 0x0000FFFF);
  put(96, 0xFFFF0000);
  put(108, 0x401008);
  return file;
}

TEST(TexkitDdsHeader, Reader) {
  struct row_t {
    const char* name;
    std::vector<uint8_t> file;
    bool ok;
    texkit_format_t format;
    uint32_t levels;
    uint64_t payload;
  };
  auto dx10 = [](uint32_t dxgi, uint32_t w, uint32_t h, uint32_t levels, uint64_t payload) {
    std::vector<uint8_t> file(148 + payload, 0);
    texkit_dds_write_header(dxgi, w, h, levels, file.data());
    return file;
  };
  std::vector<uint8_t> not_a_texture = dx10(72, 8, 8, 4, 56);
  not_a_texture[109] = 0;  // caps without the texture bit
  std::vector<uint8_t> volume = dx10(72, 8, 8, 4, 56);
  volume[132] = 4;
  // Another writer's single level: linear-size flag and size, mipmap count 0.
  std::vector<uint8_t> other_writer = dx10(72, 8, 8, 1, 32);
  // The flags become 0x81007 and the size field at 20 reads 256, yet the row expects 32 bytes and
  // one level: the size must come from the dimensions, and count 0 means 1.
  other_writer[10] = 0x08;
  other_writer[21] = 0x01;
  other_writer[28] = 0;
  std::vector<uint8_t> unknown_dxgi = dx10(2, 4, 4, 1, 64);
  // BC1 at 8x8 needs 32 + 8 + 8 + 8 = 56 bytes, so 55 is one short. Five levels fail despite ample
  // payload, because the fourth is already 1x1. Legacy 2x2 needs 16 + 4 = 20 bytes, so 19 fails.
  const row_t rows[] = {
      {"bc1 chain", dx10(72, 8, 8, 4, 32 + 8 + 8 + 8), true, texkit_format_t::bc1, 4, 56},
      {"bgra single", dx10(87, 4, 4, 1, 64), true, texkit_format_t::b8g8r8a8, 1, 64},
      {"short payload", dx10(72, 8, 8, 4, 55), false, texkit_format_t::bc1, 0, 0},
      {"chain past 1x1", dx10(72, 8, 8, 5, 128), false, texkit_format_t::bc1, 0, 0},
      {"not a texture", not_a_texture, false, texkit_format_t::bc1, 0, 0},
      {"volume", volume, false, texkit_format_t::bc1, 0, 0},
      {"other writer", other_writer, true, texkit_format_t::bc1, 1, 32},
      {"unknown dxgi", unknown_dxgi, false, texkit_format_t::bc1, 0, 0},
      {"header only", std::vector<uint8_t>(100, 0), false, texkit_format_t::bc1, 0, 0},
      {"legacy r16g16 256x64", legacy_r16g16(256, 64, 9, 4 * (16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 2 + 1)),
       true, texkit_format_t::r16g16, 9, 4 * (16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 2 + 1)},
      {"legacy 1x1", legacy_r16g16(1, 1, 1, 4), true, texkit_format_t::r16g16, 1, 4},
      {"legacy short", legacy_r16g16(2, 2, 2, 19), false, texkit_format_t::r16g16, 0, 0},
  };
  for (const row_t& row : rows) {
    texkit_dds_info_t info;
    ASSERT_EQ(texkit_dds_read(row.file.data(), row.file.size(), info), row.ok) << row.name;
    // Refused rows hold only filler in their last three fields.
    if (!row.ok) continue;
    EXPECT_EQ(info.format, row.format) << row.name;
    EXPECT_EQ(info.level_count, row.levels) << row.name;
    EXPECT_EQ(info.payload_bytes, row.payload) << row.name;
  }
}

}  // namespace
}  // namespace zarun
