/*
 * Turns a 16-bit PNG normal map into an uncompressed two-channel DDS file. convert_png_normal_map
 * decodes the PNG, tries the build cache with a key over the decoded samples, and only on a miss
 * calls build_normal_map_dds. That writes the header, unpacks the samples to float unit normals,
 * then alternates between shrinking a level and packing it onto the end of the same byte array.
 * Each level is made from the float normals of the one before, not from packed values, so rounding
 * to 16 bits does not build up.
 */
#include "png_normal_map.h"

#include <cmath>

#include "cache_keys.h"
#include "dds_output.h"
#include "mip_chain.h"
#include "png16_reader.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/math/float_convert.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// The legacy DDS header of an R16G16 texture, field by field; the fields
// not listed are 0. Caps and mipmap flags are set even for a single level.
enum : uint32_t { header_height = 0xFFFFFFFFu, header_width = 0xFFFFFFFEu, header_levels = 0xFFFFFFFDu };

// The placeholders are compared by value, so no constant in the table may equal one of them.
struct header_field_t {
  uint32_t offset;
  uint32_t value;  // or one of the header_ placeholders
};

constexpr header_field_t r16g16_header[] = {
    {0, 0x20534444u},   // "DDS "
    {4, 124},           // header size
    {8, 0x21007u},      // caps, height, width, pixel format, mipmap count
    {12, header_height},
    {16, header_width},
    {28, header_levels},
    {76, 32},           // pixel format size
    {80, 0x40u},        // RGB
    {88, 32},           // bits per texel
    {92, 0x0000FFFFu},  // red mask: X
    {96, 0xFFFF0000u},  // green mask: Y
    {108, 0x401008u},   // complex, texture, mipmap
};

constexpr uint32_t header_size = 128;

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Scales (x, y, z) to unit length by its inverse length, or (0, 0, 1) when
// it has no direction.
void unit_by_inverse(float* v) {
  const float length = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  // An exact comparison is enough: the smallest nonzero component unpacking yields is about
  // 0.00003, whose square is still far from underflowing.
  if (length == 0.0f) {
    v[0] = 0.0f, v[1] = 0.0f, v[2] = 1.0f;
    return;
  }
  const float inverse = 1.0f / length;
  v[0] = v[0] * inverse, v[1] = v[1] * inverse, v[2] = v[2] * inverse;
}

}  // namespace

uint16_t widen_sample8(uint8_t byte) {
  const float b = float(byte);
  // The lower half is a plain scale, the upper half a scale with an offset: 128 gives 32767.5 +
  // 255.998 = 33023.498, stored as 33023.
  float v = b * 0.003921568859368563f < 0.49803921580314636f ? b * 258.0118408203125f
                                                             : b * 255.99609375f + 255.998046875f;
  // The clamp must come before the cast to 16 bits, where 65536 would wrap to 0.
  v = v < 0.0f ? 0.0f : (v > 65535.0f ? 65535.0f : v);
  return uint16_t(float_to_int32(v));
}

bool unpack_normal_map16(const image16_t& image, normal_level_t& level) {
  const uint64_t texels = uint64_t(image.width) * image.height;
  level.width = image.width, level.height = image.height;
  level.normals.clear();
  if (!level.normals.resize(texels * 3)) return false;
  for (uint64_t i = 0; i < texels; ++i) {
    float* v = level.normals.data() + i * 3;
    for (int c = 0; c < 3; ++c) {
      const int32_t sample = image.samples[i * 4 + uint64_t(c)];
      // Zero sits at 32767, leaving 32767 steps below it and 32768 above, so each side has its own
      // scale to reach about -1 and exactly 1.
      const float s = sample < 32767 ? 3.0518509447574615e-05f : 3.0517578125e-05f;
      v[c] = float(sample - 32767) * s;
    }
    unit_by_inverse(v);
  }
  return true;
}

uint16_t pack_snorm16(float x) {
  if (x >= 0.0f) {
    // Adding 0.5 before floor rounds to the nearest step: 0.5 becomes 16384 and packs to 49151.
    const int32_t v = float_to_int32(std::floor(x * 32768.0f + 0.5f));
    // As x is not negative here, a negative v can only come from converting a value too large for
    // an int32, so it is treated as too large.
    return v < 0 || v > 32768 ? 65535 : uint16_t(v + 32767);
  }
  const int32_t v = float_to_int32(std::floor(x * 32767.0f + 0.5f));
  return v < -32767 ? 0 : uint16_t(v + 32767);
}

bool pack_normal_level16(const normal_level_t& level, array_dyn_t<uint8_t>& out) {
  const uint64_t texels = uint64_t(level.width) * level.height;
  // The old size is the write offset and must be taken before the resize; the data pointer is
  // fetched afterwards because growing may move the array.
  const uint64_t at = out.size();
  if (!out.resize(at + texels * 4)) return false;
  for (uint64_t i = 0; i < texels; ++i) {
    store_le16(out.data() + at + i * 4, pack_snorm16(level.normals[i * 3]));
    store_le16(out.data() + at + i * 4 + 2, pack_snorm16(level.normals[i * 3 + 1]));
  }
  return true;
}

