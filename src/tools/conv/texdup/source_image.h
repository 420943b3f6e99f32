#pragma once
// The first half of converting a Targa or Radiance image (mode 2): the source
// file is read whole, looked up in the build cache, measured against the
// pixels its header declares, decoded by the private stb_image build,
// cross-checked with the program's own Targa header reader and judged by
// size and pixel format. The second half (mipmap chain, mipmap steps,
// compression, output) is mip_chain_finish_and_save.

#include <cstdint>

#include "image_decode_stb.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/qvutils/ufs/hashed_cache.h"
#include "qvcore/ufs/fs_file.h"
#include "texture_records.h"

namespace zarun {

// A decoded image that passed every check, and its pixel format (0 for
// Radiance images).
struct source_image_t {
  decoded_image_t decoded;
  tga_pixel_format_t pixel_format = tga_format_color32;
};

// The whole source file, read into memory the decoder reads; freed by the
// destructor or by release().
struct source_bytes_t {
  source_bytes_t() = default;
  ~source_bytes_t();
  source_bytes_t(const source_bytes_t&) = delete;
  source_bytes_t& operator=(const source_bytes_t&) = delete;
  void release();

  uint8_t* data = nullptr;
  uint64_t size = 0;
};

// Decodes and checks the source `bytes` of `image_path`, whose file
// `file` (positioned at its start, its location text naming it in the
// Targa messages) is read again by the Targa header reader. `bytes` are
// released once decoded. In order, each failure an error and false:
//   radiance_check_pixel_data for Radiance bytes, else tga_check_pixel_data
//     (the decoder reads any other bytes as a Targa file, whatever the name);
//   "%s: Stbi failed to read and parse the source file with reason: \"%s\"."
//     (also with "empty image" for a decoded side of 0)
//   ".tga" paths: "%s: Unknown / undetected file format." (the file's
//     location, when its own path is no Targa name) or tga_reader_t's
//     messages, each followed by "%s: Failed to detect source file tga
//     header."; "%s: The two loaders parsed conflicting image resolution."
//   others (Radiance): 4 channels warn "%s: Alpha channel of hdr files cannot
//     be converted and will be ignored."; other than 3 or 4:
//     "%s: Hdr files should have 4 or ideally 3 channels, but %d found."
//   "%s: Compressed textures need dimensions to be a multiple of 4, but %dx%d
//     found."  (nomips without nocompress, a side above 3)
//   "%s: Mipmapped images need dimensions of a power of two, but %dx%d found."
//   "%s: Normalmap must be 8-bits per component RGB image (detected
//     unexpected format %d)."
//   "%s: Grayscale image must use color_space linear."   (Targa format 3)
//   "%s: Two-channel lightness + alpha textures are no longer supported."
// Every message but the file's own names `image_path`.
bool source_image_decode(source_bytes_t& bytes, file_t* file, const char* image_path,
                         const texture_convert_options_t& options, source_image_t& image);

// Converts the image `image_path` of the project `device` into the DDS file
// `output_path` in its cache. Opens the source ("%s: Failed to open source
// file." with the image path), reads it whole (a file too large for memory
// fails with the decoder's message and the reason "outofmem"), asks the
// build cache (a hit is put in place by dds_apply_cache_hit and ends the
// conversion), then source_image_decode, the level-0 chain, and
// mip_chain_finish_and_save. True when the output is in place.
bool load_and_prepare_image(rcfs_device_t& device, hashed_cache_t* cache, const char* image_path,
                            const char* output_path, const texture_convert_options_t& options);

}  // namespace zarun
