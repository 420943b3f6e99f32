#pragma once
// The records that the steps of a texture conversion hand to each other: the
// target platform, the texture object in work, the conversion options of one
// texture object and the pixel format of a decoded image.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/conversion/dependency_record.h"
#include "qvcore/formats/texobj/texobj_record.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// The converter's version: reported by -V, written into every dependency
// file, and the start of the build cache's seed.
inline constexpr const char* texdup_version = "4";

// True when "-platform console" was given; read only where the compressed
// format is chosen.
extern bool target_console;

// What one texture object made and what it was made from: one dependency
// record shared by all its outputs (the version, the texture object as
// primary source, then its images in conversion order) and the outputs in the
// order they were written (each image's DDS file, the binary texture object
// last). Filled while a texture object converts and read after it.
struct texture_conversion_record_t {
  dependency_record_t dependencies;
  array_dyn_t<string_dyn_t> outputs;
};

// The process's record of the texture object in work.
extern texture_conversion_record_t conversion_record;

// Empties the version text, the sources and the outputs of the record, as
// the conversion of a new texture object begins.
void conversion_record_reset(texture_conversion_record_t& record);

enum texture_convert_mode_t : uint32_t {
  texture_mode_copy_dds = 0,     // the image is a DDS file already: copied
  texture_mode_png_normal = 1,   // a 16-bit PNG normal map to R16G16
  texture_mode_compress = 2,     // decode, build the mipmap chain, compress
};

// The conversion options of one texture object, passed to every image
// conversion and into the build cache's key. A fresh one is all zero. Only
// `mode` and `hdr` are set outside mode 2; the rest stays zero and the list
// empty there.
struct texture_convert_options_t {
  uint32_t mode = 0;           // texture_convert_mode_t
  uint8_t nocompress = 0;      // keep the texels uncompressed
  uint8_t normal_map = 0;      // the usage is ts_normal
  uint8_t nomips = 0;          // no mipmap chain
  uint8_t linear = 0;          // the colour space is linear
  uint8_t hdr = 0;             // the images are Radiance HDR files
  array_dyn_t<mipgen_command_t> mipgen;  // the definition's steps, in order
  uint8_t quality = 0;         // the definition's quality (1 high)
};

// The pixel format of a decoded image (Radiance HDR images have format 0).
enum tga_pixel_format_t : uint32_t {
  tga_format_color32 = 0,      // 32-bit colour, or a colour map of 32-bit entries
  tga_format_color24 = 1,      // 24-bit colour, or a colour map of 24-bit entries
  tga_format_grey_alpha = 2,   // 8-bit grey with 8 bits of alpha
  tga_format_grey = 3,         // 8-bit grey
};

}  // namespace zarun
