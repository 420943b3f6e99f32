/*
 * Turns decoded RGBA texels into a chain of linear float levels, then brings that chain to its
 * stored form and hands it on for compression. The byte and float entry points differ only in how
 * they fetch a texel; both go through build_chain, which fills level 0 and lets build_rest derive
 * each further level from the one before. The chain travels in the caller's prepared_image_t, and
 * after a false return it may be partly built. mip_chain_finish_and_save comes second and expects
 * linear values, because its mipmap steps run before the storage encoding. The same options must
 * be passed to both halves, since they select the decoding and its inverse.
 */
#include "mip_chain.h"

#include <cmath>

#include "mipgen_steps.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// 255/127 and 128/127: a normal byte b becomes b/255 * 255/127 - 128/127, so
// that 128 is (almost exactly) zero and 255 is 1.
constexpr float normal_scale = 2.007874f;
// Byte 0 comes out as -1.007874, just outside the range, which is why the unpacked components are
// clamped to -1 afterwards; byte 1 gives -1.
constexpr float normal_bias = 1.007874f;

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct srgb_table_t {
  float values[256];
  srgb_table_t() {
    for (uint32_t b = 0; b < 256; ++b) values[b] = srgb_to_linear(float(b) / 255.0f);
  }
};

// Filled during static initialisation, so no static initialiser in another source file may depend
// on it.
const srgb_table_t srgb_table;

// Level 0 texel from four channel values in [0, 1] (or HDR values).
void level0_texel(float* out, float r, float g, float b, float a, const texture_convert_options_t& options) {
  // The normal map test comes first, so the linear flag has no effect on normal maps. Bytes (128,
  // 128, 255) unpack to about (0, 0, 1).
  if (options.normal_map) {
    float x = clamp(clamp(r, 0.0f, 1.0f) * normal_scale - normal_bias, -1.0f, 1.0f);
    float y = clamp(clamp(g, 0.0f, 1.0f) * normal_scale - normal_bias, -1.0f, 1.0f);
    float z = clamp(clamp(b, 0.0f, 1.0f) * normal_scale - normal_bias, -1.0f, 1.0f);
    normalize_or_up(x, y, z);
    out[0] = x, out[1] = y, out[2] = z;
  } else if (!options.linear) {
    out[0] = srgb_to_linear(clamp(r, 0.0f, 1.0f));
    out[1] = srgb_to_linear(clamp(g, 0.0f, 1.0f));
    out[2] = srgb_to_linear(clamp(b, 0.0f, 1.0f));
  } else {
    // Left unclamped so that HDR values above 1 survive.
    out[0] = r, out[1] = g, out[2] = b;
  }
  out[3] = a;
}

// Allocates the levels of `image` (width, height and level 0 set) and builds
// levels 1 to n - 1.
bool build_rest(prepared_image_t& image, const texture_convert_options_t& options) {
  const uint32_t count = mip_level_count(image.width, image.height, options.nomips != 0);
  uint32_t w = image.width, h = image.height;
  for (uint32_t i = 1; i < count; ++i) {
    // An 8x2 image has four levels: 8x2, 4x1, 2x1 and 1x1. The shorter side stays at 1 while the
    // longer one is still being halved.
    const uint32_t nw = mip_next_side(w), nh = mip_next_side(h);
    array_dyn_t<float> level;
    if (!level.resize(uint64_t(nw) * nh * 4)) return false;
    mipgen_downsample(level.data(), image.levels[i - 1].data(), w, h, options.normal_map != 0);
    if (image.levels.append_move(std::move(level)) == nullptr) return false;
    w = nw, h = nh;
  }
  return true;
}

// Fills level 0 of `image` texel by texel through `texel`(index, out), lets
// the caller release the source, then builds the rest of the chain.
template <typename F>
bool build_chain(uint32_t width, uint32_t height, const texture_convert_options_t& options, prepared_image_t& image,
                 void (*release_source)(void*), void* source, F texel) {
  image.width = width, image.height = height;
  image.levels.clear();
  array_dyn_t<float> level;
  const uint64_t texels = uint64_t(width) * height;
  if (!level.resize(texels * 4)) return false;
  float* out = level.data();
  for (uint64_t i = 0; i < texels; ++i) texel(i, out + i * 4);
  // Reached only once level 0 is filled. If its allocation fails, the source has not been released
  // and still belongs to the caller; if a later step fails, it is already gone.
  if (release_source != nullptr) release_source(source);
  if (image.levels.append_move(std::move(level)) == nullptr) return false;
  return build_rest(image, options);
}

}  // namespace

// Must agree with the halving in encode_into, which recomputes each level's size and rejects a
// chain whose float counts differ.
uint32_t mip_next_side(uint32_t side) { return side > 3 ? side / 2 : 1; }

uint32_t mip_level_count(uint32_t width, uint32_t height, bool nomips) {
  if (nomips) return 1;
  uint32_t side = width > height ? width : height, count = 1;
  while (side > 1) side >>= 1, ++count;
  return count;
}

float srgb_to_linear(float c) {
  // The two pieces of the sRGB curve: a straight line near black and a power above it. For
  // example, 0.5 decodes to about 0.214.
  if (c <= 0.04045f) return c * 0.07739938f;
  return std::pow(c * 0.9478673f + 0.052132703f, 2.4f);
}

