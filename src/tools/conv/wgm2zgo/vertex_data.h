#pragma once
// The vertex and index data of a compiled geometry's pieces: the encoders of
// the packed attributes, the interleaving of one piece's vertices in the
// order of its record, and the writers of its vertex and index blocks.
//
// A skinned piece (one with piece info) is written grouped by influence set:
// output vertex i is the source vertex of ordering i, and its index data is
// renumbered to match.

#include <cstdint>

#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/ufs/fs_file.h"
#include "skin_influences.h"
#include "zgo_layout.h"

namespace zarun {

// R, G and B are halved (they hold 0 to 2), alpha is not; each becomes
// floor(x * 255 + 0.5) clamped to 0..255 and then kept on the side of 128
// that x has relative to 0.5.
void pack_vertex_color(const float (&colour)[4], uint8_t (&out)[4]);
// Each component truncated toward zero to a 32-bit integer (x86's result
// for NaN and out-of-range values); its low 8 bits.
void pack_vertex_factor(const float (&factor)[4], uint8_t (&out)[4]);
// Output vertex i's four bone index bytes, then four weight bytes, from the
// set of ordering i; a set of fewer than four pairs repeats its last bone
// and pads the weights with 0.
void pack_vertex_skin(const piece_info_t& info, uint32_t i, uint8_t (&out)[8]);

// The streams of one piece in the order a vertex holds them; null for an
// attribute the record does not have.
struct piece_streams_t {
  const wyn_stream_t* position = nullptr;
  const wyn_stream_t* normal = nullptr;
  const wyn_stream_t* tangent = nullptr;
  const wyn_stream_t* colour = nullptr;
  const wyn_stream_t* factor = nullptr;
  const wyn_stream_t* uv[zgo_max_uv_sets] = {};
  uint32_t uv_count = 0;
};

// The bytes of one vertex with these streams (and bones when skinned).
uint32_t piece_vertex_stride(const piece_streams_t& streams, bool skinned);

// Interleaves `count` vertices at `out` (count * stride bytes): position,
// normal, tangent, colour, factor, UV sets, then the skin when `info` is
// given. Output vertex i comes from source vertex i, or from the vertex of
// ordering i with `info`. Every stream must hold the vertices it is read at.
void pack_piece_vertices(uint32_t count, const piece_info_t* info, const piece_streams_t& streams, uint8_t* out);

// Checks the formats of the piece's streams against its record and writes
// its vertex block at `out`'s position. Errors ("[wgm2zgo] <geometry_name>:
// ...", false): "_POSITION", "_NORMAL", "_RGBA", each used "_UV<j>" and a
// present "_FACTOR" of another format than the record needs, a written
// "_TANGENT" that is not FLOAT4, a failed write.
bool write_piece_vertices(file_t& out, const char* geometry_name, const wyn_piece_t& piece, const zgo_piece_t& record,
                          const piece_info_t* info);

// The piece's triangles as u16 corners renumbered to the output vertex
// order, then the padding to a multiple of 4. Corners must lie below the
// piece's vertex count (fatal otherwise: check_geometry refuses them
// first). False after "[wgm2zgo] <location>: error writing index data" or
// the padding's error.
bool write_piece_indices(file_t& out, const wyn_piece_t& piece, const piece_info_t* info);

// Zero bytes that bring `bytes_so_far` to a multiple of 4; false after
// "[wgm2zgo] <location>: Failed to write the padding.".
bool write_padding(file_t& out, uint64_t bytes_so_far);

}  // namespace zarun
