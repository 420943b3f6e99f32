#pragma once
// File metadata: a few records that describe a file without loading it,
// each keyed by a token and holding some 32-bit words: where its bytes lie
// and, for textures, images, compiled animation and compiled geometry, a
// summary of their headers. A device's mstat answers them; the caller owns
// the fs_mstat_t.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/token.h"
#include "qvcore/ufs/fs_chunk.h"

namespace zarun {

class file_t;

// Record keys.
inline constexpr token_t fs_meta_key_whole_file{0x30BC372};   // "plain": 6 words, packed fs_chunk_t
inline constexpr token_t fs_meta_key_image{0x6361};           // "img": 2 words, packed fs_image_desc_t
inline constexpr token_t fs_meta_key_sampler{0x49A9BD6B};     // "sample": 1 word, sampler settings
inline constexpr token_t fs_meta_key_pixel_data{0xFC772A831}; // "miptail": 6 words, packed fs_chunk_t
inline constexpr token_t fs_meta_key_animation{0x13B0AF};     // "anim": 8 words, compiled animation summary
inline constexpr token_t fs_meta_key_geometry{0x13D137};      // "geom": 2 words, skeleton hash

struct fs_meta_record_t {
  token_t key;
  uint64_t count = 0;  // words
};

struct fs_mstat_t {
  static constexpr uint64_t max_records = 8;
  static constexpr uint64_t max_words = 16;
  // In the order appended; a record's words start at the sum of the counts
  // of the records before it.
  array_local_t<fs_meta_record_t, max_records> records;
  array_local_t<uint32_t, max_words> words;
};

// An image as the image record packs it.
struct fs_image_desc_t {
  uint8_t format = 0;      // DXGI format code, or the engine codes 200 to 203
  uint32_t kind = 0;       // 1 cube map
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;      // depth or face count
  uint32_t mip_levels = 0;
  uint32_t a = 1;          // two power-of-two counts, passed on
  uint32_t b = 1;
};

// Appends a record of `count` words. More than 8 records or 16 words in all
// is the fatal assertion "Meta data buffer too small!".
void fs_meta_append(fs_mstat_t* mstat, token_t key, uint64_t count, const uint32_t* words);

// Without a destination: the word count of the record `key`. With one (room
// for 2 words): copies the record's words when it has at most 2 and they lie
// within the words, and answers the count. -1 when the key is absent or, with
// a destination, when the record is longer than 2 words or lies outside.
int64_t fs_meta_get(uint32_t* destination, token_t key, const fs_mstat_t* mstat);

// Pack and append:
//   chunk: w0 = inner offset << 8 | (kind & 15) << 4 | (compression & 15);
//          w1 stored, w2 full, w3 unpacked size (low 32 bits each);
//          w4, w5 file offset low and high half.
//   image: w0 = (height - 1) << 16 | ((width - 1) & 0xFFFF);
//          w1 = mip levels - 1 (bits 0-3) | format << 4 | (kind & 3) << 12 |
//               ((depth - 1) & 63) << 14 | log2 a << 20 | log2 b << 24.
void fs_meta_append_chunk(fs_mstat_t* mstat, token_t key, const fs_chunk_t& chunk);
void fs_meta_append_image(fs_mstat_t* mstat, token_t key, const fs_image_desc_t& description);
// The reverse of the image packing (depth, width and height as far as the
// fields hold them).
fs_image_desc_t fs_meta_unpack_image(const uint32_t (&words)[2]);

// The metadata of an open file, read from its position, chosen by the end
// of its path (case-sensitive):
//   ".tobj" fs_meta_tobj; ".dds" fs_meta_dds; ".jpg", ".png", ".tga",
//   ".pnm", ".mask" fs_meta_stb;
//   ".zan" the animation record: u16 stream flags (offset 6), f32 length
//     (60), u64 skeleton hash (12, two words), f32 radius (32) and centre
//     x, y, z (20, 24, 28), from an 84-byte header whose u32 version is 5;
//   ".zgo" the geometry record: the u64 skeleton hash at offset 24 (two
//     words) of a 112-byte header whose first u32 is 0x5A676F15;
//   anything else no format record.
// Then the whole-file record: compression & 15, kind 0, stored size the
// stat's stored size when compressed else its size, full and unpacked size
// the size, file offset `base`. `base` and `compression` describe where the
// file itself lies when it is part of something larger.
// False, with an error from the reader, when the format's reader fails
// ("[zan] Failed to read header of '%s' for metadata" for both compiled
// formats), and when the file cannot be stat'ed; records already appended
// stay.
bool fs_meta_read(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression);

}  // namespace zarun
