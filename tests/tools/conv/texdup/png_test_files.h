/*
 * Builds a PNG in a string: make_png hands libpng a write callback that appends to it, then feeds
 * the rows one at a time. The pixels come from a function of the sample index, so a test can
 * choose them without keeping an image.
 */
#pragma once
// Test support: small PNG files written with libpng.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zarun::test {

inline void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// A PNG of `color_type` and `bit_depth` whose sample i (row by row, all
// channels) is `sample`(i); a palette image gets a two-entry palette.
inline std::string make_png(uint32_t width, uint32_t height, int color_type, int bit_depth,
                     uint32_t (*sample)(uint64_t) = [](uint64_t) { return 0u; }) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_to_string, nullptr);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  // Must come before png_write_info, which writes the palette chunk that a palette image can't do
  // without.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  const int channels = color_type == PNG_COLOR_TYPE_RGB ? 3 : color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
  const uint64_t row_samples = uint64_t(width) * channels;
  // Rounded up to whole bytes: two 4-bit samples fill one byte, three would need two.
  std::vector<uint8_t> row((row_samples * bit_depth + 7) / 8);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (uint64_t k = 0; k < row_samples; ++k) {
      // The index runs on from row to row.
      const uint32_t v = sample(y * row_samples + k);
      if (bit_depth == 16) {
        // PNG stores 16-bit samples high byte first, so 0x0102 becomes 01 02. At depths below 8
        // the row keeps its zeros.
        row[2 * k] = uint8_t(v >> 8), row[2 * k + 1] = uint8_t(v);
      } else if (bit_depth == 8) {
        row[k] = uint8_t(v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace zarun::test
