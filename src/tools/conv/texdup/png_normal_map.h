#pragma once
// Tangent-space normal maps authored at 16 bits per channel stay
// uncompressed at 16 bits per component: the samples become unit normals,
// every smaller level is flattened a little more toward the surface normal,
// and the levels are written as a legacy (pre-DX10) DDS file with two 16-bit
// channels per texel, X and Y (the runtime rebuilds Z).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/qvutils/ufs/hashed_cache.h"

namespace zarun {

// A decoded PNG: width x height x 4 u16 samples (R, G, B, A), top row first.
struct image16_t {
  uint32_t width = 0;
  uint32_t height = 0;
  array_dyn_t<uint16_t> samples;
};

// One level of unit normals: width x height triples (x, y, z).
struct normal_level_t {
  uint32_t width = 0;
  uint32_t height = 0;
  array_dyn_t<float> normals;
};

// The 16-bit value of an 8-bit sample: 0 stays 0, 127 becomes 32767, 128
// becomes 33023, 255 becomes 65535.
uint16_t widen_sample8(uint8_t byte);

// Unit normals from the R, G and B samples: 32767 is 0, 65535 is 1.0 and 0
// is -32767 x 32769 / 2^30 before normalisation. A texel without direction
// (all three samples 32767) becomes (0, 0, 1). False when memory runs out.
bool unpack_normal_map16(const image16_t& image, normal_level_t& level);

// -1.0 packs to 0, 0 to 32767 and 1.0 to 65535; out-of-range values clamp.
uint16_t pack_snorm16(float x);

// Appends X then Y of every texel as little-endian u16 to `out`.
bool pack_normal_level16(const normal_level_t& level, array_dyn_t<uint8_t>& out);

// The next smaller level (a side greater than 3 halves, any other becomes
// 1): each texel is the normalised sum of its 2x2 block, moved toward
// (0, 0, 1) by the factor f and normalised again. Blocks whose normals
// cancel become (0, 0, 1). False when memory runs out.
bool downsample_normal_level(const normal_level_t& level, float f, normal_level_t& next);

// The whole DDS file of `image` in memory: the legacy R16G16 header, then
// level 0 and every smaller level down to 1x1, level k flattened with the
// factor (k / n)^0.75 on top of level k - 1. Reports "The image must have
// size which is power of two" and returns false for other sizes; false also
// when memory runs out.
bool build_normal_map_dds(const image16_t& image, array_dyn_t<uint8_t>& dds);

// Converts the PNG normal map `image_path` (from the source device of
// `device`) into the DDS file `output_path` in its cache: served from the
// build cache when it holds the decoded samples' entry, else built and put
// in place by the output writer (the old output's dependency file removed
// first, the old output left as it was when writing fails) and stored in
// the build cache. Errors: "Unable to open '%s'" (the image path), those of
// read_png16 and build_normal_map_dds, and the output writer's
// "%s: Failed to create file." / "%s: Failed to write file %s.".
bool convert_png_normal_map(rcfs_device_t& device, hashed_cache_t* cache, const char* image_path,
                            const char* output_path);

}  // namespace zarun
