#pragma once
// Processor of zstd frames (type 4).

#include <zstd.h>

#include "qvcore/ufs/fs_proc.h"

namespace zarun {

class fs_zstd_proc_t final : public fs_proc_t {
 public:
  fs_zstd_proc_t(uint8_t* block_buffer);
  ~fs_zstd_proc_t() override;

  // Creates the decompression stream and prepares it for a new frame. False
  // when it cannot be created.
  bool start();

  bool process(fs_proc_window_t& output, fs_proc_window_t& input, uint64_t* produced, uint64_t* consumed) override;

  ZSTD_DStream* stream = nullptr;
};

}  // namespace zarun