// The source is read after next has been cleared, so the two must be different objects.
bool downsample_normal_level(const normal_level_t& level, float f, normal_level_t& next) {
  const uint32_t w = mip_next_side(level.width), h = mip_next_side(level.height);
  next.width = w, next.height = h;
  next.normals.clear();
  if (!next.normals.resize(uint64_t(w) * h * 3)) return false;
  const auto texel = [&](uint32_t x, uint32_t y) { return level.normals.data() + (uint64_t(y) * level.width + x) * 3; };
  for (uint32_t i = 0; i < h; ++i) {
    // When a side is already 1, the clamp makes both rows or columns the same one: for 8x1, each
    // texel sums its left and right neighbours twice.
    const uint32_t top = 2 * i, bottom = std::min(2 * i + 1, level.height - 1);
    for (uint32_t j = 0; j < w; ++j) {
      const uint32_t left = 2 * j, right = std::min(2 * j + 1, level.width - 1);
      const float *tl = texel(left, top), *tr = texel(right, top), *bl = texel(left, bottom),
                  *br = texel(right, bottom);
      float* out = next.normals.data() + (uint64_t(i) * w + j) * 3;
      // The sum is not divided by four, since normalising removes the scale anyway.
      for (int c = 0; c < 3; ++c) out[c] = (tr[c] + tl[c]) + (br[c] + bl[c]);
      normalize_or_up(out[0], out[1], out[2]);
      // With f = 0.5, (0.6, 0, 0.8) becomes (0.3, 0, 0.9), then about (0.316, 0, 0.949) once
      // normalised.
      out[0] = out[0] - out[0] * f;
      out[1] = out[1] - out[1] * f;
      out[2] = (1.0f - out[2]) * f + out[2];
      normalize_or_up(out[0], out[1], out[2]);
    }
  }
  return true;
}

bool build_normal_map_dds(const image16_t& image, array_dyn_t<uint8_t>& dds) {
  // This also rejects a side of 0, which the loops below could not handle.
  if (!is_power_of_two(image.width) || !is_power_of_two(image.height)) {
    msg_error("The image must have size which is power of two");
    return false;
  }
  // The count goes into the header and divides k below, so it must equal the number of levels the
  // loop appends.
  const uint32_t levels = mip_level_count(image.width, image.height, false);
  dds.clear();
  if (!dds.resize(header_size)) return false;
  for (const header_field_t& field : r16g16_header) {
    const uint32_t value = field.value == header_height   ? image.height
                           : field.value == header_width  ? image.width
                           : field.value == header_levels ? levels
                                                          : field.value;
    store_le32(dds.data() + field.offset, value);
  }
  normal_level_t level;
  if (!unpack_normal_map16(image, level) || !pack_normal_level16(level, dds)) return false;
  for (uint32_t k = 1; level.width > 1 || level.height > 1; ++k) {
    // A 4x4 image has 3 levels, so f is about 0.44 for 2x2 and 0.74 for 1x1. The flattening
    // accumulates, because each level starts from the flattened one above it.
    const float f = std::pow(float(k) / float(levels), 0.75f);
    normal_level_t next;
    if (!downsample_normal_level(level, f, next) || !pack_normal_level16(next, dds)) return false;
    level = std::move(next);
  }
  return true;
}

bool convert_png_normal_map(rcfs_device_t& device, hashed_cache_t* cache, const char* image_path,
                            const char* output_path) {
  fs_reason_clear();
  auto_ptr_t<file_t> input = device.source_device()->open(image_path, fs_open_mode_t::read_only);
  if (input.get() == nullptr) {
    msg_error("Unable to open '%s'", image_path);
    return false;
  }
  input->device_type = fs_device_type_unified;
  image16_t image;
  // Decoding precedes the cache lookup because the key covers the samples, so even a hit pays for
  // it.
  if (!read_png16(*input, image)) return false;
  if (cache != nullptr && cache->cache_device != nullptr) {
    cache->start_item();
    hash_png_normal_map_key_values(*cache->calculator, image.samples.data(), image.width, image.height);
    if (cache->lookup_item()) return dds_apply_cache_hit(device, *cache, output_path);
  }
  // Declared before the file laid over its bytes, and therefore destroyed after it.
  array_dyn_t<uint8_t> dds;
  if (!build_normal_map_dds(image, dds)) return false;
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, dds.data(), dds.size(), "<mem-file>")) {
    msg_info("Unable to allocate memory");
    return false;
  }
  return dds_put_in_place(device, cache, file.get(), image_path, output_path);
}

}  // namespace zarun
