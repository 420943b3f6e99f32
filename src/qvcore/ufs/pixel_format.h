#pragma once
// Pixel formats in one table for every reader and writer of images: image
// records carry DXGI format numbers, plus the engine's own codes 200 to 203
// for 24-bit colour without alpha; a DDS file names a format either in its
// DX10 extension header (the DXGI number) or, in the legacy header, by a
// four-character code or a Direct3D 9 format number.

#include <cstdint>

namespace zarun {

enum pixel_format_t : uint8_t {
  pixel_format_unknown = 0,
  pixel_format_r32g32b32a32_float = 2,
  pixel_format_r16g16b16a16_float = 10,
  pixel_format_r32g32_float = 16,
  pixel_format_r8g8b8a8_unorm = 28,
  pixel_format_r8g8b8a8_unorm_srgb = 29,
  pixel_format_r16g16_float = 34,
  pixel_format_r16g16_unorm = 35,
  pixel_format_r32_float = 41,
  pixel_format_r16_float = 54,
  pixel_format_r8_unorm = 61,
  pixel_format_r9g9b9e5_sharedexp = 67,
  pixel_format_bc1_unorm = 71,
  pixel_format_bc1_unorm_srgb = 72,
  pixel_format_bc2_unorm = 74,
  pixel_format_bc2_unorm_srgb = 75,
  pixel_format_bc3_unorm = 77,
  pixel_format_bc3_unorm_srgb = 78,
  pixel_format_bc4_unorm = 80,
  pixel_format_bc5_unorm = 83,
  pixel_format_b8g8r8a8_unorm = 87,
  pixel_format_b8g8r8a8_unorm_srgb = 91,
  // The engine's 24-bit formats: bytes red, green, blue (r8g8b8) or blue,
  // green, red (b8g8r8).
  pixel_format_r8g8b8_unorm = 200,
  pixel_format_b8g8r8_unorm = 201,
  pixel_format_r8g8b8_unorm_srgb = 202,
  pixel_format_b8g8r8_unorm_srgb = 203,
};

// A DDS four-character code as the header stores it (little-endian).
constexpr uint32_t dds_four_cc(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// The codes of the legacy DDS header's four-cc field and their formats.
struct dds_code_format_t {
  uint32_t code;
  pixel_format_t format;
};

inline constexpr dds_code_format_t dds_code_formats[] = {
    {dds_four_cc("DXT1"), pixel_format_bc1_unorm_srgb},
    {dds_four_cc("DXT3"), pixel_format_bc2_unorm_srgb},
    {dds_four_cc("DXT5"), pixel_format_bc3_unorm_srgb},
    {dds_four_cc("ATI1"), pixel_format_bc4_unorm},
    {dds_four_cc("ATI2"), pixel_format_bc5_unorm},
    // Direct3D 9 float formats, stored as numbers.
    {111, pixel_format_r16_float},             // R16F
    {112, pixel_format_r16g16_float},          // G16R16F
    {113, pixel_format_r16g16b16a16_float},    // A16B16G16R16F
    {114, pixel_format_r32_float},             // R32F
    {115, pixel_format_r32g32_float},          // G32R32F
    {116, pixel_format_r32g32b32a32_float},    // A32B32G32R32F
};

// The four-cc code that announces the DX10 extension header.
inline constexpr uint32_t dds_four_cc_dx10 = dds_four_cc("DX10");

// sRGB formats and their plain counterparts: {sRGB, plain}.
inline constexpr uint8_t pixel_format_srgb_to_plain[][2] = {
    {pixel_format_r8g8b8a8_unorm_srgb, pixel_format_r8g8b8a8_unorm},
    {pixel_format_bc1_unorm_srgb, pixel_format_bc1_unorm},
    {pixel_format_bc2_unorm_srgb, pixel_format_bc2_unorm},
    {pixel_format_bc3_unorm_srgb, pixel_format_bc3_unorm},
    {pixel_format_b8g8r8a8_unorm_srgb, pixel_format_b8g8r8a8_unorm},
    {pixel_format_r8g8b8_unorm_srgb, pixel_format_r8g8b8_unorm},
    {pixel_format_b8g8r8_unorm_srgb, pixel_format_b8g8r8_unorm},
};

}  // namespace zarun
