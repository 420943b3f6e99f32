#pragma once
// Test support: small Targa and Radiance (.hdr) files, written field by
// field, and the fields of a DDS file with the DX10 header.

#include <cstdint>
#include <string>
#include <vector>

namespace zarun::test {

inline void put_le(std::string& s, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char((value >> (8 * i)) & 0xFF);
}

// A Targa file: the 18-byte header from these fields, then the image id,
// the colour map and the pixel bytes as given.
struct targa_t {
  uint8_t color_map_type = 0;
  uint8_t image_type = 2;
  uint16_t color_map_first = 0;
  uint16_t color_map_length = 0;
  uint8_t color_map_entry_size = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 32;
  uint8_t descriptor = 0x28;  // 8 alpha bits, top-left origin
  std::string id;
  std::string color_map;
  std::string pixels;

  std::string bytes() const {
    std::string s;
    put_le(s, id.size(), 1);
    put_le(s, color_map_type, 1);
    put_le(s, image_type, 1);
    put_le(s, color_map_first, 2);
    put_le(s, color_map_length, 2);
    put_le(s, color_map_entry_size, 1);
    put_le(s, 0, 2);
    put_le(s, 0, 2);
    put_le(s, width, 2);
    put_le(s, height, 2);
    put_le(s, depth, 1);
    put_le(s, descriptor, 1);
    return s + id + color_map + pixels;
  }
};

// An uncompressed true-colour Targa of width x height texels, each the
// bytes `texel` (B, G, R[, A]; 3 or 4 bytes), top row first.
inline targa_t solid_targa(uint16_t width, uint16_t height, const std::string& texel) {
  targa_t t;
  t.width = width;
  t.height = height;
  t.depth = uint8_t(texel.size() * 8);
  t.descriptor = texel.size() == 4 ? 0x28 : 0x20;
  for (uint32_t i = 0; i < uint32_t(width) * height; ++i) t.pixels += texel;
  return t;
}

// A Radiance file of width x height pixels (RGBE bytes, 4 per pixel) after
// the header of `format` and the resolution line.
inline std::string radiance_file(int width, int height, const std::string& pixel_bytes,
                                 const std::string& format = "FORMAT=32-bit_rle_rgbe") {
  return "#?RADIANCE\n" + format + "\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n" +
         pixel_bytes;
}

// One run-length scanline of `width` (8 to 32767) pixels all equal to
// `rgbe`: the marker 2, 2, the width (big-endian), then per channel runs of
// at most 127.
inline std::string radiance_rle_scanline(int width, const std::string& rgbe) {
  std::string s;
  s += char(2), s += char(2), s += char(width >> 8), s += char(width & 0xFF);
  for (int channel = 0; channel < 4; ++channel) {
    for (int left = width; left > 0;) {
      const int run = left > 127 ? 127 : left;
      s += char(128 + run), s += rgbe[channel];
      left -= run;
    }
  }
  return s;
}

// The fields of a DDS file with the DX10 header that the tests look at.
struct dds_fields_t {
  uint32_t flags = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t mip_count = 0;
  uint32_t dxgi_format = 0;
  std::string payload;  // everything after the 148 bytes of headers
};

inline uint32_t load_le32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

inline dds_fields_t dds_fields(const std::string& dds) {
  dds_fields_t f;
  if (dds.size() < 148) return f;
  f.flags = load_le32_at(dds, 8);
  f.height = load_le32_at(dds, 12);
  f.width = load_le32_at(dds, 16);
  f.mip_count = load_le32_at(dds, 28);
  f.dxgi_format = load_le32_at(dds, 128);
  f.payload = dds.substr(148);
  return f;
}

}  // namespace zarun::test
