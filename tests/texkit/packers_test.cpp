/*
 * Checks the uncompressed formats, where the exact output bytes can be stated in advance. Single
 * texels go through the public encoder to fix byte order, rounding and the handling of NaN,
 * infinities and negatives, and a 256-texel row then covers each 8-bit value. The last test calls
 * the shared-exponent packer and unpacker directly, to look at rounding near the limits of the
 * mantissa.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "texkit/pack_rgb9e5.h"
#include "texkit/texkit.h"

namespace zarun {
namespace {

// The result is sized by texkit_level_bytes, so comparing it with a row's bytes also checks the
// texel size. EXPECT is used because ASSERT cannot return from a function with a result.
std::vector<uint8_t> encode_texel(texkit_format_t format, const float rgba[4]) {
  const texkit_level_t level{1, 1, rgba};
  texkit_settings_t settings;
  settings.format = format;
  settings.thread_count = 1;
  std::vector<uint8_t> out(texkit_level_bytes(format, 1, 1));
  EXPECT_EQ(texkit_encode_levels(&level, 1, settings, out.data(), out.size()), texkit_ok);
  return out;
}

TEST(TexkitPackers, ByteExact) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct row_t {
    texkit_format_t format;
    float rgba[4];
    std::vector<uint8_t> bytes;
  };
  // For r9g9b9e5 the bytes 00 01 01 81 are the word 0x81010100: exponent 16 in the top five bits,
  // then mantissas 64, 128 and 256 for blue, green and red. The step is 2^(16 - 15 - 9) = 1/256,
  // giving 0.25, 0.5 and 1. The largest value is 511 * 128 = 65408, where infinity and 1e30 are
  // clamped.
  const row_t rows[] = {
      {texkit_format_t::b8g8r8a8, {1.0f, 0.5f, 0.0f, 0.25f}, {0x00, 0x80, 0xFF, 0x40}},
      {texkit_format_t::b8g8r8x8, {1.0f, 0.5f, 0.0f, 0.25f}, {0x00, 0x80, 0xFF, 0xFF}},
      {texkit_format_t::r8, {0.5f, 0, 0, 0}, {0x80}},
      // 1.0 one ulp low still rounds to 255; NaN, negatives and -Inf to 0, +Inf to 255.
      {texkit_format_t::b8g8r8a8, {0.99999994f, nan, -0.5f, inf}, {0x00, 0x00, 0xFF, 0xFF}},
      {texkit_format_t::r8, {-inf, 0, 0, 0}, {0x00}},
      {texkit_format_t::r9g9b9e5, {1.0f, 0.5f, 0.25f, 1}, {0x00, 0x01, 0x01, 0x81}},
      {texkit_format_t::r9g9b9e5, {0.5f, 0.25f, 0.125f, 1}, {0x00, 0x01, 0x01, 0x79}},
      {texkit_format_t::r9g9b9e5, {65408.0f, 0, 0, 1}, {0xFF, 0x01, 0x00, 0xF8}},
      {texkit_format_t::r9g9b9e5, {inf, 0, 0, 1}, {0xFF, 0x01, 0x00, 0xF8}},
      {texkit_format_t::r9g9b9e5, {1e30f, 0, 0, 1}, {0xFF, 0x01, 0x00, 0xF8}},
      {texkit_format_t::r9g9b9e5, {0, 0, 0, 1}, {0x00, 0x00, 0x00, 0x00}},
      {texkit_format_t::r9g9b9e5, {nan, nan, nan, 1}, {0x00, 0x00, 0x00, 0x00}},
      {texkit_format_t::r9g9b9e5, {-1.0f, -inf, -0.0f, 1}, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(encode_texel(row.format, row.rgba), row.bytes)
        << uint32_t(row.format) << " " << row.rgba[0] << " " << row.rgba[1] << " " << row.rgba[2];
  }
}

// Every byte b, given as b / 255, packs back to b in every 8-bit channel.
TEST(TexkitPackers, EveryByteRoundTrips) {
  // All four channels of texel b hold the same value, so this test cannot notice swapped channels;
  // the byte-exact rows do that.
  std::vector<float> texels(256 * 4);
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t c = 0; c < 4; ++c) texels[b * 4 + c] = float(b) / 255.0f;
  const texkit_level_t level{256, 1, texels.data()};
  for (texkit_format_t format : {texkit_format_t::b8g8r8a8, texkit_format_t::r8}) {
    texkit_settings_t settings;
    settings.format = format;
    std::vector<uint8_t> out(texkit_level_bytes(format, 256, 1));
    ASSERT_EQ(texkit_encode_levels(&level, 1, settings, out.data(), out.size()), texkit_ok);
    const uint32_t stride = format == texkit_format_t::r8 ? 1 : 4;
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t c = 0; c < stride; ++c) ASSERT_EQ(out[b * stride + c], b) << "channel " << c;
  }
}

// The mantissa that rounds up to 512 moves the exponent: the result is the
// nearest representable value, not a wrapped mantissa.
TEST(TexkitPackers, SharedExponentRounding) {
  struct row_t {
    float value;
    float decoded;
  };
  // At 65407 the step is 128, and 510.99 rounds to 511, hence 65408. The smallest step is 2^-24,
  // about 6.0e-8, so 2.0e-8 falls to 0.
  const row_t rows[] = {
      {1.0f, 1.0f},
      {0.999f, 0.998046875f},      // 511 · 2^-9
      {0.9995f, 1.0f},             // rounds to 512 · 2^-9: exponent + 1, mantissa 256
      {65407.0f, 65408.0f},
      {2.0e-8f, 0.0f},             // below half the smallest step
  };
  for (const row_t& row : rows) {
    float rgb[3];
    // Green and blue are zero, so red alone chooses the exponent.
    texkit_unpack_rgb9e5(texkit_pack_rgb9e5(row.value, 0, 0), rgb);
    EXPECT_EQ(rgb[0], row.decoded) << row.value;
  }
}

}  // namespace
}  // namespace zarun
