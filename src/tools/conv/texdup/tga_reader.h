#pragma once
// The program's own reading of Targa files, beside the decoder: the 18-byte
// header is read and judged (which types, depths and palettes the converter
// takes, and the pixel format it gives), and, before anything is decoded,
// the file is measured against the pixels its header declares, so that a
// short file fails instead of decoding into a zero-filled tail.
//
// The header, as stored (little-endian):
//   0 id length  1 colour map type  2 image type  3 first colour-map index
//   (u16)  5 colour-map length (u16)  7 colour-map entry size (bits)
//   8 x origin (u16)  10 y origin (u16)  12 width (u16)  14 height (u16)
//   16 pixel depth (bits)  17 image descriptor (low 4 bits: alpha bits,
//   0x20: top-left origin)
// then the image id (id length bytes), the colour map, and the pixels:
// plain, or in run-length packets (image types with bit 0x08), each a byte
// whose low 7 bits are the count - 1 and whose bit 0x80 says whether one
// pixel is repeated or that many pixels follow.

#include <cstdint>

#include "qvcore/ufs/fs_file.h"
#include "texture_records.h"

namespace zarun {

inline constexpr uint32_t tga_header_size = 18;

struct tga_reader_t {
  // The file to read, positioned at its start; not owned.
  file_t* file = nullptr;
  uint64_t file_size = 0;

  uint8_t id_length = 0;
  uint8_t color_map_type = 0;
  uint8_t image_type = 0;
  uint16_t color_map_first = 0;
  uint16_t color_map_length = 0;
  uint8_t color_map_entry_size = 0;
  uint16_t x_origin = 0;
  uint16_t y_origin = 0;
  uint16_t header_width = 0;
  uint16_t header_height = 0;
  uint8_t pixel_depth = 0;
  uint8_t descriptor = 0;

  // What read_header found.
  uint32_t width = 0;
  uint32_t height = 0;
  tga_pixel_format_t format = tga_format_color32;

  // Reads the header, validates it, skips the image id and gives width,
  // height and format. Errors (with the file's location text), each
  // returning false:
  //   "%s: The file is too short to be a proper Targa image - only %zu bytes."
  //   "%s: Failed to read the header of the file."
  //   validate_header's messages
  //   "%s: Failed to read post-header block of the file."
  //   colour-mapped (types 1, 9):
  //   "%s: Possibly not a Targa image? Color-mapped (palettized), yet there is
  //     no palette present."
  //   "%s: Palettized Targa images with non-zero-based palette are currently
  //     unsupported."
  //   "%s: Palettized Targa images are currently supported only for
  //     byte-per-pixel format. The image uses %u bits per pixel."
  //   "%s: Palettized Targa images with palettes of different bit depth than
  //     24 or 32 are currently unsupported. The file uses %u bits."
  //   true colour (2, 10), depth other than 24 or 32:
  //   "%s: Color Targa images other than 24-bits or 32-bits per pixel are
  //     currently unsupported. The image uses %u bits per pixel."
  //   grey (3, 11), other than 8 bits or 16 bits with 8 alpha bits:
  //   "%s: Greyscale Targa images other than 8-bits per pixel are currently
  //     unsupported. The image uses %u bits per pixel."
  bool read_header();

  // Runs every check of the header read and reports each one that fails
  // (errors, the file's location text first); false when any failed:
  //   "%s: The file does not seem like a Targa image - color map type is %u,
  //     we expected 0 or 1."
  //   "... - image type is %u, we expected 1, 2, 3, or 9, 10, 11."
  //   "... - no palette should be present, yet there are %u palette entries."
  //   "... - palette should be present, yet it is marked as having zero
  //     entries."
  //   "... - %u bits per pixel for palette entry is an unexpected value."
  //   "... - %u bits per pixel is an unexpected value."
  //   "... - suspicious image descriptor value %u."
  // and, only when all of these passed and the pixels are not run-length
  // encoded, the file shorter than 18 + width x height x whole bytes per
  // pixel:
  //   "%s: The file is too short for an uncompressed Targa image - expected
  //     at least %<u64> bytes instead of %zu bytes."
  bool validate_header();
};

// The bytes the pixels of a file start at and take, as the decoder reads
// them: after the header, the image id and the colour map (the decoder
// skips the first colour-map index's count of bytes before the map). For a
// file of at least 18 bytes.
uint64_t tga_pixel_data_start(const uint8_t* bytes);

// Before decoding: whether the whole file `bytes` (`size` bytes) holds the
// pixels its header declares. A file whose header the decoder refuses
// anyway passes (the decoder and the header reader report it); a file of
// fewer than 18 bytes is judged by its header completed with zeros, as the
// decoder reads it. Plain pixels need their full size: else the errors
//   "%s: The file is too short for an uncompressed Targa image - expected
//     at least %<u64> bytes instead of %zu bytes."  (`location`)
//   "%s: Failed to detect source file tga header."  (`image_path`)
// Run-length pixels are counted packet by packet, without decoding: when
// the packets end before width x height pixels,
//   "%s: The file is too short for a run-length encoded Targa image."
//     (`image_path`)
// False after these messages.
bool tga_check_pixel_data(const uint8_t* bytes, uint64_t size, const char* location, const char* image_path);

}  // namespace zarun
