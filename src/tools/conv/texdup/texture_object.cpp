/*
 * Turns one parsed texture object into DDS files and a binary object that names them.
 * convert_texture_object drives the work: it parses the definition, settles the colour space in
 * the record, picks the mode, and sends each map slot through convert_texture_map. Each slot's
 * source name is then replaced by its output name, so the binary object must be built after the
 * loop. Sources and outputs gather in the global conversion_record, which the caller reads
 * afterwards even when a conversion failed, to learn whose dependency files to remove.
 */
#include "texture_object.h"

#include <cstring>

#include "conversion_mode.h"
#include "png_normal_map.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/formats/texobj/texobj_parse.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_reason.h"
#include "source_image.h"

namespace zarun {

bool texture_output_name(string_dyn_t& out, const char* image_path) {
  const char* last_name = path_last_name(image_path);
  // The search starts at the last name, so a dot in a folder is never taken for an extension:
  // "/v1.2/wall" becomes "/v1.2/wall.dds" and "/v1.2/wall.old.tga" becomes "/v1.2/wall.old.dds".
  // Images that differ only in extension share one output name.
  const char* dot = std::strrchr(last_name, '.');
  const size_t kept = dot != nullptr ? size_t(dot - image_path) : std::strlen(image_path);
  return out.format("%.*s.dds", int(kept), image_path);
}

bool write_length_prefixed_string(file_t* file, const char* text) {
  const uint64_t length = std::strlen(text);
  uint8_t prefix[8];
  store_le64(prefix, length);
  // An empty text is just eight zero bytes. "/a.dds" gives the bytes 6, 0, 0, 0, 0, 0, 0, 0 and
  // then its six characters, with no terminator.
  return file->write(prefix, sizeof prefix) && (length == 0 || file->write(text, length));
}

namespace {

// A DDS image is copied as it is, but as a file made now: its dependency
// file starts with the texture object, which may be newer than the image.
// Its old dependency file goes first, so that an interrupted copy leaves the
// output stale.
bool copy_dds_image(rcfs_device_t& device, const char* image_path) {
  (void)device.dependency_device()->remove(image_path);
  return converter_copy_made_now(device, image_path);
}

// The usage presets the reader applied must still hold, and the colour space
// is resolved: not given means linear for normal maps, sRGB otherwise.
bool resolve_usage(texobj_record_t& record, const char* object_path) {
  const uint8_t color_space = record.get(texobj_at_color_space);
  const uint8_t nocompress = record.get(texobj_at_nocompress);
  const uint8_t mip_filter = record.get(texobj_at_mip_filter);
  switch (record.usage) {
    case texobj_usage_data:
      if (color_space != texobj_color_space_linear || nocompress != 1 || mip_filter != texobj_filter_no_mips) {
        msg_error("%s: Internal error - unexpected tobj configuration for usage 'data'.", object_path);
        return false;
      }
      // The preset has already fixed the colour space here and for 'ui', so the step after the
      // switch has nothing to resolve.
      return true;
    case texobj_usage_ui:
      if (color_space != texobj_color_space_srgb || nocompress != 1 || mip_filter != texobj_filter_no_mips) {
        msg_error("%s: Internal error - unexpected tobj configuration for usage 'ui'.", object_path);
        return false;
      }
      return true;
    case texobj_usage_projected:
      if (record.get(texobj_at_addr_u) != texobj_addr_clamp_to_border ||
          record.get(texobj_at_addr_v) != texobj_addr_clamp_to_border ||
          record.get(texobj_at_addr_w) != texobj_addr_clamp_to_border || mip_filter != texobj_filter_no_mips) {
        msg_error("%s: Internal error - unexpected tobj configuration for usage 'projected'.", object_path);
        return false;
      }
      // This preset says nothing about colour space, so it goes on to the common step, where a
      // value not given becomes sRGB.
      break;
    default:
      break;
  }
  const bool normal_map = record.usage == texobj_usage_ts_normal;
  if (color_space == texobj_color_space_not_given) {
    // The result is stored in the record because fill_compress_options later reads it from there
    // to set options.linear.
    record.set(texobj_at_color_space, normal_map ? texobj_color_space_linear : texobj_color_space_srgb);
  } else if (normal_map && color_space != texobj_color_space_linear) {
    msg_error("%s: Incorrect 'color_space' attribute for a normalmap (must be 'linear').", object_path);
    return false;
  }
  return true;
}

// False when memory runs out copying the mipmap steps: an image made
// without one of its steps would pass for the texture object's.
bool fill_compress_options(texture_convert_options_t& options, const texobj_record_t& record) {
  options.nocompress = record.get(texobj_at_nocompress) != 0;
  options.normal_map = record.usage == texobj_usage_ts_normal;
  options.nomips = record.get(texobj_at_mip_filter) == texobj_filter_no_mips;
  options.linear = record.get(texobj_at_color_space) == texobj_color_space_linear;
  // Emptying the list first keeps steps already in the options from running ahead of this object's
  // own.
  options.mipgen.clear();
  for (uint64_t i = 0; i < record.mipgen.size(); ++i) {
    if (options.mipgen.append(record.mipgen[i]) == nullptr) return false;
  }
  options.quality = record.quality;
  return true;
}

// The binary texture object in memory: the block, then the map names.
bool build_binary_object(const texobj_record_t& record, file_t* file, const char* object_path) {
  if (!file->write(record.block, texobj_block_size)) {
    msg_error("%s: Failed writing the tobj payload.", object_path);
    return false;
  }
  if (record.get(texobj_at_map_type) != texobj_map_cube) {
    if (!write_length_prefixed_string(file, record.map_names[0].c_str())) {
      msg_error("%s: Failed writing map name.", object_path);
      return false;
    }
    return true;
  }
  // This slot range must match the conversion loop in convert_texture_object; a slot written here
  // but not converted there would still carry its source image's name.
  for (uint32_t slot = texobj_cube_first_slot; slot < texobj_map_name_count; ++slot) {
    if (!write_length_prefixed_string(file, record.map_names[slot].c_str())) {
      msg_error("%s: Failed writing cubemap name.", object_path);
      return false;
    }
  }
  return true;
}

}  // namespace

bool convert_texture_map(rcfs_device_t& device, hashed_cache_t* cache, string_dyn_t& output_name,
                         const char* image_path, const texture_convert_options_t& options,
                         const char* object_path) {
  (void)conversion_record.dependencies.add_dependency(image_path);
  conversion_record.dependencies.version.assign_cstr(texdup_version);
  if (options.mode == texture_mode_copy_dds) {
    // A copied file keeps its exact path, because copy_dds_image works under the image's own name.
    // Through texture_output_name, "wall.DDS" would be recorded as "wall.dds", a different name
    // from the copy's.
    output_name.assign_cstr(image_path);
  } else {
    texture_output_name(output_name, image_path);
  }
  (void)conversion_record.outputs.append(output_name);
  switch (options.mode) {
    case texture_mode_copy_dds:
      return copy_dds_image(device, image_path);
    case texture_mode_png_normal:
      if (!convert_png_normal_map(device, cache, image_path, output_name.c_str())) {
        msg_error("%s: (from %s): Failed to generate R16G16 texture.", image_path, object_path);
        return false;
      }
      return true;
    default:
      return load_and_prepare_image(device, cache, image_path, output_name.c_str(), options);
  }
}

bool convert_texture_object(rcfs_device_t& device, hashed_cache_t* cache, const char* object_path) {
  conversion_record_reset(conversion_record);
  // Clears any reason left by an earlier operation, so that the report below concerns this open.
  fs_reason_clear();
  auto_ptr_t<file_t> file = device.source_device()->open(object_path, fs_open_mode_t::read_only);
  if (file == nullptr) {
    msg_error("%s: Failed to open source texture object.", object_path);
    fs_reason_report();
    return false;
  }
  file->device_type = fs_device_type_unified;
  texobj_record_t record;
  if (!texobj_parse_file(record, file.get())) return false;
  file.reset();
  (void)conversion_record.dependencies.set_primary_source(object_path);
  if (!resolve_usage(record, object_path)) return false;

  texture_convert_options_t options;
  // Up to this point no output is recorded, so a failure leaves the caller nothing to remove.
  if (!select_conversion_mode(options, record, object_path)) return false;
  if (options.mode == texture_mode_compress && !fill_compress_options(options, record)) {
    msg_error("%s: Not enough memory for the mipmap steps of the texture object.", object_path);
    return false;
  }

  // From here on outputs change: without its dependency file the object
  // counts as stale until it is complete again.
  (void)device.dependency_device()->remove(object_path);
  const bool cube = record.get(texobj_at_map_type) == texobj_map_cube;
  // A cube runs from its first face slot to the end of the names; any other map type uses slot 0
  // alone.
  const uint32_t first = cube ? texobj_cube_first_slot : 0;
  const uint32_t end = cube ? texobj_map_name_count : 1;
  for (uint32_t slot = first; slot < end; ++slot) {
    string_dyn_t output_name;
    const string_dyn_t image_path(record.map_names[slot].c_str());
    // The first failing image ends the object. Outputs of earlier slots stay in place but remain
    // listed in conversion_record, so they lose their dependency files too.
    if (!convert_texture_map(device, cache, output_name, image_path.c_str(), options, object_path)) return false;
    record.map_names[slot].assign_cstr(output_name.c_str());
  }
  (void)conversion_record.outputs.append(string_dyn_t(object_path));

  // The object is assembled in memory first, so a failure while building it leaves the existing
  // output file untouched.
  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) {
    msg_error("%s: Failed to create file.", object_path);
    return false;
  }
  if (!build_binary_object(record, built.get(), object_path)) return false;
  // Writing left the position at the end; it goes back to the start before the contents are handed
  // on.
  built->position = 0;
  converter_output_fault_t fault;
  if (!converter_replace_output(device, object_path, built.get(), fault)) {
    if (fault.stage == converter_output_failure_t::open) {
      msg_error("%s: Failed to create file.", object_path);
    } else {
      msg_error("%s: Failed writing the tobj payload.", object_path);
    }
    fs_reason_report();
    return false;
  }
  return true;
}

}  // namespace zarun
