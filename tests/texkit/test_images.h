#pragma once
// Small generated images for the texkit tests: a mosaic of smooth gradients,
// hard edges, flat patches and noise (so every encoder path is taken), with a
// smooth alpha pattern, and its mipmap chain by 2x2 box filtering.

#include <cmath>
#include <cstdint>
#include <vector>

#include "texkit/texkit.h"

namespace zarun::test {

struct float_image_t {
  uint32_t width = 0, height = 0;
  std::vector<float> texels;  // RGBA
};

// Without `noise` the fourth tile is a second gradient, for measures of
// quality that noise (which no block format holds) would drown.
inline float_image_t make_mosaic(uint32_t width, uint32_t height, bool noise = true) {
  float_image_t image{width, height, std::vector<float>(size_t(width) * height * 4)};
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      float* t = &image.texels[(size_t(y) * width + x) * 4];
      const uint32_t tile = (x / 16 + y / 16 * 3) % 4;
      seed = seed * 1664525u + 1013904223u;
      const float random = float(seed >> 8) / 16777216.0f;
      const float u = float(x) / float(width), v = float(y) / float(height);
      switch (tile) {
        case 0:  // gradient along a colour line
          t[0] = u; t[1] = 0.3f + 0.5f * v; t[2] = 1.0f - u;
          break;
        case 1:  // hard edges between two colours
          t[0] = ((x / 3 + y / 2) % 2) ? 0.9f : 0.1f; t[1] = ((x + y) % 5 < 2) ? 0.8f : 0.2f; t[2] = 0.5f;
          break;
        case 2:  // flat patch
          t[0] = 0.25f; t[1] = 0.5f; t[2] = 0.75f;
          break;
        default:
          if (!noise) {  // a gradient across the colour line of tile 0
            t[0] = 0.8f * v; t[1] = 0.9f - 0.6f * u; t[2] = 0.2f + 0.3f * u * v;
            break;
          }
          t[0] = random; t[1] = float((seed >> 4) & 0xFF) / 255.0f; t[2] = 0.5f * random + 0.25f;
          break;
      }
      t[3] = 0.5f + 0.5f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.13f);
    }
  return image;
}

// Level 0 is the image; each further level averages 2x2 texels (a side of 1
// stays 1) down to 1x1.
inline std::vector<float_image_t> make_chain(const float_image_t& top) {
  std::vector<float_image_t> chain{top};
  while (chain.back().width > 1 || chain.back().height > 1) {
    const float_image_t& s = chain.back();
    float_image_t d;
    d.width = s.width > 1 ? s.width / 2 : 1;
    d.height = s.height > 1 ? s.height / 2 : 1;
    d.texels.resize(size_t(d.width) * d.height * 4);
    for (uint32_t y = 0; y < d.height; ++y)
      for (uint32_t x = 0; x < d.width; ++x)
        for (uint32_t c = 0; c < 4; ++c) {
          float sum = 0;
          for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) {
              const uint32_t sx = s.width > 1 ? x * 2 + dx : 0, sy = s.height > 1 ? y * 2 + dy : 0;
              sum += s.texels[(size_t(sy) * s.width + sx) * 4 + c];
            }
          d.texels[(size_t(y) * d.width + x) * 4 + c] = sum / 4.0f;
        }
    chain.push_back(std::move(d));
  }
  return chain;
}

inline std::vector<texkit_level_t> level_views(const std::vector<float_image_t>& chain) {
  std::vector<texkit_level_t> levels;
  for (const float_image_t& image : chain) levels.push_back({image.width, image.height, image.texels.data()});
  return levels;
}

// Encodes the chain; empty on failure.
inline std::vector<uint8_t> encode_chain(const std::vector<float_image_t>& chain, const texkit_settings_t& settings) {
  const std::vector<texkit_level_t> levels = level_views(chain);
  const uint64_t size = texkit_chain_bytes(settings.format, levels.data(), uint32_t(levels.size()));
  std::vector<uint8_t> out(size);
  if (size == 0 ||
      texkit_encode_levels(levels.data(), uint32_t(levels.size()), settings, out.data(), out.size()) != texkit_ok)
    return {};
  return out;
}

}  // namespace zarun::test
