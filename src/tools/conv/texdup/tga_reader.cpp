/*
 * Judges Targa files by their headers along two separate paths that share the bit masks and size
 * helpers below. `tga_check_pixel_data` works on a whole file in memory: it first asks whether the
 * decoder would take the header, then compares the bytes present with the pixels declared, walking
 * the packets of run-length files. `read_header` works on an open file and applies the converter's
 * own, different rules. It fills the raw fields, has `validate_header` check them, and only then
 * skips the image id and picks the pixel format, so each step relies on the ones before it.
 */
#include "tga_reader.h"

#include <cinttypes>
#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// Set in types 9, 10 and 11, which are 1, 2 and 3 plus 8.
constexpr uint8_t image_type_rle_bit = 0x08;
// Every bit outside 0x08 and the two kind bits. Types 4 and 12 are caught here; 0 and 8 pass this
// mask and are caught by having no kind bits.
constexpr uint8_t image_type_foreign_bits = 0xF4;
constexpr uint8_t image_type_kind_bits = 0x03;
// Leaves only 0x20 and the low four bits free, so 0x28 passes and 0x10 does not.
constexpr uint8_t descriptor_foreign_bits = 0xD0;
constexpr uint8_t descriptor_alpha_bits = 0x0F;

bool is_depth(uint32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// A palette entry has no 8-bit form; 0 is the size of a file without one.
bool is_palette_entry_size(uint32_t bits) { return bits == 0 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Rounds up, so 15 bits take (15 + 7) / 8 = 2 bytes, and 0 bits take none.
uint64_t whole_bytes(uint32_t bits) { return (uint64_t(bits) + 7) / 8; }

// Whether the decoder takes the header at all (its own Targa test): files it
// refuses fail there, whatever their length.
bool decoder_takes(const uint8_t* h) {
  const uint8_t color_map_type = h[1], image_type = h[2];
  if (color_map_type > 1) return false;
  if (color_map_type == 1) {
    if (image_type != 1 && image_type != 9) return false;
    // Unlike `is_palette_entry_size`, this admits 8-bit entries and refuses 0.
    if (!is_depth(h[7])) return false;
  } else if (image_type != 2 && image_type != 3 && image_type != 10 && image_type != 11) {
    return false;
  }
  // Past this test the pixel count is at least 1.
  if (load_le16(h + 12) < 1 || load_le16(h + 14) < 1) return false;
  const uint8_t depth = h[16];
  if (color_map_type == 1 && depth != 8 && depth != 16) return false;
  return is_depth(depth);
}

}  // namespace

// With a 10-byte id and a palette of 256 entries of 24 bits starting at index 0, the pixels start
// at 18 + 10 + 0 + 256 x 3 = 796. The result can lie beyond the end of the file, since nothing
// here knows the file's size.
uint64_t tga_pixel_data_start(const uint8_t* bytes) {
  uint64_t start = tga_header_size + uint64_t(bytes[0]);
  if (bytes[1] == 1) start += load_le16(bytes + 3) + uint64_t(load_le16(bytes + 5)) * whole_bytes(bytes[7]);
  return start;
}

bool tga_check_pixel_data(const uint8_t* bytes, uint64_t size, const char* location, const char* image_path) {
  // The decoder reads past the end as zeros, the header too: a file shorter
  // than a header is judged by its header so completed.
  uint8_t h[tga_header_size] = {};
  std::memcpy(h, bytes, size < tga_header_size ? size_t(size) : tga_header_size);
  // True here means only that this check has nothing to report, not that the file is good.
  if (!decoder_takes(h)) return true;
  // Widened before multiplying: 65535 x 65535 pixels of 4 bytes do not fit in 32 bits.
  const uint64_t pixels = uint64_t(load_le16(h + 12)) * load_le16(h + 14);
  const uint64_t pixel_bytes = whole_bytes(h[16]);
  // Takes the completed copy `h`, not `bytes`, which may hold fewer than 18 bytes.
  const uint64_t start = tga_pixel_data_start(h);
  if ((h[2] & image_type_rle_bit) == 0) {
    const uint64_t expected = start + pixels * pixel_bytes;
    if (size >= expected) return true;
    msg_error("%s: The file is too short for an uncompressed Targa image - expected at least %" PRIu64
              " bytes instead of %zu bytes.",
              location, expected, size_t(size));
    msg_error("%s: Failed to detect source file tga header.", image_path);
    return false;
  }
  // Packet by packet: a count byte, then one pixel (a run) or count pixels.
  uint64_t at = start, counted = 0;
  while (counted < pixels) {
    // `start` comes from the header and may already be past the end. Stopping here also keeps
    // `size - at` below from wrapping around.
    if (at >= size) break;
    const uint8_t packet = bytes[at++];
    // At 24 bits per pixel, 0x83 is a run of 4 pixels stored in 3 bytes, while 0x03 is 4 separate
    // pixels stored in 12.
    const uint64_t count = uint64_t(packet & 0x7F) + 1;
    const uint64_t needed = (packet & 0x80) != 0 ? pixel_bytes : count * pixel_bytes;
    // A packet cut off by the end of the file counts for nothing, not even for the pixels it still
    // holds.
    if (size - at < needed) break;
    at += needed;
    counted += count;
  }
  // The last packet may run past the declared pixel count; the surplus is accepted.
  if (counted >= pixels) return true;
  msg_error("%s: The file is too short for a run-length encoded Targa image.", image_path);
  return false;
}

// `width`, `height` and `format` are set only once nothing can fail any more, so a failed call
// leaves them as they were, though the raw fields may have changed. On success the file stands
// just after the image id.
bool tga_reader_t::read_header() {
  const string_dyn_t location = fs_file_location(file);
  // Stored in the member because `validate_header` measures the pixels against it.
  file_size = file->get_size();
  if (file_size < tga_header_size) {
    msg_error("%s: The file is too short to be a proper Targa image - only %zu bytes.", location.c_str(),
              size_t(file_size));
    return false;
  }
  uint8_t h[tga_header_size];
  if (!file->read(h, sizeof h)) {
    msg_error("%s: Failed to read the header of the file.", location.c_str());
    return false;
  }
  id_length = h[0];
  color_map_type = h[1];
  image_type = h[2];
  color_map_first = load_le16(h + 3);
  color_map_length = load_le16(h + 5);
  color_map_entry_size = h[7];
  x_origin = load_le16(h + 8);
  y_origin = load_le16(h + 10);
  header_width = load_le16(h + 12);
  header_height = load_le16(h + 14);
  pixel_depth = h[16];
  descriptor = h[17];
  // Must come before the switch, whose default case counts on other image types having been
  // refused.
  if (!validate_header()) return false;
  if (id_length != 0) {
    // `id_length` is a single byte, so 255 is the most it can ask for. The content is dropped;
    // reading it only moves the file on.
    uint8_t id[255];
    if (!file->read(id, id_length)) {
      msg_error("%s: Failed to read post-header block of the file.", location.c_str());
      return false;
    }
  }
  switch (image_type) {
    case 1:
    case 9:
      // `validate_header` checks the palette fields against each other but not against the image
      // type, so type 1 without a palette gets this far.
      if (color_map_type != 1) {
        msg_error("%s: Possibly not a Targa image? Color-mapped (palettized), yet there is no palette present.",
                  location.c_str());
        return false;
      }
      if (color_map_first != 0) {
        msg_error("%s: Palettized Targa images with non-zero-based palette are currently unsupported.",
                  location.c_str());
        return false;
      }
      if (pixel_depth != 8) {
        msg_error("%s: Palettized Targa images are currently supported only for byte-per-pixel format. The image "
                  "uses %u bits per pixel.",
                  location.c_str(), unsigned(pixel_depth));
        return false;
      }
      // The pixels are only 8-bit indices, so the colour format follows from the palette entries.
      if (color_map_entry_size == 24) {
        format = tga_format_color24;
      } else if (color_map_entry_size == 32) {
        format = tga_format_color32;
      } else {
        msg_error("%s: Palettized Targa images with palettes of different bit depth than 24 or 32 are currently "
                  "unsupported. The file uses %u bits.",
                  location.c_str(), unsigned(color_map_entry_size));
        return false;
      }
      break;
    case 2:
    case 10:
      if (pixel_depth == 24) {
        format = tga_format_color24;
      } else if (pixel_depth == 32) {
        format = tga_format_color32;
      } else {
        msg_error("%s: Color Targa images other than 24-bits or 32-bits per pixel are currently unsupported. The "
                  "image uses %u bits per pixel.",
                  location.c_str(), unsigned(pixel_depth));
        return false;
      }
      break;
    default:  // 3 or 11, the only types validate_header leaves
      // 16-bit grey is taken only as 8 bits of grey with 8 of alpha: descriptor 0x28 gives 8 under
      // the mask and passes, 0x20 gives 0 and is refused.
      if (pixel_depth == 8) {
        format = tga_format_grey;
      } else if (pixel_depth == 16 && (descriptor & descriptor_alpha_bits) == 8) {
        format = tga_format_grey_alpha;
      } else {
        msg_error("%s: Greyscale Targa images other than 8-bits per pixel are currently unsupported. The image "
                  "uses %u bits per pixel.",
                  location.c_str(), unsigned(pixel_depth));
        return false;
      }
      break;
  }
  width = header_width;
  height = header_height;
  return true;
}

// Reads the members that `read_header` has filled, `file_size` included. Failures are gathered in
// `valid` instead of returning at once, so one run reports every bad field.
bool tga_reader_t::validate_header() {
  const string_dyn_t location = fs_file_location(file);
  const char* name = location.c_str();
  bool valid = true;
  if (color_map_type >= 2) {
    msg_error("%s: The file does not seem like a Targa image - color map type is %u, we expected 0 or 1.", name,
              unsigned(color_map_type));
    valid = false;
  }
  if ((image_type & image_type_foreign_bits) != 0 || (image_type & image_type_kind_bits) == 0) {
    msg_error("%s: The file does not seem like a Targa image - image type is %u, we expected 1, 2, 3, or 9, 10, 11.",
              name, unsigned(image_type));
    valid = false;
  }
  if (color_map_type == 0 && color_map_length != 0) {
    msg_error("%s: The file does not seem like a Targa image - no palette should be present, yet there are %u "
              "palette entries.",
              name, unsigned(color_map_length));
    valid = false;
  }
  if (color_map_type == 1 && color_map_length == 0) {
    msg_error("%s: The file does not seem like a Targa image - palette should be present, yet it is marked as "
              "having zero entries.",
              name);
    valid = false;
  }
  // Checked even when there is no palette, which is why 0 has to be allowed.
  if (!is_palette_entry_size(color_map_entry_size)) {
    msg_error("%s: The file does not seem like a Targa image - %u bits per pixel for palette entry is an "
              "unexpected value.",
              name, unsigned(color_map_entry_size));
    valid = false;
  }
  if (!is_depth(pixel_depth)) {
    msg_error("%s: The file does not seem like a Targa image - %u bits per pixel is an unexpected value.", name,
              unsigned(pixel_depth));
    valid = false;
  }
  if ((descriptor & descriptor_foreign_bits) != 0) {
    msg_error("%s: The file does not seem like a Targa image - suspicious image descriptor value %u.", name,
              unsigned(descriptor));
    valid = false;
  }
  // The size of run-length pixels does not follow from the header; `tga_check_pixel_data` counts
  // those by walking the packets.
  if (!valid || (image_type & image_type_rle_bit) != 0) return valid;
  // A lower bound that leaves out the image id and the palette, which `tga_pixel_data_start` does
  // count. A 4 x 4 image at 24 bits needs 18 + 48 = 66 bytes.
  const uint64_t expected =
      tga_header_size + uint64_t(header_width) * header_height * whole_bytes(pixel_depth);
  if (file_size < expected) {
    msg_error("%s: The file is too short for an uncompressed Targa image - expected at least %" PRIu64
              " bytes instead of %zu bytes.",
              name, expected, size_t(file_size));
    return false;
  }
  return true;
}

}  // namespace zarun
