#pragma once
// The middle of the decode-and-compress path: a validated source image is
// moved into linear space as level 0, a box-filtered mipmap chain is built
// from it, the texture object's mipmap steps run over the chain, and the
// chain goes back to its storage encoding before it is compressed.
//
// Every computation is f32 in the order written here, so that the same
// source gives the same bytes on every machine.

#include <cstdint>

#include "dds_output.h"

namespace zarun {

// The side of the next level: a side greater than 3 is halved, any other
// becomes 1.
uint32_t mip_next_side(uint32_t side);

// The number of levels of a width x height image: 1 with `nomips`, else
// log2 of the larger side plus 1 (both sides are powers of two).
uint32_t mip_level_count(uint32_t width, uint32_t height, bool nomips);

// The linear value of an sRGB-encoded channel c in [0, 1].
float srgb_to_linear(float c);
// The sRGB encoding of a linear channel (clamped to [0, 1] first).
float linear_to_srgb(float c);
// The linear value of an 8-bit sRGB byte: a table equal to
// srgb_to_linear(byte / 255) for every byte.
float srgb_byte_to_linear(uint8_t byte);

// Divides (x, y, z) by its length; a vector all of whose components are
// below 1e-5 in absolute value becomes (0, 0, 1).
void normalize_or_up(float& x, float& y, float& z);

// Fills `image` with level 0 from an 8-bit RGBA source (width x height
// texels, top row first), converted straight into linear space: a normal map
// is unpacked to unit vectors, an sRGB texture decoded, a linear one divided
// by 255; alpha is byte / 255. Then the whole chain (mip_build_chain).
// False when memory runs out. When `release_source` is given, it is called
// with `source` as soon as level 0 is filled (the source is not read after
// that), so that the source and the whole chain are never held together.
bool mip_chain_from_bytes(const uint8_t* rgba, uint32_t width, uint32_t height,
                          const texture_convert_options_t& options, prepared_image_t& image,
                          void (*release_source)(void* source) = nullptr, void* source = nullptr);

// As mip_chain_from_bytes for a float source (a Radiance image, or any image
// already divided by 255).
bool mip_chain_from_floats(const float* rgba, uint32_t width, uint32_t height,
                           const texture_convert_options_t& options, prepared_image_t& image,
                           void (*release_source)(void* source) = nullptr, void* source = nullptr);

// One level from the previous one: each texel is the mean of its 2x2 block
// (a previous side of 1 reuses its one column or row); normal maps are
// renormalised, alpha untouched.
void mipgen_downsample(float* level, const float* previous, uint32_t previous_width, uint32_t previous_height,
                       bool normal_map);

// Moves every level back to its storage encoding: a normal map to [0, 1]
// with 128/255 as zero, an sRGB texture encoded; a linear one (and every
// HDR image) is left as it is. Alpha is never touched.
void mip_chain_storage_encode(prepared_image_t& image, const texture_convert_options_t& options);

// The second half of loading an image: runs the options' mipmap steps over
// `image` (its chain already built), moves it to its storage encoding and
// compresses and saves it; returns what compress_and_save_dds returns, or
// false with an error naming `image_path` when the steps run out of memory.
bool mip_chain_finish_and_save(rcfs_device_t& device, hashed_cache_t* cache, prepared_image_t& image,
                               const char* image_path, const char* output_path,
                               const texture_convert_options_t& options);

}  // namespace zarun
