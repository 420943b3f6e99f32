#pragma once
// One texture object (a ".tobj" definition) converted: the definition is
// read and its usage and colour space checked, the conversion mode chosen by
// its images' extension, each image converted into a DDS file in the
// project's cache, and last the binary texture object written under the
// object's own path in the cache: the definition's 40-byte block, then the
// name of each DDS file (one, or six for a cube in face order), each as a
// u64 length (little-endian) and its bytes.
//
// What was made and read goes into conversion_record (texture_records.h):
// the object as primary source and every image in conversion order; every
// DDS file and, last, the binary object as outputs. The caller writes or
// removes their dependency files.

#include <cstdint>

#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/qvutils/ufs/hashed_cache.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "texture_records.h"

namespace zarun {

// The DDS name of an image: the text from the last '.' after the last '/'
// or '\' replaced by ".dds", or ".dds" appended when there is no such '.'.
bool texture_output_name(string_dyn_t& out, const char* image_path);

// Writes the length of `text` as a u64 (little-endian) at the file's
// position, then its characters; false when a write fails.
bool write_length_prefixed_string(file_t* file, const char* text);

// Converts the image `image_path` of the object `object_path` by
// options.mode into `output_name`, recording the image as a source and the
// output as an output of conversion_record first. Mode 0 copies the DDS
// file as it is (errors "%s: failed to get target system location.",
// "%s: failed to get source system location.", "%s: copy operation failed."
// with the image path); mode 1 packs a PNG normal map ("%s: (from %s):
// Failed to generate R16G16 texture." after its own messages); mode 2 is
// load_and_prepare_image.
bool convert_texture_map(rcfs_device_t& device, hashed_cache_t* cache, string_dyn_t& output_name,
                         const char* image_path, const texture_convert_options_t& options,
                         const char* object_path);

// Converts the texture object `object_path` of `device` (the build cache
// may be null). Errors, each naming the object path:
//   "%s: Failed to open source texture object."
//   texobj_parse_file's messages
//   "%s: Internal error - unexpected tobj configuration for usage 'data'."
//     (also 'ui' and 'projected': the preset was changed behind the reader)
//   "%s: Incorrect 'color_space' attribute for a normalmap (must be
//     'linear')."
//   select_conversion_mode's and each image's messages
//   "%s: Failed to create file." / "%s: Failed writing the tobj payload."
//     (the binary object could not be put in place)
// The binary object is written only when every image converted, through
// the output writer; its old dependency file is removed before the first
// image is converted, so that an interrupted conversion leaves it stale.
// True when every output is in place.
bool convert_texture_object(rcfs_device_t& device, hashed_cache_t* cache, const char* object_path);

}  // namespace zarun
