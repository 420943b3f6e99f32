/*
 * Checks that radiance_check_pixel_data refuses a Radiance file whose pixels end too early. Each
 * case is a whole file in memory, and both the verdict and the exact messages are compared. Files
 * that are not Radiance, or that the decoder turns down by itself, must pass without a message, as
 * missing pixels are all this check reports.
 */
#include "radiance_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/message_capture.h"

namespace zarun::test {
namespace {

std::vector<std::string> check(const std::string& bytes, bool expect_ok) {
  message_capture_t capture;
  EXPECT_EQ(radiance_check_pixel_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "/i.hdr"),
            expect_ok);
  std::vector<std::string> texts;
  // Keeps the texts alone; the levels are not compared.
  for (const captured_message_t& m : capture.messages) texts.push_back(m.text);
  return texts;
}

TEST(RadianceCheck, DeclaredPixelsMustBeThere) {
  // The first byte is not 2, so a plain row of these pixels can't be taken for the start of a
  // run-length scanline.
  const std::string px("\x80\x40\x20\x81", 4);
  const std::string line16 = radiance_rle_scanline(16, px);
  std::string flat16;
  for (int i = 0; i < 16; ++i) flat16 += px;
  // A run-length first scanline, then plain pixels: the decoder starts over
  // and reads the whole image plain from the second scanline on.
  const std::string switched = radiance_file(16, 2, line16 + flat16 + flat16);
  std::string bad_length = line16;
  // Byte 3 is the low byte of the length in the scanline's header; 15 contradicts the width of 16.
  bad_length[3] = 15;
  // A plain pixel takes 4 bytes, so 2x2 needs 16 and the short file has 15. The switching file
  // needs 2 * 64 plain bytes after its first scanline, and losing one of them is enough for a
  // refusal.
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<std::string> messages;
  } cases[] = {
      {"flat, complete", radiance_file(2, 2, px + px + px + px), true, {}},
      {"flat, a byte short", radiance_file(2, 2, px + px + px + px.substr(0, 3)), false,
       {"/i.hdr: The file is too short for a Radiance image of 2x2."}},
      {"run-length, complete", radiance_file(16, 2, line16 + line16), true, {}},
      {"run-length, a scanline short", radiance_file(16, 2, line16), false,
       {"/i.hdr: The file is too short for a Radiance image of 16x2."}},
      {"run-length, cut inside a packet", radiance_file(16, 1, line16.substr(0, line16.size() - 1)), false,
       {"/i.hdr: The file is too short for a Radiance image of 16x1."}},
      {"run-length, switching to plain pixels", switched, true, {}},
      {"run-length, switching to plain pixels too few", switched.substr(0, switched.size() - 1), false,
       {"/i.hdr: The file is too short for a Radiance image of 16x2."}},
      {"wide rows stored flat", radiance_file(16, 1, flat16), true, {}},
      {"scanline length the decoder refuses", radiance_file(16, 1, bad_length), true, {}},
      {"no format line", radiance_file(2, 2, "", "EXPOSURE=1"), true, {}},
      {"other resolution layout", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 2 -Y 2\n", true, {}},
      {"side above the decoder's limit", radiance_file(16385, 1, ""), true, {}},
      {"not a Radiance file", "P6\n2 2\n", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.bytes, c.ok), c.messages);
  }
}

}  // namespace
}  // namespace zarun::test
