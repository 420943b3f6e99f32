#pragma once
// Stream decompression processors: decode a zlib, raw deflate or zstd chunk
// of a file into memory while its compressed bytes arrive in 16 KiB blocks,
// four of them read ahead of the decoder into one pooled 64 KiB buffer.
//
// Use for one chunk: request_io_proc; set backend, handle, base_offset and
// input_size; fs_proc_prefetch at 0; fs_proc_read for the unpacked size;
// release_io_proc. A processor is used by one thread at a time; taking and
// giving back are thread-safe.

#include <cstdint>

#include "qvcore/ufs/fs_block_reader.h"
#include "qvcore/ufs/fs_compression.h"

namespace zarun {

// A stretch of memory and how far it has been used.
struct fs_proc_window_t {
  uint8_t* data;
  uint64_t position;
  uint64_t size;
};

// One place of the read-ahead ring.
struct fs_proc_slot_t {
  uint64_t block_offset;    // offset of the block in the chunk; fs_proc_t::no_block when empty
  uint64_t length;          // bytes of the block
  fs_block_read_t* pending;  // its read while in flight
  uint8_t* buffer;          // 16384 bytes, a quarter of the processor's block buffer
};

class fs_proc_t {
 public:
  static constexpr uint64_t block_size = 16384;
  static constexpr uint32_t slot_count = 4;
  static constexpr uint64_t no_block = UINT64_MAX;

  // Empty ring over `block_buffer` (slot_count * block_size bytes, taken from
  // the buffer pool, given back by the destructor); no backend, handle -1.
  fs_proc_t(fs_compression_t type, uint8_t* block_buffer);
  // Waits for every read still in flight, then gives the block buffer back.
  virtual ~fs_proc_t();
  fs_proc_t(const fs_proc_t&) = delete;
  fs_proc_t& operator=(const fs_proc_t&) = delete;

  // Decodes from `input` into `output`, advancing both positions, and
  // reports the bytes produced and consumed. False on a decoder error. Sets
  // stream_ended when the compressed stream is complete.
  virtual bool process(fs_proc_window_t& output, fs_proc_window_t& input, uint64_t* produced,
                       uint64_t* consumed) = 0;

  fs_compression_t type;
  uint64_t input_position = 0;   // compressed bytes consumed so far
  uint64_t output_position = 0;  // bytes produced so far
  uint64_t input_size = 0;       // the chunk's stored size
  fs_block_reader_t* backend = nullptr;
  int64_t handle = -1;
  uint64_t base_offset = 0;      // file offset of the chunk's first stored byte
  fs_proc_slot_t slots[slot_count];  // slot k holds blocks whose number modulo 4 is k
  uint8_t* block_buffer;
  bool stream_ended = false;
};

// A processor for `type` (zlib, raw deflate or zstd) from its kind's pool,
// ready for a new chunk; null when the pool cannot grow or the decoder
// cannot be set up. Any other type is a fatal assertion.
fs_proc_t* request_io_proc(uint8_t type);

// Waits for the processor's reads, ends its decoder and gives it back to its
// pool. A processor of another type is a fatal assertion.
void release_io_proc(fs_proc_t* proc);

// Starts the reads of the four blocks from the one holding `position`,
// except blocks past the input and blocks the ring already holds. False when
// a read could not be started (the block is then missing from the ring).
bool fs_proc_prefetch(fs_proc_t* proc, uint64_t position);

// Decodes exactly `size` bytes into `destination`, continuing where the
// processor stands. False on a decoder error, on a failed block read, when
// the stream ends before `size` bytes, and when the input runs out before
// (a step that neither consumes nor produces).
bool fs_proc_read(fs_proc_t* proc, void* destination, uint64_t size);

}  // namespace zarun
