/*
 * Builds and reads back the small metadata records of a file. fs_meta_read picks a header reader
 * by the path's ending, lets it append its records, then adds the whole-file record. Everything
 * goes through fs_meta_append, which keeps two parallel lists: keys with word counts, and the
 * words themselves end to end. No start offsets are stored, so fs_meta_get finds a record by
 * summing the counts before it, and the order of appending must match in both lists.
 */
#include "qvcore/ufs/fs_meta.h"

#include "qvcore/bytes/little_endian.h"
#include "qvcore/messages/messages.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_meta_formats.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {
namespace {

constexpr uint32_t zan_header_size = 84;
constexpr uint32_t zan_version = 5;
constexpr uint32_t zgo_header_size = 112;
constexpr uint32_t zgo_magic = 0x5A676F15;

// The lowest set bit equals the logarithm just for powers of two: 8 gives 3, but 12 gives 2. Zero
// is handled apart because __builtin_ctz(0) is undefined.
uint32_t log2_count(uint32_t count) { return count == 0 ? 0 : uint32_t(__builtin_ctz(count)); }

bool read_zan(fs_mstat_t* mstat, file_t* file) {
  uint8_t h[zan_header_size];
  // The version is looked at only after a full read, so a short file never has uninitialised bytes
  // of h examined.
  if (!file->read(h, sizeof h) || load_le32(h) != zan_version) {
    msg_error("[zan] Failed to read header of '%s' for metadata", fs_file_location(file).c_str());
    return false;
  }
  // The floats are carried as raw bit patterns, so a consumer must reinterpret the words, not
  // convert them. The order here is the record's layout and differs from the order in the header.
  const uint32_t words[8] = {load_le16(h + 6),  load_le32(h + 60), load_le32(h + 12), load_le32(h + 16),
                             load_le32(h + 32), load_le32(h + 20), load_le32(h + 24), load_le32(h + 28)};
  fs_meta_append(mstat, fs_meta_key_animation, 8, words);
  return true;
}

bool read_zgo(fs_mstat_t* mstat, file_t* file) {
  uint8_t h[zgo_header_size];
  if (!file->read(h, sizeof h) || load_le32(h) != zgo_magic) {
    msg_error("[zan] Failed to read header of '%s' for metadata", fs_file_location(file).c_str());
    return false;
  }
  const uint32_t words[2] = {load_le32(h + 24), load_le32(h + 28)};
  fs_meta_append(mstat, fs_meta_key_geometry, 2, words);
  return true;
}

}  // namespace

void fs_meta_append(fs_mstat_t* mstat, token_t key, uint64_t count, const uint32_t* words) {
  // Subtracting from the maximum avoids the overflow that adding a huge count to the size could
  // cause. With 14 words held, a count of 2 still fits and 3 does not.
  if (mstat->records.size() == fs_mstat_t::max_records || count > fs_mstat_t::max_words - mstat->words.size()) {
    ZARUN_FATAL("qvcore/ufs/fs_meta", "Meta data buffer too small!");
  }
  mstat->records.append(fs_meta_record_t{key, count});
  for (uint64_t i = 0; i < count; ++i) mstat->words.append(words[i]);
}

int64_t fs_meta_get(uint32_t* destination, token_t key, const fs_mstat_t* mstat) {
  // For an uncompressed or compressed .dds the records hold 2, 6 and 6 words, so they start at 0,
  // 2 and 8. If a key occurs twice, the first record wins.
  uint64_t start = 0;
  for (const fs_meta_record_t& record : mstat->records) {
    if (record.key == key) {
      if (destination == nullptr) return int64_t(record.count);
      // The destination has room for two words, so a six-word chunk record answers 6 without a
      // destination but -1 with one.
      if (record.count > 2 || start + record.count > mstat->words.size()) return -1;
      for (uint64_t i = 0; i < record.count; ++i) destination[i] = mstat->words[start + i];
      return int64_t(record.count);
    }
    start += record.count;
  }
  return -1;
}

