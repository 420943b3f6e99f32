/*
 * Decodes zstd frames with libzstd's streaming interface. start() must succeed before process(),
 * which lays zstd buffers over the two windows, runs one decompression step and writes the new
 * positions back.
 */
#include "qvcore/ufs/fs_zstd_proc.h"

namespace zarun {

fs_zstd_proc_t::fs_zstd_proc_t(uint8_t* block_buffer) : fs_proc_t(fs_compression_zstd, block_buffer) {}

fs_zstd_proc_t::~fs_zstd_proc_t() {
  if (stream != nullptr) ZSTD_freeDStream(stream);
}

bool fs_zstd_proc_t::start() {
  stream = ZSTD_createDStream();
  return stream != nullptr && !ZSTD_isError(ZSTD_initDStream(stream));
}

bool fs_zstd_proc_t::process(fs_proc_window_t& output, fs_proc_window_t& input, uint64_t* produced,
                             uint64_t* consumed) {
  // A position past the end is clamped, so position 20 in a window of size 16 becomes 16, a full
  // buffer.
  ZSTD_outBuffer out{output.data, output.size, output.position < output.size ? output.position : output.size};
  ZSTD_inBuffer in{input.data, input.size, input.position < input.size ? input.position : input.size};
  const size_t out_start = out.pos;
  const size_t in_start = in.pos;
  const size_t rc = ZSTD_decompressStream(stream, &out, &in);
  if (ZSTD_isError(rc)) {
    *produced = 0;
    *consumed = 0;
    // Both windows keep their old positions on an error.
    return false;
  }
  *produced = out.pos - out_start;
  *consumed = in.pos - in_start;
  output.position = out.pos;
  input.position = in.pos;
  // 0: the frame is complete and everything of it has been delivered.
  if (rc == 0) stream_ended = true;
  return true;
}

}  // namespace zarun
