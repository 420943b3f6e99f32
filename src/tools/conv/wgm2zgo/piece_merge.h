#pragma once
// Joining the pieces of one part that share a material and a stream set
// (option -merge_part_pieces), for geometry that was split into many pieces
// when it was authored: fewer pieces are fewer draw calls.

#include <cstdint>

#include "qvcore/formats/wyn/wgm_file.h"

namespace zarun {

// The largest vertex count of a joined piece: its indices stay 16-bit.
constexpr uint32_t merged_piece_vertex_limit = 65535;

// Does nothing for a geometry with a Skin paragraph. Otherwise, for each
// piece j in order that is still there, every later piece k joins it when
// both belong to the same part (the last part listing a piece wins; pieces
// no part lists share "no part"), name the same material, have the same
// stream count, every stream of j has a stream of k with its tag (the first
// such) of the same value type and the same aliases, and the vertex counts
// (j's as grown) add up to at most 65535. A join appends k's vertices to
// j's streams, k's triangles (shifted by j's vertex count) to j's, and with
// piece skins k's skin to j's. Afterwards the parts' lists are renumbered
// (merged pieces leave them), every listed piece's `index` and its skin's
// `piece_index` become the piece's new number, and the pieces whose index
// is 0xFFFFFFFF leave the geometry's list with their skins (their objects
// stay in the owner list). Part lists must hold their declared counts of
// valid piece indices (check_geometry).
void merge_part_pieces(wgm_t& geometry);

// Appends the elements of `other` behind those of `stream`, which keeps its
// value type. Running out of memory is fatal.
void append_stream_data(wyn_stream_t& stream, const wyn_stream_t& other);

// Appends skin `other` (of a piece with `other_vertex_count` vertices) to
// `skin` (of a piece with `vertex_count` vertices before the join): items
// with their positions in the arrays shifted, weights unchanged, vertex
// indices shifted by `vertex_count`, and a vertex_to_item for the joined
// piece of vertex_count + other_vertex_count entries (0xFFFFFFFF where no
// item lists the vertex).
void append_piece_skin(wgm_piece_skin_t& skin, uint32_t vertex_count, const wgm_piece_skin_t& other,
                       uint32_t other_vertex_count);

}  // namespace zarun
