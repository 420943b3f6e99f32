/*
 * Checks the whole offset table before decoding, then decodes the tiles in order straight into
 * their slots of the destination. The decode loop relies on those checks: it subtracts table
 * entries and adds them to pointers without testing them again. One decoder state serves all
 * tiles, and the first failure ends the loop.
 */
#include "qvcore/ufs/gdeflate_tile_stream.h"

#include <cstdlib>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/ufs/gdeflate_decoder.h"

namespace zarun {

bool gdeflate_tile_stream_decompress(void* destination, uint64_t capacity, const void* stream,
                                     uint64_t stream_size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(stream);
  if (stream_size < gdeflate_stream_header_size) return false;
  const uint64_t tile_count = load_le16(bytes + 2);
  const uint64_t data_start = gdeflate_stream_header_size + 4 * tile_count;
  if (data_start > stream_size) return false;
  // Every byte of the capacity must come from a tile: a missing tile would
  // leave its bytes as they were and still count as decoded.
  if (tile_count * gdeflate_tile_size < capacity || (tile_count > 0 && (tile_count - 1) * gdeflate_tile_size >= capacity))
    return false;
  if (tile_count == 0) return true;

  // The tiles lie in order inside the data area.
  const uint8_t* table = bytes + gdeflate_stream_header_size;
  const uint64_t data_size = stream_size - data_start;
  uint64_t previous = 0;
  for (uint64_t i = 1; i < tile_count; ++i) {
    const uint64_t offset = load_le32(table + 4 * i);
    // Equal offsets pass and give an empty tile, which is left to the decoder to judge.
    if (offset < previous || offset > data_size) return false;
    previous = offset;
  }
  if (load_le32(table) > data_size - previous) return false;

  gdeflate_state_t* state = static_cast<gdeflate_state_t*>(std::calloc(1, sizeof(gdeflate_state_t)));
  if (state == nullptr) return false;
  const uint8_t* data = bytes + data_start;
  uint8_t* out = static_cast<uint8_t*>(destination);
  bool ok = true;
  for (uint64_t i = 0; i < tile_count && ok; ++i) {
    const uint64_t offset = i == 0 ? 0 : load_le32(table + 4 * i);
    // With entries {50, 100, 180} the tiles take bytes 0 to 100, 100 to 180 and 180 to 230.
    const uint64_t size = i + 1 < tile_count ? load_le32(table + 4 * (i + 1)) - offset : load_le32(table);
    const uint64_t start = i * gdeflate_tile_size;
    // For a capacity of 70000, tile 1 starts at 65536 and its span is 4464.
    const uint64_t span = capacity - start < gdeflate_tile_size ? capacity - start : gdeflate_tile_size;
    uint64_t consumed = 0, produced = 0;
    // Because a produced count is asked for, a partly filled tile also returns gdeflate_ok, hence
    // the comparison with the span.
    ok = gdeflate_decode_tile(state, data + offset, size, out + start, span, &consumed, &produced) == gdeflate_ok &&
         produced == span;
  }
  std::free(state);
  return ok;
}

}  // namespace zarun
