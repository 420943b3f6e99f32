/*
 * Chooses how the images of one texture object are converted, from the map type, the file
 * extensions and the record's flags. The extensions are tallied first, and the choice goes on only
 * if they are all known and all alike. Each format then has its own rules, with the longer list
 * for Radiance images in a helper. Errors end the choice with false before the options are
 * written, while warnings let it go on.
 */
#include "conversion_mode.h"

#include <cstring>

#include "qvcore/messages/messages.h"

namespace zarun {

void count_image_extension(image_extension_counts_t& counts, const char* image_name) {
  // Only the last four characters are compared, and case matters, so ".TGA" counts as other.
  // Shorter names, the empty one included, are sorted out first because the pointer would
  // otherwise start before the string.
  const size_t length = std::strlen(image_name);
  if (length < 4) {
    ++counts.other;
    return;
  }
  const char* extension = image_name + length - 4;
  if (std::strcmp(extension, ".tga") == 0) {
    ++counts.tga;
  } else if (std::strcmp(extension, ".png") == 0) {
    ++counts.png;
  } else if (std::strcmp(extension, ".dds") == 0) {
    ++counts.dds;
  } else if (std::strcmp(extension, ".hdr") == 0) {
    ++counts.hdr;
  } else {
    ++counts.other;
  }
}

namespace {

// The Radiance checks, in the order they are reported; the first that
// fails ends the choice.
bool radiance_options_allowed(const texobj_record_t& record, const char* object_path) {
  if (record.usage == texobj_usage_ts_normal || record.usage == texobj_usage_ui) {
    msg_error("%s: Hdr images cannot be used as normalmaps or ui textures.", object_path);
    return false;
  }
  if (record.get(texobj_at_color_space) != texobj_color_space_linear) {
    msg_error("%s: Hdr images must use color_space linear.", object_path);
    return false;
  }
  if (record.mipgen.size() != 0) {
    msg_error("%s: Hdr images do not support mipmap generation steps.", object_path);
    return false;
  }
  // The flag is refused here, whereas for .dds images it only brings a warning.
  if (record.get(texobj_at_nocompress) != 0) {
    msg_error("%s: Hdr images are always converted to a lossy format and need this reflected in the tobj.",
              object_path);
    return false;
  }
  return true;
}

}  // namespace

bool select_conversion_mode(texture_convert_options_t& options, const texobj_record_t& record,
                            const char* object_path) {
  image_extension_counts_t counts;
  const uint8_t map_type = record.get(texobj_at_map_type);
  switch (map_type) {
    case texobj_map_none:
      msg_error("%s: Unexpected texture map type %s.", object_path, "M_UNDEF");
      return false;
    case texobj_map_3d:
      msg_error("%s: Unexpected texture map type %s.", object_path, "M_3D");
      return false;
    case texobj_map_1d:
    case texobj_map_2d:
      // Only the first name is looked at for these types; the record's other names have no
      // influence.
      count_image_extension(counts, record.map_names[0].c_str());
      break;
    case texobj_map_cube:
      // Every slot is counted, so a single empty name makes the whole cube map fail as an
      // unsupported extension.
      for (uint32_t slot = texobj_cube_first_slot; slot < texobj_map_name_count; ++slot) {
        count_image_extension(counts, record.map_names[slot].c_str());
      }
      break;
    default:
      msg_error("%s: Unexpected texture map type %d.", object_path, int(map_type));
      return false;
  }
  // This has to come before the comparison of formats, which leaves out the other count: five .tga
  // names and one .bmp would pass there as a single format.
  if (counts.other != 0) {
    msg_error("%s: Referenced texture %s with unsupported file extension - must be either .tga, .png, .dds, or .hdr.",
              object_path, map_type == texobj_map_cube ? "maps" : "map");
    return false;
  }
  // Each comparison adds 0 or 1, so this is the number of different formats, not of images: six
  // .tga names give 1, five and a .png give 2.
  const uint32_t kinds = (counts.tga != 0) + (counts.png != 0) + (counts.dds != 0) + (counts.hdr != 0);
  if (kinds > 1) {
    msg_error("%s: All the referenced texture maps must use the same file format / file suffix.", object_path);
    return false;
  }
  const bool normal_map = record.usage == texobj_usage_ts_normal;
  const bool nocompress = record.get(texobj_at_nocompress) != 0;
  // Exactly one count is above zero from here on, so the order of the format branches does not
  // affect the result.
  if (counts.dds != 0) {
    options.mode = texture_mode_copy_dds;
    if (nocompress) msg_warning("%s: Do not use 'nocompress' for .dds files - it is ignored.", object_path);
    return true;
  }
  if (counts.png != 0) {
    // Only an uncompressed normal map gets the PNG mode. The other PNG images are still converted,
    // by the same mode as Targa, after a warning.
    if (normal_map && nocompress) {
      options.mode = texture_mode_png_normal;
    } else if (normal_map) {
      msg_warning("%s: We no longer support .png files as source of compressed normalmaps - convert the image "
                  "into .tga.",
                  object_path);
      options.mode = texture_mode_compress;
    } else {
      msg_warning("%s: We no longer support .png files as source texture images - convert the image into .tga, "
                  "and set the 'nocompress' flag.",
                  object_path);
      options.mode = texture_mode_compress;
    }
    return true;
  }
  if (counts.tga != 0) {
    // The counterpart of the PNG rule: an uncompressed normal map is accepted as .png but not as
    // .tga.
    if (normal_map && nocompress) {
      msg_error("%s: Uncompressed normalmaps must be provided as .png files - convert the image into .png.",
                object_path);
      return false;
    }
    options.mode = texture_mode_compress;
    return true;
  }
  // Only Radiance images are left (a map always names at least one image).
  if (!radiance_options_allowed(record, object_path)) return false;
  options.mode = texture_mode_compress;
  // The mode is shared with Targa and PNG images, so this flag is what tells Radiance apart later,
  // for example in hash_image_key_head. It is only ever set here, not cleared, so the caller has
  // to pass options in which it starts at 0.
  options.hdr = 1;
  return true;
}

}  // namespace zarun
