/*
 * Builds the metadata of a binary texture object from two places: its own header and the image
 * record of the map it names. The header is read first and the length-prefixed name straight after
 * it, since both come from the file's running position. The name is then looked up on the unified
 * root device, and the image record found there is unpacked, adjusted by header bytes and appended
 * with a packed sampler word. Every failing return comes before the first append, so a failure
 * leaves `mstat` as it was.
 */
#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_meta_formats.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/pixel_format.h"

namespace zarun {
namespace {

// Offsets in the 40-byte header of a binary texture object.
constexpr uint32_t tobj_header_size = 40;
constexpr uint32_t at_map_type = 24;
constexpr uint32_t at_filter_1 = 26;
constexpr uint32_t at_filter_2 = 27;
constexpr uint32_t at_mip_mode = 28;
constexpr uint32_t at_address_u = 30;
constexpr uint32_t at_address_v = 31;
constexpr uint32_t at_address_w = 32;
constexpr uint32_t at_no_anisotropy = 35;
constexpr uint32_t at_colour_space = 38;

constexpr uint8_t map_type_cube = 5;
constexpr uint8_t colour_space_linear = 1;

// The sampler word of a header; false when an address mode is unknown.
bool sampler_word(const uint8_t* h, uint32_t* word, const char* path) {
  uint8_t modes[3];
  const uint32_t at[3] = {at_address_u, at_address_v, at_address_w};
  for (uint32_t i = 0; i < 3; ++i) {
    // The byte is taken as signed, so 0xFF becomes -1, which matches no known mode and shows as -1
    // in the error.
    const int32_t mode = static_cast<int8_t>(h[at[i]]);
    if (!get_address_mode_from_tobj(mode, &modes[i])) {
      msg_error("[tobj] Failed to convert TOBJ address mode %d in '%s'.", mode, path);
      return false;
    }
  }
  // Mip bytes 0 and 2 are kept and every other value becomes 1, so the field fits bits 2 and 3.
  // Example: both filter bytes set, mip 2, converted modes 2, 2, 1 and a zero anisotropy byte give
  // 3 + 8 + 32 + 256 + 1024 = 1323.
  const uint8_t mip = h[at_mip_mode];
  const uint32_t mip_mode = mip == 0 ? 0 : mip == 2 ? 2 : 1;
  *word = (h[at_filter_1] != 0 ? 1u : 0u) | (h[at_filter_2] != 0 ? 2u : 0u) | mip_mode << 2 | uint32_t(modes[0]) << 4 |
          uint32_t(modes[1]) << 7 | uint32_t(modes[2]) << 10 | (h[at_no_anisotropy] != 0 ? 1u : 0u) << 13;
  return true;
}

}  // namespace

// On false `*sampler_mode` is left unwritten, so the result must be tested before the value is
// used.
bool get_address_mode_from_tobj(int32_t tobj_mode, uint8_t* sampler_mode) {
  switch (tobj_mode) {
    case 0:
      *sampler_mode = 0;
      return true;
    case 1:
    case 2:
      *sampler_mode = 2;
      return true;
    case 3:
      *sampler_mode = 3;
      return true;
    case 4:
    case 5:
    case 6:
      *sampler_mode = 1;
      return true;
    default:
      return false;
  }
}

bool fs_meta_tobj(fs_mstat_t* mstat, file_t* file, uint64_t, uint8_t) {
  const char* path = file->path.c_str();
  uint8_t header[tobj_header_size];
  if (!file->read(header, sizeof header)) {
    msg_error("[tobj] Failed to read header of '%s' for metadata", fs_file_location(file).c_str());
    return false;
  }

  uint8_t length_bytes[8];
  uint64_t length = 0;
  char name[fs_path_max_length + 1];
  bool name_read = file->read(length_bytes, sizeof length_bytes);
  if (name_read) {
    // The length is put together low byte first, whatever the host's byte order. Bytes 4, 1 and
    // six zeros give 260, which the next test refuses before anything is read into `name`.
    for (uint32_t i = 0; i < 8; ++i) length |= uint64_t(length_bytes[i]) << (8 * i);
    name_read = length <= fs_path_max_length && file->read(name, length);
  }
  if (!name_read) {
    msg_error("[tobj] Failed reading map name from file '%s'.", path);
    return false;
  }
  name[length] = '\0';

  // The map's own metadata comes from wherever the unified file system finds
  // it.
  fs_mstat_t map;
  fs_device_t* root = fs_device_of_type(fs_device_type_unified);
  if (root == nullptr || !root->mstat(&map, name)) {
    msg_error("[tobj] Failed to retrieve metadata from file '%s'.", path);
    return false;
  }
  uint32_t words[2];
  if (fs_meta_get(words, fs_meta_key_image, &map) != 2) {
    msg_error("[tobj] Failed to decode image from file '%s'.", path);
    return false;
  }

  fs_image_desc_t image = fs_meta_unpack_image(words);
  if (header[at_colour_space] == colour_space_linear) {
    // The loop runs on after a match, so a plain format must not be the first of a later pair. A
    // format missing from the table stays unchanged.
    for (const auto& pair : pixel_format_srgb_to_plain) {
      if (image.format == pair[0]) image.format = pair[1];
    }
  }
  const bool cube = header[at_map_type] == map_type_cube;
  image.kind = cube ? 1 : 0;
  image.depth = cube ? 6 : 1;
  uint32_t sampler = 0;
  if (!sampler_word(header, &sampler, path)) return false;
  fs_meta_append_image(mstat, fs_meta_key_image, image);
  fs_meta_append(mstat, fs_meta_key_sampler, 1, &sampler);
  return true;
}

}  // namespace zarun
