#pragma once
// What the build cache's keys cover (hashed_cache.h): the seed of a run and
// the values of each kind of image. Every value goes in as a sized value (its
// size as a u64, little-endian, then its bytes), so that no two different
// value lists feed the same bytes.
//
// The key of an image is the seed, then:
//   mode 2 (decoded, mip-mapped, compressed)  hash_image_key_values
//   mode 1 (16-bit PNG normal map)            hash_png_normal_map_key_values
// Images copied as they are (mode 0) are not cached.

#include <cstdint>

#include "qvcore/crypto/digest_calculator.h"
#include "texture_records.h"

namespace zarun {

// The options in this order, each a sized value: mode (4 bytes); nocompress,
// normal_map, nomips, linear, hdr (1 byte each); the number of mipgen steps
// (8 bytes); per step its kind (4 bytes), then for alpha and alphaspec the
// low byte of the parameter (the method), for sharpen and normal fade the
// parameter (4 bytes, the float's bits), for colour fade the parameter
// (4 bytes) and the red, green and blue bytes (1 byte each), for any other
// kind nothing; last quality (1 byte).
void hash_conversion_options(digest_calculator_t& calculator, const texture_convert_options_t& options);

// The seed of the alpha pyramid's dithering: the first four bytes of the
// image path as a little-endian u32, bytes past the end of a shorter path
// taken as 0.
uint32_t pyramid_seed(const char* image_path);

// The values of a mode-2 image: the options; for an image that is neither
// a Targa name nor Radiance (a ".png" name) the byte 0 as one value (it is
// judged without the Targa header, so its result differs from the same
// bytes under a ".tga" name); when they hold an alpha or
// alphaspec step by the pyramid method, the pyramid seed's four bytes as one
// value (the result depends on them, so an image under another path may
// dither otherwise); then the whole source file as one value. Otherwise the
// image path is not part of the key: a moved or renamed image still hits.
void hash_image_key_values(digest_calculator_t& calculator, const texture_convert_options_t& options,
                           const char* image_path, const void* source, uint64_t source_size);

// hash_image_key_values up to the source's bytes (their size included), for
// a caller that feeds the `source_size` bytes itself, block by block.
void hash_image_key_head(digest_calculator_t& calculator, const texture_convert_options_t& options,
                         const char* image_path, uint64_t source_size);

// The values of a mode-1 PNG normal map: the byte 1; the decoded samples
// (width x height texels of four u16, R, G, B, A, each little-endian) as one
// value; then the width and the height, a u32 each. The size keeps maps
// with the same samples in another shape (2x8 and 8x2) apart.
void hash_png_normal_map_key_values(digest_calculator_t& calculator, const uint16_t* samples, uint32_t width,
                                    uint32_t height);

// The seed of a run: the SHA-256 of the version text with its terminating
// zero, the byte 1, and every argument from the first one that begins with
// '-' to the last, each with its terminating zero, in order. `arguments` are
// the command line after the program name. So any change of the options
// (another platform, another order) changes every key of the run. False
// when no calculator can be made.
bool cache_seed_from_arguments(uint8_t (&seed)[digest_sha256_size], const char* const* arguments, uint32_t count);

}  // namespace zarun
