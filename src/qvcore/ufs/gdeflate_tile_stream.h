#pragma once
// GDeflate tile stream: the stored form of a GDeflate-compressed chunk. The
// data is cut into tiles of 65536 bytes (the last one holds the rest), each
// compressed on its own, behind a header and a table of tile offsets
// (little-endian):
//
//   0      u8        stream id        (not checked)
//   1      u8        magic            (not checked)
//   2      u16       N, number of tiles
//   4      u32       tile size index and last tile size (not checked)
//   8      4 x N     u32 entry 0: compressed size of the last tile;
//                    entry i >= 1: offset of tile i from the data start
//   8+4N   ...       data start: the tiles back to back, tile 0 at offset 0

#include <cstdint>

namespace zarun {

inline constexpr uint64_t gdeflate_tile_size = 65536;
inline constexpr uint64_t gdeflate_stream_header_size = 8;

// Decodes the tile stream of `stream_size` bytes at `stream` into
// `destination`, which receives exactly `capacity` bytes: tile i fills
// [i * 65536, min((i + 1) * 65536, capacity)). Returns true when every tile
// decoded to exactly its span; a stream of 0 tiles succeeds, writing nothing,
// for capacity 0.
//
// Returns false, with the destination partly written, when the stream is
// shorter than its header and tile table, when the table's offsets are out of
// order or a tile reaches past the stream, when the tiles do not cover the
// capacity exactly (too few would leave bytes undecoded, too many start
// beyond it), when a tile is bad data or does not fill its span, and when the
// decoder state cannot be allocated.
bool gdeflate_tile_stream_decompress(void* destination, uint64_t capacity, const void* stream,
                                     uint64_t stream_size);

}  // namespace zarun