void fs_meta_append_chunk(fs_mstat_t* mstat, token_t key, const fs_chunk_t& chunk) {
  // The inner offset keeps 24 bits: offset 128, kind 0 and compression 2 give 0x8002. Sizes keep
  // their low 32 bits, while the file offset is split over two words and survives beyond 4 GiB.
  const uint32_t words[6] = {
      chunk.inner_offset << 8 | uint32_t(chunk.kind & 15) << 4 | uint32_t(chunk.compression & 15),
      uint32_t(chunk.stored_size),
      uint32_t(chunk.full_size),
      uint32_t(chunk.unpacked_size),
      uint32_t(chunk.file_offset),
      uint32_t(chunk.file_offset >> 32)};
  fs_meta_append(mstat, key, 6, words);
}

void fs_meta_append_image(fs_mstat_t* mstat, token_t key, const fs_image_desc_t& d) {
  // Extents are stored less one, so 65536 fits in 16 bits and every extent must be at least 1. For
  // 1024 by 512 with 11 levels, format 98, kind 0, depth 1 and both counts 1, the words are
  // 0x01FF03FF and 0x62A.
  const uint32_t words[2] = {
      (d.height - 1) << 16 | ((d.width - 1) & 0xFFFF),
      ((d.mip_levels - 1) & 15) | uint32_t(d.format) << 4 | (d.kind & 3) << 12 | ((d.depth - 1) & 63) << 14 |
          log2_count(d.a) << 20 | log2_count(d.b) << 24};
  fs_meta_append(mstat, key, 2, words);
}

fs_image_desc_t fs_meta_unpack_image(const uint32_t (&words)[2]) {
  fs_image_desc_t d;
  d.width = (words[0] & 0xFFFF) + 1;
  d.height = (words[0] >> 16) + 1;
  d.mip_levels = (words[1] & 15) + 1;
  // The cast to eight bits cuts off the kind and depth fields that lie above the format.
  d.format = uint8_t(words[1] >> 4);
  d.kind = (words[1] >> 12) & 3;
  d.depth = ((words[1] >> 14) & 63) + 1;
  d.a = 1u << ((words[1] >> 20) & 15);
  d.b = 1u << ((words[1] >> 24) & 15);
  return d;
}

bool fs_meta_read(fs_mstat_t* mstat, file_t* file, uint64_t base, uint8_t compression) {
  const char* path = file->path.c_str();
  // The header readers consume the file from its current position, so the caller must not have
  // read from it before. A path that matches no ending goes straight on to the whole-file record.
  if (path_ends_with(path, ".tobj")) {
    if (!fs_meta_tobj(mstat, file, base, compression)) return false;
  } else if (path_ends_with(path, ".dds")) {
    if (!fs_meta_dds(mstat, file, base, compression)) return false;
  } else if (path_ends_with(path, ".jpg") || path_ends_with(path, ".png") || path_ends_with(path, ".tga") ||
             path_ends_with(path, ".pnm") || path_ends_with(path, ".mask")) {
    if (!fs_meta_stb(mstat, file, base, compression)) return false;
  } else if (path_ends_with(path, ".zan")) {
    if (!read_zan(mstat, file)) return false;
  } else if (path_ends_with(path, ".zgo")) {
    if (!read_zgo(mstat, file)) return false;
  }
  fs_stat_t record;
  if (!file->stat(&record)) return false;
  fs_chunk_t whole;
  whole.compression = compression & 15;
  whole.kind = fs_chunk_kind_whole_file;
  // Uncompressed, the bytes on disk are the file itself, so the stored size is simply its size.
  whole.stored_size = compression != 0 ? record.stored_size : record.size;
  whole.full_size = record.size;
  whole.unpacked_size = record.size;
  whole.file_offset = base;
  fs_meta_append_chunk(mstat, fs_meta_key_whole_file, whole);
  return true;
}

}  // namespace zarun
