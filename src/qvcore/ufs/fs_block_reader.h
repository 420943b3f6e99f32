#pragma once
// What a decompression processor needs from the file-system backend: reads
// of its compressed blocks that run while it decodes earlier ones. The read
// server hands the processor the operating-system backend; tests serve memory.

#include <cstdint>

namespace zarun {

// A read in flight; owned by the reader that started it until it is waited for.
struct fs_block_read_t;

class fs_block_reader_t {
 public:
  virtual ~fs_block_reader_t() = default;

  // Starts reading `size` bytes at byte `offset` of the file `handle` into
  // `buffer`, which the caller leaves untouched until the read has been
  // waited for. Returns the read in flight, or null when it could not be
  // started.
  virtual fs_block_read_t* read(int64_t handle, void* buffer, uint64_t size, uint64_t offset) = 0;

  // Waits until `read` has finished and gives it back; it is invalid
  // afterwards. True when exactly the requested size arrived.
  virtual bool wait(fs_block_read_t* read) = 0;
};

}  // namespace zarun
