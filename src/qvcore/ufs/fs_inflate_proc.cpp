/*
 * Decompresses zlib and raw deflate data step by step through one z_stream. start must succeed
 * before process is called; each process call hands zlib what is left of both windows and moves
 * their positions by what it used.
 */
#include "qvcore/ufs/fs_inflate_proc.h"

#include <cstdlib>
#include <cstring>

namespace zarun {

void* fs_zlib_alloc(void* /*opaque*/, uInt items, uInt size) {
  // Both counts are 32-bit, so the product cannot overflow 64 bits.
  return std::malloc(uint64_t(items) * uint64_t(size));
}

void fs_zlib_free(void* /*opaque*/, void* address) {
  if (address != nullptr) std::free(address);
}

fs_inflate_proc_t::fs_inflate_proc_t(fs_compression_t type, uint8_t* block_buffer) : fs_proc_t(type, block_buffer) {
  // inflateInit reads the input and allocator fields, so they must be set before start.
  std::memset(&stream, 0, sizeof stream);
  stream.zalloc = fs_zlib_alloc;
  stream.zfree = fs_zlib_free;
  stream.opaque = nullptr;
}

fs_inflate_proc_t::~fs_inflate_proc_t() {
  // Only a stream that was initialized has zlib state to give back.
  if (started) inflateEnd(&stream);
}

bool fs_inflate_proc_t::start() {
  const int rc = type == fs_compression_zlib ? inflateInit(&stream) : inflateInit2(&stream, -15);
  started = rc == Z_OK;
  return started;
}

bool fs_inflate_proc_t::process(fs_proc_window_t& output, fs_proc_window_t& input, uint64_t* produced,
                                uint64_t* consumed) {
  // With size 100 and position 40, zlib is offered 60 bytes; if it leaves 10, consumed is 50 and
  // the position becomes 90.
  const uint64_t in_left = input.position < input.size ? input.size - input.position : 0;
  const uint64_t out_left = output.position < output.size ? output.size - output.position : 0;
  // zlib counts in 32 bits; a larger output is filled over several steps.
  const uInt avail_in = in_left > UINT32_MAX ? UINT32_MAX : uInt(in_left);
  const uInt avail_out = out_left > UINT32_MAX ? UINT32_MAX : uInt(out_left);
  stream.next_in = in_left != 0 ? input.data + input.position : input.data;
  stream.avail_in = avail_in;
  stream.next_out = out_left != 0 ? output.data + output.position : output.data;
  stream.avail_out = avail_out;
  const int rc = inflate(&stream, Z_SYNC_FLUSH);
  *consumed = avail_in - stream.avail_in;
  *produced = avail_out - stream.avail_out;
  input.position += *consumed;
  output.position += *produced;
  if (rc == Z_STREAM_END) stream_ended = true;
  // Z_BUF_ERROR, zlib's answer when no progress was possible, therefore counts as a failure.
  return rc == Z_OK || rc == Z_STREAM_END;
}

}  // namespace zarun
