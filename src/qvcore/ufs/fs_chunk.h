#pragma once
// fs_chunk_t: where a piece of a file lies and how it is stored. The read
// server loads chunks; the metadata readers describe whole files and pixel
// data as chunks.

#include <cstdint>

#include "qvcore/ufs/fs_compression.h"

namespace zarun {

// What a chunk is.
enum : uint8_t {
  fs_chunk_kind_whole_file = 0,
  fs_chunk_kind_dds_pixels = 1,  // the pixel data behind a DDS header
  fs_chunk_kind_image_file = 3,  // an image file that is decoded as a whole
};

struct fs_chunk_t {
  uint64_t stored_size = 0;    // bytes in the file
  uint64_t full_size = 0;      // carried along; not read by the read server
  uint64_t unpacked_size = 0;  // bytes delivered
  uint64_t file_offset = 0;    // where the stored bytes begin
  uint32_t inner_offset = 0;   // where the data begins inside the unpacked stream
  uint8_t compression = fs_compression_none;  // fs_compression_t
  uint8_t kind = fs_chunk_kind_whole_file;
};

// Where a chunk read delivers. Memory: the destination is the memory itself.
// The other kinds name their destination by an fs_chunk_target_record_t;
// the read server accepts them but has no way to serve them.
enum fs_chunk_target_t : uint32_t {
  fs_chunk_target_memory = 1,
  fs_chunk_target_kind_2 = 2,
  fs_chunk_target_kind_3 = 3,
  fs_chunk_target_kind_4 = 4,
};

struct fs_chunk_target_record_t {
  void* pointer;
  uint32_t value;
};

}  // namespace zarun
