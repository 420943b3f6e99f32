/*
 * Describes a DDS texture from its header without loading the pixels. fs_meta_dds reads the fixed
 * header, finds the format in the DX10 extension or through dds_legacy_format, and appends an
 * image record followed by a chunk record saying where the pixels lie. The reads also advance the
 * file position, which afterwards serves as the header length, so nothing else may be read before
 * that point. A format of 0 means unrecognised throughout and ends in an error before anything is
 * appended.
 */
#include "qvcore/bytes/little_endian.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_meta_formats.h"
#include "qvcore/ufs/fs_types.h"
#include "qvcore/ufs/pixel_format.h"

namespace zarun {
namespace {

// Offsets from the "DDS " magic on.
constexpr uint32_t dds_header_size = 128;
constexpr uint32_t dx10_header_size = 20;
constexpr uint32_t at_flags = 8;
constexpr uint32_t at_height = 12;
constexpr uint32_t at_width = 16;
constexpr uint32_t at_mip_count = 28;
constexpr uint32_t at_pf_flags = 80;
constexpr uint32_t at_four_cc = 84;
constexpr uint32_t at_red_mask = 92;
constexpr uint32_t at_green_mask = 96;
constexpr uint32_t at_blue_mask = 100;
constexpr uint32_t at_alpha_mask = 104;
constexpr uint32_t at_caps = 108;
constexpr uint32_t at_caps2 = 112;

constexpr uint32_t flag_pixel_format = 0x1000;
constexpr uint32_t pf_alpha_pixels = 0x1;
constexpr uint32_t pf_alpha = 0x2;
constexpr uint32_t pf_four_cc = 0x4;
constexpr uint32_t pf_rgb = 0x40;
constexpr uint32_t caps_complex = 0x8;
constexpr uint32_t caps_mip_map = 0x400000;
constexpr uint32_t caps2_cube_map = 0x200;

// The image record holds mip levels - 1 in four bits.
constexpr uint32_t max_mip_levels = 16;

struct mask_format_t {
  uint32_t flags;  // exactly these of alpha pixels, alpha and RGB
  uint32_t red, green, blue, alpha;
  bool alpha_only;  // only the alpha mask counts
  pixel_format_t format;
};

// Masks apply to the pixel as a little-endian integer: red 0xFF0000 is the third byte in memory,
// so the first row is blue, green, red, alpha. The masks say nothing about colour space; the rows
// with 8-bit channels are taken as sRGB.
constexpr mask_format_t mask_formats[] = {
    {pf_rgb | pf_alpha_pixels, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, pixel_format_b8g8r8a8_unorm_srgb},
    {pf_rgb | pf_alpha_pixels, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, pixel_format_r8g8b8a8_unorm_srgb},
    {pf_rgb | pf_alpha_pixels, 0xFF800000, 0x7FC000, 0x3FE0, 0x1F, false, pixel_format_r9g9b9e5_sharedexp},
    {pf_rgb, 0xFF0000, 0xFF00, 0xFF, 0, false, pixel_format_b8g8r8_unorm_srgb},
    {pf_rgb, 0xFF, 0xFF00, 0xFF0000, 0, false, pixel_format_r8g8b8_unorm_srgb},
    {pf_rgb, 0xFFFF, 0xFFFF0000, 0, 0, false, pixel_format_r16g16_unorm},
};

}  // namespace

// Maps a header without the DX10 extension to a format code, or 0 if nothing matches. The caller
// must supply the full 128 bytes, as the fields are read at fixed offsets.
uint8_t dds_legacy_format(const uint8_t* h) {
  if ((load_le32(h + at_flags) & flag_pixel_format) == 0) return 0;
  const uint32_t flags = load_le32(h + at_pf_flags);
  // A four-character code takes precedence: when it is unknown the answer is 0, and the masks are
  // not tried.
  if ((flags & pf_four_cc) != 0) {
    const uint32_t code = load_le32(h + at_four_cc);
    for (const dds_code_format_t& entry : dds_code_formats) {
      if (entry.code == code) return entry.format;
    }
    return 0;
  }
  const uint32_t red = load_le32(h + at_red_mask);
  const uint32_t green = load_le32(h + at_green_mask);
  const uint32_t blue = load_le32(h + at_blue_mask);
  const uint32_t alpha = load_le32(h + at_alpha_mask);
  if ((flags & pf_rgb) != 0) {
    // Rows with and without alpha share the same colour masks, so this flag pair has to match
    // exactly to tell them apart.
    const uint32_t kind = flags & (pf_rgb | pf_alpha_pixels);
    for (const mask_format_t& entry : mask_formats) {
      if (entry.flags != kind || entry.red != red || entry.green != green || entry.blue != blue) continue;
      // Without the alpha-pixels flag the header's alpha mask is ignored, so leftover bits there
      // don't prevent a match.
      if (kind == (pf_rgb | pf_alpha_pixels) && entry.alpha != alpha) continue;
      return entry.format;
    }
    return 0;
  }
  // An image with nothing but 8-bit alpha is described as a single red channel, so its values
  // arrive in red.
  if ((flags & pf_alpha) != 0 && alpha == 0xFF) return pixel_format_r8_unorm;
  return 0;
}

bool fs_meta_dds(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression) {
  fs_stat_t record;
  if (!file->stat(&record)) return false;
  uint8_t h[dds_header_size];
  if (!file->read(h, sizeof h)) {
    msg_error("[dds] Failed to read header of '%s'", fs_file_location(file).c_str());
    return false;
  }

  uint8_t format;
  // The extension follows the fixed header directly, so this second read picks up where the first
  // ended and moves the position from 128 to 148. Its first word is the format code.
  if ((load_le32(h + at_pf_flags) & pf_four_cc) != 0 && load_le32(h + at_four_cc) == dds_four_cc_dx10) {
    uint8_t dx10[dx10_header_size];
    if (!file->read(dx10, sizeof dx10)) {
      msg_error("[dds] Failed to read dx10 header of '%s'", fs_file_location(file).c_str());
      return false;
    }
    format = uint8_t(load_le32(dx10));
  } else {
    format = dds_legacy_format(h);
  }
  if (format == 0) {
    msg_error("[dds] Incompatible image type '%s'", file->path.c_str());
    return false;
  }

  fs_image_desc_t image;
  image.format = format;
  image.width = load_le32(h + at_width);
  image.height = load_le32(h + at_height);
  image.depth = 1;
  image.mip_levels = 1;
  const uint32_t caps = load_le32(h + at_caps);
  if ((caps & caps_complex) != 0) {
    if ((caps & caps_mip_map) != 0) {
      // The count is trusted only when both the complex and mip-map bits are set; otherwise the
      // image has one level. A stored 0 also becomes 1, because the record packs the count less
      // one.
      const uint32_t count = load_le32(h + at_mip_count);
      image.mip_levels = count == 0 ? 1 : count;
    }
    image.depth = (load_le32(h + at_caps2) & caps2_cube_map) != 0 ? 6 : 1;
  }
  // A larger count would spill into the format bits of the record.
  if (image.mip_levels > max_mip_levels) {
    // The packing masks the count to four bits, so 17 levels would be stored as 0 and read back as
    // a single level.
    msg_error("[dds] Too many mip levels (%u) in '%s'", image.mip_levels, file->path.c_str());
    return false;
  }
  fs_meta_append_image(mstat, fs_meta_key_image, image);

  // For a file read from its start this is 128, or 148 with the DX10 extension.
  const uint64_t header_length = file->position;
  fs_chunk_t pixels;
  pixels.kind = fs_chunk_kind_dds_pixels;
  pixels.compression = compression;
  // Compressed data can't be entered in the middle, so the chunk covers the whole stored file, and
  // its unpacked size includes the header. The inner offset tells how many decoded bytes come
  // before the pixels.
  if (compression != 0) {
    pixels.stored_size = record.stored_size;
    pixels.unpacked_size = record.size;
    pixels.file_offset = base;
    pixels.inner_offset = uint32_t(header_length);
  } else {
    // Uncompressed, the chunk can begin right at the pixels. With base 4096, a 148-byte header and
    // a 1000-byte file, it has 852 bytes at offset 4244, and the inner offset isn't set.
    pixels.stored_size = record.size - header_length;
    pixels.unpacked_size = record.size - header_length;
    pixels.file_offset = base + header_length;
  }
  pixels.full_size = 0;
  fs_meta_append_chunk(mstat, fs_meta_key_pixel_data, pixels);
  return true;
}

}  // namespace zarun
