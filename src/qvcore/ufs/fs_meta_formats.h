#pragma once
// The metadata readers by file format, used by fs_meta_read. Each reads
// from the file's position, appends its records to `mstat` and returns true;
// on failure it reports an error (where noted) and returns false, keeping
// the records it appended before.

#include <cstdint>

#include "qvcore/ufs/fs_meta.h"

namespace zarun {

class file_t;

// Binary texture object: the 40-byte header, then the first map's name (a
// u64 length of at most 255, then the bytes). The image record of that map
// comes from the unified root device's mstat; it is appended with the
// texture's colour space (linear turns an sRGB format into its plain one)
// and shape (a cube map is kind 1 with 6 faces, anything else kind 0 depth
// 1), followed by the sampler record built from the header. Errors:
//   "[tobj] Failed to read header of '%s' for metadata" (location text)
//   "[tobj] Failed reading map name from file '%s'." (path)
//   "[tobj] Failed to retrieve metadata from file '%s'." (path)
//   "[tobj] Failed to decode image from file '%s'." (path)
//   "[tobj] Failed to convert TOBJ address mode %d in '%s'." (path): an
//     address mode outside 0 to 6; nothing is appended then.
bool fs_meta_tobj(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression);

// The sampler address mode of a TOBJ address mode: 0 -> 0; 1, 2 -> 2;
// 3 -> 3; 4, 5, 6 -> 1. False for any other value.
bool get_address_mode_from_tobj(int32_t tobj_mode, uint8_t* sampler_mode);

// DDS file: the image record from the 128-byte header (and the 20-byte DX10
// extension where the four-character code says so), and the pixel-data
// record: kind 1; uncompressed, the bytes behind the header; compressed, the
// whole stored file with the header length as inner offset. Errors:
//   "[dds] Failed to read header of '%s'" (location text)
//   "[dds] Failed to read dx10 header of '%s'" (location text)
//   "[dds] Incompatible image type '%s'" (path): no format known
//   "[dds] Too many mip levels (%u) in '%s'" (path): more than 16, which the
//     image record cannot hold
// A file that cannot be stat'ed fails silently.
bool fs_meta_dds(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression);

// The format code of a DDS header without DX10 extension (`header` = the 128
// bytes from the "DDS " magic on), or 0 when it has none of the known ones.
uint8_t dds_legacy_format(const uint8_t* header);

// Images that stb_image can probe (JPEG, PNG, TGA, PNM and the rest): the
// image record (format by channel count and bit depth; one mip level) and
// the pixel-data record (kind 3, unpacked size the decoded size). False
// without a message when stb_image does not recognise the header or the file
// cannot be stat'ed.
bool fs_meta_stb(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression);

}  // namespace zarun
