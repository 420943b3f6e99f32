// Shared-exponent packing as the format's own definition states it (the
// EXT_texture_shared_exponent conversion): 9-bit mantissas without implied
// leading one, 5-bit exponent with bias 15. The exponent is taken from the
// float's bits rather than from log2f, whose last-bit behaviour differs
// between C libraries; mantissas round to nearest, and when the largest one
// rounds up to 512 the exponent grows by one.
#include "texkit/pack_rgb9e5.h"

#include <cstring>

namespace zarun {

namespace {

constexpr int mantissa_bits = 9;
constexpr int exponent_bias = 15;
constexpr int exponent_max = 31;
// (2^9 - 1) / 2^9 · 2^(31 - 15): the largest value the format holds.
constexpr float largest_value = 65408.0f;

float clamp_channel(float v) {
  if (!(v > 0.0f)) return 0.0f;  // NaN and negatives
  return v < largest_value ? v : largest_value;
}

// floor(log2(v)) for a positive normal float; below the normal range the
// result is low enough to be clamped by the caller.
int floor_log2(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return int((bits >> 23) & 0xFF) - 127;
}

// 2^e as a float, for e in the normal range.
float power_of_two(int e) {
  const uint32_t bits = uint32_t(e + 127) << 23;
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

uint32_t round_mantissa(float v, float scale) {
  // v / scale is exact (scale is a power of two) and at most 512, so adding
  // one half is exact too and the conversion truncates a non-negative value.
  return uint32_t(v / scale + 0.5f);
}

}  // namespace

uint32_t texkit_pack_rgb9e5(float r, float g, float b) {
  const float rc = clamp_channel(r), gc = clamp_channel(g), bc = clamp_channel(b);
  float max_channel = rc > gc ? rc : gc;
  if (bc > max_channel) max_channel = bc;
  int shared = floor_log2(max_channel);
  if (shared < -exponent_bias - 1) shared = -exponent_bias - 1;
  shared += 1 + exponent_bias;
  float scale = power_of_two(shared - exponent_bias - mantissa_bits);
  if (round_mantissa(max_channel, scale) == (1u << mantissa_bits)) {
    scale = scale * 2.0f;
    shared += 1;
  }
  if (shared > exponent_max) shared = exponent_max;  // unreachable after the clamp; kept as a bound
  return round_mantissa(rc, scale) | round_mantissa(gc, scale) << 9 | round_mantissa(bc, scale) << 18 |
         uint32_t(shared) << 27;
}

void texkit_unpack_rgb9e5(uint32_t packed, float rgb[3]) {
  const int exponent = int(packed >> 27);
  const float scale = power_of_two(exponent - exponent_bias - mantissa_bits);
  rgb[0] = float(packed & 0x1FF) * scale;
  rgb[1] = float((packed >> 9) & 0x1FF) * scale;
  rgb[2] = float((packed >> 18) & 0x1FF) * scale;
}

void texkit_pack_rgb9e5_texels(const float* texels, uint64_t count, uint8_t* out) {
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t v = texkit_pack_rgb9e5(texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2]);
    out[i * 4] = uint8_t(v);
    out[i * 4 + 1] = uint8_t(v >> 8);
    out[i * 4 + 2] = uint8_t(v >> 16);
    out[i * 4 + 3] = uint8_t(v >> 24);
  }
}

}  // namespace zarun
