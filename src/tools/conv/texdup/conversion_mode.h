#pragma once
// How a texture object's images are converted, chosen by their file
// extension: DDS files are copied, 16-bit PNG normal maps packed, and Targa
// and Radiance images decoded, mip-mapped and compressed. The extension
// decides alone (compared exactly, so ".TGA" is no Targa image), and every
// image of one object must have the same one.

#include <cstdint>

#include "qvcore/formats/texobj/texobj_record.h"
#include "texture_records.h"

namespace zarun {

// How many images of an object end in each extension: by their last four
// characters, exactly; shorter names count as other.
struct image_extension_counts_t {
  uint32_t other = 0;
  uint32_t tga = 0;
  uint32_t png = 0;
  uint32_t dds = 0;
  uint32_t hdr = 0;
};

// Adds one to the counter of `image_name`'s extension.
void count_image_extension(image_extension_counts_t& counts, const char* image_name);

// Sets `mode` (and `hdr` for Radiance images) of `options` from the images
// of `record`, whose colour space is already resolved. Every message names
// `object_path`. Errors, each returning false:
//   "%s: Unexpected texture map type %s."   (M_UNDEF, M_3D)
//   "%s: Unexpected texture map type %d."   (any other unknown type)
//   "%s: Referenced texture %s with unsupported file extension - must be
//     either .tga, .png, .dds, or .hdr."   ("maps" for a cube, else "map")
//   "%s: All the referenced texture maps must use the same file format /
//     file suffix."
//   "%s: Uncompressed normalmaps must be provided as .png files - convert
//     the image into .png."                (a Targa normal map, nocompress)
//   for Radiance images, the first that applies of
//   "%s: Hdr images cannot be used as normalmaps or ui textures."
//   "%s: Hdr images must use color_space linear."
//   "%s: Hdr images do not support mipmap generation steps."
//   "%s: Hdr images are always converted to a lossy format and need this
//     reflected in the tobj."              (nocompress)
// Warnings, the conversion going on:
//   "%s: Do not use 'nocompress' for .dds files - it is ignored."
//   "%s: We no longer support .png files as source of compressed normalmaps
//     - convert the image into .tga."      (then decoded like a Targa image)
//   "%s: We no longer support .png files as source texture images - convert
//     the image into .tga, and set the 'nocompress' flag."  (a colour PNG,
//     which then fails in the decoder)
bool select_conversion_mode(texture_convert_options_t& options, const texobj_record_t& record,
                            const char* object_path);

}  // namespace zarun
