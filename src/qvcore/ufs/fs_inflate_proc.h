#pragma once
// Processor of zlib streams (type 1) and raw deflate streams (type 2).

#include <zlib.h>

#include "qvcore/ufs/fs_proc.h"

namespace zarun {

// zlib's memory through the engine allocator: items * size bytes, null when
// that overflows or is not available; freeing null is ignored.
void* fs_zlib_alloc(void* opaque, uInt items, uInt size);
void fs_zlib_free(void* opaque, void* address);

class fs_inflate_proc_t final : public fs_proc_t {
 public:
  fs_inflate_proc_t(fs_compression_t type, uint8_t* block_buffer);
  ~fs_inflate_proc_t() override;

  // inflateInit for a zlib stream, inflateInit2 with 15 window bits and no
  // header for raw deflate. False when zlib refuses.
  bool start();

  bool process(fs_proc_window_t& output, fs_proc_window_t& input, uint64_t* produced, uint64_t* consumed) override;

  z_stream stream;
  bool started = false;
};

}  // namespace zarun
