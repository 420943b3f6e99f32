// Fuzz target: GDeflate tiles and tile streams from arbitrary bytes. The
// input is decoded once as a single tile and once as a tile stream whose
// capacity its own header states. Any read or write outside the buffers is an
// ASan report; a count beyond its bound traps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qvcore/ufs/gdeflate_decoder.h"
#include "qvcore/ufs/gdeflate_tile_stream.h"

namespace {

// Streams of more tiles are decoded too, but only up to this capacity, so
// that one input cannot ask for gigabytes.
constexpr uint64_t max_stream_tiles = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  std::unique_ptr<gdeflate_state_t> state(new gdeflate_state_t);
  std::memset(state.get(), 0, sizeof(gdeflate_state_t));

  // As one tile, with and without counts, into a full tile's space and into
  // a space that the input chooses.
  const uint64_t space = size > 0 ? 65536 - data[size - 1] * 200 : 65536;
  std::unique_ptr<uint8_t[]> out(new uint8_t[space]);
  uint64_t consumed = 0, produced = 0;
  const uint32_t result = gdeflate_decode_tile(state.get(), data, size, out.get(), space, &consumed, &produced);
  if (result > gdeflate_output_exhausted || result == gdeflate_output_not_filled || consumed > size ||
      produced > space)
    __builtin_trap();
  if (gdeflate_decode_tile(state.get(), data, size, out.get(), space, nullptr, nullptr) > gdeflate_output_exhausted)
    __builtin_trap();

  // As a tile stream, with the capacity its header describes.
  if (size >= gdeflate_stream_header_size) {
    const uint64_t tiles = uint64_t(data[2]) | uint64_t(data[3]) << 8;
    const uint64_t last = (uint64_t(data[4]) | uint64_t(data[5]) << 8 | uint64_t(data[6]) << 16) >> 2 & 0x3FFFF;
    uint64_t capacity = 0;
    if (tiles > 0) capacity = (tiles - 1) * gdeflate_tile_size + (last != 0 && last < 65536 ? last : 65536);
    if (tiles <= max_stream_tiles) {
      std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity + 1]);
      gdeflate_tile_stream_decompress(dst.get(), capacity, data, size);
    }
  }
  return 0;
}
