#include "radiance_check.h"

#include <cstdlib>
#include <cstring>

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// The decoder's own limit on a side (image_decode_stb.cpp).
constexpr long max_side = 16384;
// The decoder's line buffer: longer header lines are cut to 1023 bytes.
constexpr uint32_t line_buffer_size = 1024;

// Reads as the decoder does: past the end every byte is 0.
struct cursor_t {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t at = 0;

  bool at_end() const { return at >= size; }
  uint8_t next() { return at < size ? bytes[at++] : 0; }
  uint64_t left() const { return at < size ? size - at : 0; }

  // One header line, as the decoder's tokenizer cuts it.
  void line(char (&buffer)[line_buffer_size]) {
    uint32_t length = 0;
    char c = char(next());
    while (!at_end() && c != '\n') {
      buffer[length++] = c;
      if (length == line_buffer_size - 1) {
        while (!at_end() && next() != '\n') {
        }
        break;
      }
      c = char(next());
    }
    buffer[length] = '\0';
  }
};

// Whether the run-length scanlines from the cursor hold the whole image;
// `decodable` turns false where the decoder would refuse the data itself.
bool scanlines_complete(cursor_t& in, long width, long height, bool& decodable) {
  const uint64_t flat_bytes = uint64_t(width) * uint64_t(height) * 4;
  for (long row = 0; row < height; ++row) {
    if (in.left() < 4) return false;
    const uint8_t c1 = in.next(), c2 = in.next(), high = in.next();
    if (c1 != 2 || c2 != 2 || (high & 0x80) != 0) {
      // The decoder starts over at the first pixel and reads the rest of the
      // file as plain pixels, these four bytes being the first.
      return in.left() + 3 >= flat_bytes;
    }
    const long length = long(high) << 8 | in.next();
    if (length != width) {
      decodable = false;
      return true;
    }
    for (int channel = 0; channel < 4; ++channel) {
      long x = 0;
      while (x < width) {
        if (in.at_end()) return false;
        uint32_t count = in.next();
        const long left = width - x;
        if (count > 128) {
          if (in.at_end()) return false;
          (void)in.next();
          count -= 128;
          if (long(count) > left) {
            decodable = false;
            return true;
          }
        } else {
          if (long(count) > left) {
            decodable = false;
            return true;
          }
          if (in.left() < count) return false;
          in.at += count;
        }
        x += long(count);
      }
    }
  }
  return true;
}

}  // namespace

bool radiance_check_pixel_data(const uint8_t* bytes, uint64_t size, const char* image_path) {
  cursor_t in{bytes, size};
  char line[line_buffer_size];
  in.line(line);
  if (std::strcmp(line, "#?RADIANCE") != 0 && std::strcmp(line, "#?RGBE") != 0) return true;
  bool format = false;
  for (;;) {
    in.line(line);
    if (line[0] == '\0') break;
    if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe") == 0) format = true;
  }
  if (!format) return true;
  in.line(line);
  if (std::strncmp(line, "-Y ", 3) != 0) return true;
  char* token = line + 3;
  const long height = long(int(std::strtol(token, &token, 10)));
  while (*token == ' ') ++token;
  if (std::strncmp(token, "+X ", 3) != 0) return true;
  const long width = long(int(std::strtol(token + 3, nullptr, 10)));
  if (width <= 0 || height <= 0 || width > max_side || height > max_side) return true;

  bool complete = true, decodable = true;
  if (width < 8 || width >= 32768) {
    complete = in.left() >= uint64_t(width) * uint64_t(height) * 4;
  } else {
    complete = scanlines_complete(in, width, height, decodable);
  }
  if (complete || !decodable) return true;
  msg_error("%s: The file is too short for a Radiance image of %dx%d.", image_path, int(width), int(height));
  return false;
}

}  // namespace zarun
