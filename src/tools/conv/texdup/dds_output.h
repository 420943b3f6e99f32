#pragma once
// The last step of a decoded image: its prepared float mipmap chain is
// encoded by texkit into the format its usage, the platform, its pixel format
// and the quality select, assembled with the DX10 DDS header in one buffer,
// put in place in the project's cache and stored in the build cache.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/qvutils/ufs/hashed_cache.h"
#include "texkit/texkit.h"
#include "texture_records.h"

namespace zarun {

// The mipmap chain of one image, ready to compress: level 0 has the image's
// size, every further level halves the one before (a side of 1 stays 1);
// each level holds width_i x height_i texels of four floats (R, G, B, A),
// top row first. Read in place: the encoders never copy it.
struct prepared_image_t {
  uint32_t width = 0;
  uint32_t height = 0;
  tga_pixel_format_t pixel_format = tga_format_color32;
  array_dyn_t<array_dyn_t<float>> levels;
};

// What one row of the destination table asks of the encoder.
struct dds_destination_t {
  texkit_format_t format;
  bool srgb_unless_linear;  // names the _SRGB variant when the texture is not linear
  uint32_t bc7_mode_mask;
  bool bc1_alpha_allowed;
};

// The destination of an image, by the first row that matches (the order
// decides: a normal map is BC5 whatever else holds, an HDR image is
// R9G9B9E5 on pc, and so on). False for grey with alpha (format 2), which
// no row takes, compressed or not.
bool dds_choose_destination(const texture_convert_options_t& options, tga_pixel_format_t pixel_format,
                            bool console, dds_destination_t& destination);

// Encodes `image` by the destination table (dds_choose_destination with
// target_console) and writes it as the DDS file `output_path` in the cache
// of `device`, through converter_replace_output: the old output's dependency
// file goes first, and the old output stays as it was when writing fails.
// Then, when `cache` has a cache device, stores the output as the entry of
// its current key (its result does not matter). Errors, each naming the
// image path first:
//   "%s: Texdup does not support a two-channel format with red and alpha
//     channels."                        (format 2)
//   "%s: Failed converting texture with error %d."  (texkit's result code)
//   "%s: Failed creating temporary mem file."       (no memory for the file)
//   "%s: Failed saving texture with error %d."      (28, whatever failed)
//   "%s: Failed to create file."  (with the output path: it cannot be opened)
//   "%s: Failed to write file %s."  (with the output's location text)
// the last two followed by the system's reason where it gave one. False on
// any of them, with no cache entry stored.
bool compress_and_save_dds(rcfs_device_t& device, hashed_cache_t* cache, const prepared_image_t& image,
                           const char* image_path, const char* output_path, const texture_convert_options_t& options);

// The output half of compress_and_save_dds for any built DDS file `built`:
// puts it in place as `output_path` through converter_replace_output, with
// its two messages ("%s: Failed to create file." with the output path,
// "%s: Failed to write file %s." with the image path and the output's
// location text) and the system's reason; then stores it in `cache` when
// that has a cache device.
bool dds_put_in_place(rcfs_device_t& device, hashed_cache_t* cache, file_t* built, const char* image_path,
                      const char* output_path);

// A build-cache hit put in place: the open entry of `cache` is written as
// `output_path` through converter_replace_output, like a converted output
// (the old dependency file first, a temporary file renamed into place), so
// that a process killed during the copy leaves no torn output behind a
// dependency file. Then the level-0 message
//   "%s: applied from cache file \"%s\"."  (the output path, the entry path)
// False with an error, the old output left as it was:
//   "%s: failed to open target system location."  (with the output path)
//   "%s: copy operation failed."                  (with the output path)
// each followed by the system's reason where it gave one.
bool dds_apply_cache_hit(rcfs_device_t& device, hashed_cache_t& cache, const char* output_path);

}  // namespace zarun
