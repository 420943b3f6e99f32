#include "cache_keys.h"

#include <bit>
#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/qvutils/ufs/hashed_cache.h"
#include "qvcore/text/paths.h"

namespace zarun {

namespace {

void append_u8(digest_calculator_t& calculator, uint8_t value) { hashed_cache_append_sized(calculator, &value, 1); }

void append_u32(digest_calculator_t& calculator, uint32_t value) {
  uint8_t bytes[4];
  store_le32(bytes, value);
  hashed_cache_append_sized(calculator, bytes, sizeof(bytes));
}

void append_u64(digest_calculator_t& calculator, uint64_t value) {
  uint8_t bytes[8];
  store_le64(bytes, value);
  hashed_cache_append_sized(calculator, bytes, sizeof(bytes));
}

bool dithers_by_pyramid(const texture_convert_options_t& options) {
  for (const mipgen_command_t& step : options.mipgen) {
    if ((step.kind == texobj_mipgen_alpha || step.kind == texobj_mipgen_alphaspec) &&
        step.parameter == texobj_alpha_pyramid)
      return true;
  }
  return false;
}

}  // namespace

void hash_conversion_options(digest_calculator_t& calculator, const texture_convert_options_t& options) {
  append_u32(calculator, options.mode);
  append_u8(calculator, options.nocompress);
  append_u8(calculator, options.normal_map);
  append_u8(calculator, options.nomips);
  append_u8(calculator, options.linear);
  append_u8(calculator, options.hdr);
  append_u64(calculator, options.mipgen.size());
  for (const mipgen_command_t& step : options.mipgen) {
    append_u32(calculator, step.kind);
    switch (step.kind) {
      case texobj_mipgen_alpha:
      case texobj_mipgen_alphaspec:
        append_u8(calculator, static_cast<uint8_t>(step.parameter));
        break;
      case texobj_mipgen_sharpen:
      case texobj_mipgen_normal_fade:
        append_u32(calculator, step.parameter);
        break;
      case texobj_mipgen_color_fade:
        append_u32(calculator, step.parameter);
        for (uint8_t channel : step.color) append_u8(calculator, channel);
        break;
      default:
        break;
    }
  }
  append_u8(calculator, options.quality);
}

uint32_t pyramid_seed(const char* image_path) {
  uint8_t bytes[4] = {};
  for (uint32_t i = 0; i < sizeof(bytes) && image_path[i] != '\0'; ++i) bytes[i] = static_cast<uint8_t>(image_path[i]);
  return load_le32(bytes);
}

void hash_image_key_head(digest_calculator_t& calculator, const texture_convert_options_t& options,
                         const char* image_path, uint64_t source_size) {
  hash_conversion_options(calculator, options);
  // Only a Targa name has its header read beside the decoder, which gives
  // the pixel format and so the destination format and the format checks;
  // the same bytes under a ".png" name convert as 32-bit colour. Such an
  // image gets a value of its own so that neither takes the other's entry.
  if (options.hdr == 0 && !path_ends_with(image_path, ".tga")) append_u8(calculator, 0);
  if (dithers_by_pyramid(options)) append_u32(calculator, pyramid_seed(image_path));
  uint8_t size_bytes[8];
  store_le64(size_bytes, source_size);
  calculator.append_bytes(size_bytes, sizeof(size_bytes));
}

void hash_image_key_values(digest_calculator_t& calculator, const texture_convert_options_t& options,
                           const char* image_path, const void* source, uint64_t source_size) {
  // The same bytes as a sized value (hashed_cache_append_sized) after the head.
  hash_image_key_head(calculator, options, image_path, source_size);
  calculator.append_bytes(source, source_size);
}

void hash_png_normal_map_key_values(digest_calculator_t& calculator, const uint16_t* samples, uint32_t width,
                                    uint32_t height) {
  // The samples go in as they lie in memory, which is their little-endian
  // form only on a little-endian host.
  static_assert(std::endian::native == std::endian::little, "samples are hashed in memory order");
  append_u8(calculator, 1);
  hashed_cache_append_sized(calculator, samples, uint64_t{width} * height * 4 * sizeof(uint16_t));
  append_u32(calculator, width);
  append_u32(calculator, height);
}

bool cache_seed_from_arguments(uint8_t (&seed)[digest_sha256_size], const char* const* arguments, uint32_t count) {
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  if (calculator == nullptr) return false;
  calculator->append_bytes(texdup_version, std::strlen(texdup_version) + 1);
  const uint8_t marker = 1;
  calculator->append_bytes(&marker, 1);
  uint32_t first = 0;
  while (first < count && arguments[first][0] != '-') ++first;
  for (uint32_t i = first; i < count; ++i) calculator->append_bytes(arguments[i], std::strlen(arguments[i]) + 1);
  calculator->finalize(seed);
  return true;
}

}  // namespace zarun
