/*
 * Tests the two ways into the Targa code: tga_reader_t::read_header, which works on a file and
 * yields size and pixel format, and tga_check_pixel_data, which works on bytes in memory before
 * decoding. Cases start from a valid targa_t, change a few fields and turn it into bytes. Messages
 * are compared in full and in order. The header tests expect a reason for each refusal, while the
 * pixel check lets through in silence what the decoder itself refuses.
 */
#include "tga_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_files.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun::test {
namespace {

constexpr uint32_t error_level = 3;

// What read_header makes of `bytes` under the name "/t.tga".
struct header_result_t {
  bool ok = false;
  uint32_t width = 0, height = 0;
  tga_pixel_format_t format = tga_format_color32;
  std::vector<std::string> errors;
};

header_result_t read(const std::string& bytes) {
  memory_file_t file("/t.tga", bytes);
  // The expected messages start with the bare name "/t.tga".
  file.location_prefix.clear();
  message_capture_t capture;
  tga_reader_t reader;
  // The reader only holds a pointer, so the file has to live as long as the reader does.
  reader.file = &file;
  header_result_t result;
  result.ok = reader.read_header();
  // Copied after a refusal too; the refusal test looks at ok and errors alone.
  result.width = reader.width, result.height = reader.height, result.format = reader.format;
  for (const captured_message_t& m : capture.messages) {
    EXPECT_EQ(m.level, error_level) << m.text;
    result.errors.push_back(m.text);
  }
  return result;
}

targa_t palette_targa() {
  targa_t t;
  t.color_map_type = 1, t.image_type = 1, t.color_map_length = 2, t.color_map_entry_size = 24;
  t.width = 2, t.height = 2, t.depth = 8, t.descriptor = 0x20;
  // Two entries of 3 bytes, then one index for each of the four pixels, all naming the last entry.
  // With the 18-byte header the file has 28 bytes. Nothing ties these strings to the fields above,
  // so a test that changes one must adjust the other.
  t.color_map = std::string(6, '\x40'), t.pixels = std::string(4, '\x01');
  return t;
}

TEST(TgaReader, AcceptedTypesAndTheirFormats) {
  targa_t palette32 = palette_targa();
  palette32.color_map_entry_size = 32, palette32.color_map = std::string(8, '\x40');
  targa_t rle24 = solid_targa(2, 2, "abc");
  // Type 10 is the run-length form of type 2. In 0x83 the high bit marks a run and the low seven
  // bits hold its length less one, so four pixels follow from one "abc". The literal is split
  // because a, b and c are hex digits and would be read as part of the escape.
  rle24.image_type = 10, rle24.pixels = "\x83" "abc";
  targa_t grey = solid_targa(3, 1, "g");
  grey.image_type = 3;
  targa_t grey_alpha = solid_targa(3, 1, "ga");
  // The low four bits of the descriptor give the alpha bits, 8 here, which makes a 16-bit grey
  // pixel grey with alpha. 0x82 is a run of three.
  grey_alpha.image_type = 11, grey_alpha.descriptor = 0x08, grey_alpha.pixels = "\x82" "ga";
  targa_t with_id = solid_targa(1, 2, "abcd");
  with_id.id = "an image id";
  const struct {
    const char* name;
    targa_t targa;
    uint32_t width, height;
    tga_pixel_format_t format;
  } cases[] = {
      {"24-bit palette", palette_targa(), 2, 2, tga_format_color24},
      {"32-bit palette", palette32, 2, 2, tga_format_color32},
      {"32-bit colour", solid_targa(5, 3, "abcd"), 5, 3, tga_format_color32},
      {"24-bit run-length colour", rle24, 2, 2, tga_format_color24},
      {"grey", grey, 3, 1, tga_format_grey},
      {"grey with alpha, run-length", grey_alpha, 3, 1, tga_format_grey_alpha},
      {"image id skipped", with_id, 1, 2, tga_format_color32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const header_result_t r = read(c.targa.bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.format, c.format);
  }
}

TEST(TgaReader, EveryRefusalReportsItsReason) {
  const std::string l = "/t.tga: The file does not seem like a Targa image - ";
  // Starts from a valid 2x2 image of 24 bits, so the change made by the case is what causes the
  // refusal.
  const auto with = [](std::function<void(targa_t&)> change) {
    targa_t t = solid_targa(2, 2, "abc");
    change(t);
    return t.bytes();
  };
  // The same for palette images. Uncompressed files also pass a length check, so the case with
  // 16-bit indices doubles its pixels to get past it to the refusal it is after.
  const auto with_palette = [](std::function<void(targa_t&)> change) {
    targa_t t = palette_targa();
    change(t);
    return t.bytes();
  };
  // Image type 0x12 has a valid low part with a foreign bit, and 8 is the run-length bit with no
  // kind of image beside it; both must be refused.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> errors;
  } cases[] = {
      {"shorter than a header", std::string(17, '\0'),
       {"/t.tga: The file is too short to be a proper Targa image - only 17 bytes."}},
      {"colour map type", with([](targa_t& t) { t.color_map_type = 2; }),
       {l + "color map type is 2, we expected 0 or 1."}},
      {"image type with foreign bits", with([](targa_t& t) { t.image_type = 0x12; }),
       {l + "image type is 18, we expected 1, 2, 3, or 9, 10, 11."}},
      {"image type without a kind", with([](targa_t& t) { t.image_type = 8; }),
       {l + "image type is 8, we expected 1, 2, 3, or 9, 10, 11."}},
      {"palette entries without palette", with([](targa_t& t) { t.color_map_length = 3; }),
       {l + "no palette should be present, yet there are 3 palette entries."}},
      {"palette without entries", with_palette([](targa_t& t) { t.color_map_length = 0; }),
       {l + "palette should be present, yet it is marked as having zero entries."}},
      {"palette entry size", with([](targa_t& t) { t.color_map_entry_size = 12; }),
       {l + "12 bits per pixel for palette entry is an unexpected value."}},
      {"palette entry size of 8, a pixel depth only", with([](targa_t& t) { t.color_map_entry_size = 8; }),
       {l + "8 bits per pixel for palette entry is an unexpected value."}},
      {"pixel depth", with([](targa_t& t) { t.depth = 12; }), {l + "12 bits per pixel is an unexpected value."}},
      {"descriptor", with([](targa_t& t) { t.descriptor = 0x80; }), {l + "suspicious image descriptor value 128."}},
      {"every check at once, no size check",
       with([](targa_t& t) {
         // Five bad fields give five messages in header order: these checks don't stop at the
         // first failure.
         t.color_map_type = 3, t.image_type = 0, t.color_map_entry_size = 1, t.depth = 1, t.descriptor = 0x10;
         // With no pixels the file is also too short, yet no message says so, since the length is
         // not checked once the header is refused.
         t.pixels.clear();
       }),
       {l + "color map type is 3, we expected 0 or 1.", l + "image type is 0, we expected 1, 2, 3, or 9, 10, 11.",
        l + "1 bits per pixel for palette entry is an unexpected value.", l + "1 bits per pixel is an unexpected value.",
        l + "suspicious image descriptor value 16."}},
      {"plain pixels cut short", with([](targa_t& t) { t.pixels.pop_back(); }),
       {"/t.tga: The file is too short for an uncompressed Targa image - expected at least 30 bytes instead of 29 "
        "bytes."}},
      {"image id cut short", with([](targa_t& t) {
         // The cut at 30 leaves the header and 12 of the 40 id bytes. The run-length type keeps
         // the length check for plain pixels out of the way, so the failure comes from the read:
         // first the file system's message, then the reader's.
         t.image_type = 10, t.pixels = "\x83" "abc", t.id = std::string(40, 'i');
       }).substr(0, 30),
       {"[fs] cached read - read request too big (/t.tga)", "/t.tga: Failed to read post-header block of the file."}},
      {"colour-mapped type without palette", with([](targa_t& t) { t.image_type = 1; }),
       {"/t.tga: Possibly not a Targa image? Color-mapped (palettized), yet there is no palette present."}},
      {"palette not from 0", with_palette([](targa_t& t) { t.color_map_first = 2; }),
       {"/t.tga: Palettized Targa images with non-zero-based palette are currently unsupported."}},
      {"16-bit indices", with_palette([](targa_t& t) { t.depth = 16, t.pixels += t.pixels; }),
       {"/t.tga: Palettized Targa images are currently supported only for byte-per-pixel format. The image uses 16 "
        "bits per pixel."}},
      {"16-bit palette entries", with_palette([](targa_t& t) { t.color_map_entry_size = 16; }),
       {"/t.tga: Palettized Targa images with palettes of different bit depth than 24 or 32 are currently "
        "unsupported. The file uses 16 bits."}},
      {"15-bit colour", with([](targa_t& t) { t.depth = 15, t.pixels = std::string(8, '\0'); }),
       {"/t.tga: Color Targa images other than 24-bits or 32-bits per pixel are currently unsupported. The image "
        "uses 15 bits per pixel."}},
      {"grey of 16 bits without alpha bits", with([](targa_t& t) {
         // Four alpha bits instead of 8, so the 16-bit pixel does not count as grey with alpha.
         // Two bytes a pixel make 8 for the 2x2 image.
         t.image_type = 3, t.depth = 16, t.descriptor = 0x04, t.pixels = std::string(8, '\0');
       }),
       {"/t.tga: Greyscale Targa images other than 8-bits per pixel are currently unsupported. The image uses 16 "
        "bits per pixel."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const header_result_t r = read(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, c.errors);
  }
}

// What the check before decoding says of `bytes` (location "L", image "I").
std::vector<std::string> pixel_check(const std::string& bytes, bool expect_ok) {
  message_capture_t capture;
  // Two different names show which one a message uses: the short plain file is reported first
  // under "L", then under "I".
  EXPECT_EQ(tga_check_pixel_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "L", "I"), expect_ok);
  std::vector<std::string> texts;
  for (const captured_message_t& m : capture.messages) texts.push_back(m.text);
  return texts;
}

TEST(TgaPixelCheck, DeclaredPixelsMustBeThere) {
  const std::string short_rle = "I: The file is too short for a run-length encoded Targa image.";
  targa_t rle = solid_targa(4, 2, "abc");
  rle.image_type = 10;
  // 1 + 3 bytes for the run and 1 + 12 for the raw packet, together 17 bytes and 8 pixels, as 4x2
  // needs. Dropping 13 bytes below removes exactly the raw packet.
  rle.pixels = std::string("\x83" "abc" "\x03" "abcabcabcabc", 17);  // a run of 4, then 4 raw pixels
  targa_t rle_palette = palette_targa();
  // One run covers all four pixels with index 1.
  rle_palette.image_type = 9, rle_palette.pixels = "\x83\x01";
  targa_t no_palette_bytes = rle_palette;
  // Leaves 5 of the 6 palette bytes, so the data ends even before the place where pixels would
  // start.
  no_palette_bytes.color_map.pop_back();
  no_palette_bytes.pixels.clear();
  targa_t plain_palette = palette_targa();
  targa_t foreign = solid_targa(4, 4, "abc");  // the decoder refuses it, whatever its length
  // Colour map type 2 makes the header invalid, so the missing pixels must not be reported.
  foreign.color_map_type = 2, foreign.pixels.clear();
  // Two cases are shorter than a header and differ in outcome: ten zero bytes pass, but 17 bytes
  // of a run-length file are refused as too short.
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<std::string> messages;
  } cases[] = {
      {"complete run-length", rle.bytes(), true, {}},
      {"run-length missing its last raw pixel", rle.bytes().substr(0, rle.bytes().size() - 1), false, {short_rle}},
      {"run-length missing its last packet", rle.bytes().substr(0, rle.bytes().size() - 13), false, {short_rle}},
      {"run-length palette image", rle_palette.bytes(), true, {}},
      {"run-length palette image without pixels", no_palette_bytes.bytes(), false, {short_rle}},
      {"plain palette image", plain_palette.bytes(), true, {}},
      {"plain palette image cut in its pixels", plain_palette.bytes().substr(0, 27), false,
       {"L: The file is too short for an uncompressed Targa image - expected at least 28 bytes instead of 27 bytes.",
        "I: Failed to detect source file tga header."}},
      {"shorter than a header", std::string(10, '\0'), true, {}},
      {"run-length header cut before its last bytes", rle.bytes().substr(0, 17), false, {short_rle}},
      {"refused by the decoder", foreign.bytes(), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files that pass have an empty list, so a stray message fails the case as well.
    EXPECT_EQ(pixel_check(c.bytes, c.ok), c.messages);
  }
}

}  // namespace
}  // namespace zarun::test
