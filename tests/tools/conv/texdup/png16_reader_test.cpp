/*
 * Runs read_png16 on PNG files made in memory by make_png and served through memory_file_t, so no
 * disk is involved. One test feeds files that must be refused and compares the reported messages.
 * The other feeds each accepted colour type and depth and compares the texels, which come out as
 * four 16-bit samples whatever the file held. In both, a message_capture_t stands ready before the
 * read, because its list is checked afterwards.
 */
#include "png16_reader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "png_test_files.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun::test {
namespace {

constexpr uint32_t warning_level = 2;
constexpr uint32_t error_level = 3;

TEST(Png16Reader, Refusals) {
  struct row_t {
    const char* name;
    std::string file;
    std::vector<captured_message_t> first_messages;  // the start of what is reported
  };
  // Cutting 30 bytes off this file removes the 12-byte IEND chunk and reaches back into the image
  // data, so the reader runs dry in the middle of the picture.
  const std::string whole = make_png(4, 4, PNG_COLOR_TYPE_RGB, 16);
  const row_t rows[] = {
      {"grey", make_png(2, 2, PNG_COLOR_TYPE_GRAY, 8), {{error_level, "PNG has unsupported color type 0\n"}}},
      {"palette", make_png(2, 2, PNG_COLOR_TYPE_PALETTE, 8), {{error_level, "PNG has unsupported color type 3\n"}}},
      {"4-bit palette", make_png(2, 2, PNG_COLOR_TYPE_PALETTE, 4), {{error_level, "PNG has unsupported color type 3\n"}}},
      {"truncated", whole.substr(0, whole.size() - 30), {{error_level, "[png] error reading image file."}}},
      {"empty", "", {{error_level, "[png] error reading image file."}}},
      {"wider than a texture can be", make_png(png16_max_side + 1, 1, PNG_COLOR_TYPE_RGB, 8),
       {{warning_level, "Image width exceeds user limit in IHDR"}, {error_level, "Invalid IHDR data"}}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    memory_file_t file("/n.png", r.file);
    image16_t image;
    message_capture_t capture;
    EXPECT_FALSE(read_png16(file, image));
    // Guards the iterator arithmetic below and, as every row lists at least one message, the call
    // to back() too.
    ASSERT_GE(capture.messages.size(), r.first_messages.size());
    EXPECT_EQ(std::vector<captured_message_t>(capture.messages.begin(),
                                              capture.messages.begin() + long(r.first_messages.size())),
              r.first_messages);
    EXPECT_EQ(capture.messages.back().level, error_level);
    // A refused file may leave samples behind, but no more than one row of the widest image, at
    // four samples a texel.
    EXPECT_LE(image.samples.size(), uint64_t(png16_max_side) * 4);
  }
}

TEST(Png16Reader, SamplesOfEveryAcceptedKind) {
  struct row_t {
    const char* name;
    int color_type, bit_depth;
    std::vector<uint16_t> expected;  // the first texel's four samples
    bool widened;
  };
  const row_t rows[] = {
      {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16, {0x0102, 0x0304, 0xFFFE, 0x00FF}, false},
      {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x0102, 0x0304, 0xFFFE, 0x1234}, false},
      {"8-bit RGB", PNG_COLOR_TYPE_RGB, 8, {0, 258, 32767, 65535}, true},
      {"8-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, {0, 258, 32767, 33023}, true},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // The lambdas capture nothing, so they convert to the plain function pointer make_png takes;
    // the unary plus gives both arms of the conditional that same pointer type.
    const auto sixteen = [](uint64_t i) { return uint32_t(std::vector<uint32_t>{0x0102, 0x0304, 0xFFFE, 0x1234}[i % 4]); };
    const auto eight = [](uint64_t i) { return uint32_t(std::vector<uint32_t>{0, 1, 127, 128}[i % 4]); };
    // RGB files take the first three values of each group of four.
    const std::string bytes = make_png(
        2, 2, r.color_type, r.bit_depth,
        r.bit_depth == 16 ? (r.color_type == PNG_COLOR_TYPE_RGB ? +[](uint64_t i) {
          // make_png counts samples as they are stored, and RGB stores three a texel. With i % 3
          // each texel gets the same values; i % 4 would shift them from one texel to the next.
          return uint32_t(std::vector<uint32_t>{0x0102, 0x0304, 0xFFFE}[i % 3]);
        } : +sixteen)
                          : (r.color_type == PNG_COLOR_TYPE_RGB ? +[](uint64_t i) {
                              return uint32_t(std::vector<uint32_t>{0, 1, 127}[i % 3]);
                            } : +eight));
    memory_file_t file("/n.png", bytes);
    image16_t image;
    message_capture_t capture;
    ASSERT_TRUE(read_png16(file, image));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    // 2 x 2 texels of four samples, for RGB files as well.
    ASSERT_EQ(image.samples.size(), 16u);
    for (uint64_t t = 0; t < 4; ++t) {
      std::vector<uint16_t> texel(image.samples.data() + t * 4, image.samples.data() + t * 4 + 4);
      if (r.color_type == PNG_COLOR_TYPE_RGB && !r.widened) texel[3] = 0x00FF;  // the filler, 16-bit
      EXPECT_EQ(texel, r.expected) << t;
    }
    if (r.widened) {
      // Widening from 8 bits is accepted but must be reported once, as a warning. The text between
      // the quotes is left open here.
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].level, warning_level);
      EXPECT_NE(capture.messages[0].text.find("Automatic conversion of '"), std::string::npos);
      EXPECT_NE(capture.messages[0].text.find("' used, no filtering was done"), std::string::npos);
    } else {
      EXPECT_TRUE(capture.messages.empty());
    }
  }
}

}  // namespace
}  // namespace zarun::test
