#pragma once
// The operating-system backend as the block reader of the decompression
// processors: each block is one backend read without completion function.

#include "qvcore/ufs/fs_block_reader.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun {

class fs_backend_block_reader_t final : public fs_block_reader_t {
 public:
  explicit fs_backend_block_reader_t(fs_backend_t* reader_backend) : backend(reader_backend) {}

  fs_block_read_t* read(int64_t handle, void* buffer, uint64_t size, uint64_t offset) override {
    return reinterpret_cast<fs_block_read_t*>(backend->read(handle, buffer, size, offset, nullptr, nullptr));
  }
  bool wait(fs_block_read_t* read) override { return backend->wait(reinterpret_cast<fs_io_request_t*>(read)); }

  fs_backend_t* backend;
};

}  // namespace zarun