float linear_to_srgb(float c) {
  c = clamp(c, 0.0f, 1.0f);
  if (c <= 0.0031308f) return c * 12.92f;
  return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

float srgb_byte_to_linear(uint8_t byte) { return srgb_table.values[byte]; }

void normalize_or_up(float& x, float& y, float& z) {
  // Averaging opposite normals such as (1, 0, 0) and (-1, 0, 0) gives a zero vector, which has no
  // direction. Catching it here also keeps the division below from dividing by zero.
  if (std::fabs(x) < 1e-5f && std::fabs(y) < 1e-5f && std::fabs(z) < 1e-5f) {
    x = 0.0f, y = 0.0f, z = 1.0f;
    return;
  }
  const float length = std::sqrt((x * x + y * y) + z * z);
  x = x / length, y = y / length, z = z / length;
}

bool mip_chain_from_bytes(const uint8_t* rgba, uint32_t width, uint32_t height,
                          const texture_convert_options_t& options, prepared_image_t& image,
                          void (*release_source)(void*), void* source) {
  // The table serves only sRGB colour; alpha is not gamma-encoded and so bypasses it.
  const bool srgb = !options.normal_map && !options.linear;
  return build_chain(width, height, options, image, release_source, source, [&](uint64_t i, float* out) {
    const uint8_t* in = rgba + i * 4;
    if (srgb) {
      // The table is the formula on byte / 255, without the pow per texel.
      out[0] = srgb_table.values[in[0]];
      out[1] = srgb_table.values[in[1]];
      out[2] = srgb_table.values[in[2]];
      out[3] = float(in[3]) / 255.0f;
    } else {
      level0_texel(out, float(in[0]) / 255.0f, float(in[1]) / 255.0f, float(in[2]) / 255.0f,
                   float(in[3]) / 255.0f, options);
    }
  });
}

bool mip_chain_from_floats(const float* rgba, uint32_t width, uint32_t height,
                           const texture_convert_options_t& options, prepared_image_t& image,
                           void (*release_source)(void*), void* source) {
  return build_chain(width, height, options, image, release_source, source, [&](uint64_t i, float* out) {
    const float* in = rgba + i * 4;
    level0_texel(out, in[0], in[1], in[2], in[3], options);
  });
}

void mipgen_downsample(float* level, const float* previous, uint32_t previous_width, uint32_t previous_height,
                       bool normal_map) {
  const uint32_t w = mip_next_side(previous_width), h = mip_next_side(previous_height);
  for (uint32_t k = 0; k < h; ++k) {
    // With a height of 1 both rows are row 0, so each texel counts twice and the factor 0.25 still
    // yields a mean. In a 4x1 level, output texel 1 averages columns 2 and 3.
    const uint32_t top = 2 * k, bottom = previous_height == 1 ? top : top + 1;
    for (uint32_t j = 0; j < w; ++j) {
      const uint32_t left = 2 * j, right = previous_width == 1 ? left : left + 1;
      const float* tl = previous + (uint64_t(top) * previous_width + left) * 4;
      const float* tr = previous + (uint64_t(top) * previous_width + right) * 4;
      const float* bl = previous + (uint64_t(bottom) * previous_width + left) * 4;
      const float* br = previous + (uint64_t(bottom) * previous_width + right) * 4;
      float* out = level + (uint64_t(k) * w + j) * 4;
      for (int c = 0; c < 4; ++c) out[c] = ((bl[c] + tl[c]) + (br[c] + tr[c])) * 0.25f;
      // The mean of unit vectors is usually shorter than 1, so length is restored before the next
      // level is built from this one.
      if (normal_map) normalize_or_up(out[0], out[1], out[2]);
    }
  }
}

void mip_chain_storage_encode(prepared_image_t& image, const texture_convert_options_t& options) {
  // Not repeatable: a second call would encode already encoded values again.
  if (!options.normal_map && options.linear) return;
  for (uint64_t l = 0; l < image.levels.size(); ++l) {
    float* v = image.levels[l].data();
    const uint64_t count = image.levels[l].size();
    for (uint64_t i = 0; i < count; i += 4) {
      for (int c = 0; c < 3; ++c) {
        if (options.normal_map) {
          // The inverse of the unpacking in level0_texel, with factors 127/255 and 128/255: -1
          // becomes 1/255, 0 becomes 128/255 and 1 becomes 1.
          v[i + c] = clamp(clamp(v[i + c], -1.0f, 1.0f) * 0.49803922f + 0.5019608f, 0.0f, 1.0f);
        } else {
          v[i + c] = linear_to_srgb(v[i + c]);
        }
      }
    }
  }
}

bool mip_chain_finish_and_save(rcfs_device_t& device, hashed_cache_t* cache, prepared_image_t& image,
                               const char* image_path, const char* output_path,
                               const texture_convert_options_t& options) {
  if (!mipgen_run_steps(image, options, image_path)) {
    msg_error("%s: Not enough memory for the mipmap chain of the image.", image_path);
    return false;
  }
  mip_chain_storage_encode(image, options);
  const bool result = compress_and_save_dds(device, cache, image, image_path, output_path, options);
  // The levels are emptied whether or not saving succeeded, so the image cannot be saved again
  // without rebuilding its chain.
  image.levels.clear();
  return result;
}

}  // namespace zarun
