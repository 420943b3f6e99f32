#pragma once
// Tom Forsyth's "Linear-Speed Vertex Cache Optimisation" (2006), with fixed
// constants and tie-breaks: reorders each piece's triangles for a 32-entry
// post-transform vertex cache, renumbers its vertices in the order of first
// use, drops vertices that duplicate another in every stream (and in the
// skin weights) or that no triangle uses, and drops the triangles that the
// merge of duplicates makes degenerate (option -optimize_for_vertex_cache).
//
// The order is fixed by the method's steps, so every choice below is kept
// exactly: f32 score sums in corner order, a triangle leaving a vertex's
// list is replaced by the list's last entry, the cache is walked newest
// first and a later candidate replaces the best only when strictly better,
// and when the cache offers nothing the remaining triangle with the greatest
// stored score (lowest number on a tie) comes next.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wgm_file.h"

namespace zarun {

// The scoring constants of the method.
struct vertex_cache_scores_t {
  uint32_t cache_size;        // entries kept after each step
  uint32_t last_triangle;     // the newest entries (the last triangle's corners) score alike
  float last_triangle_score;  // their position score
  float decay_step;           // per position after them: x = 1 - (p - last_triangle) * decay_step
  // The position score of an entry further back is x^1.5 (x * sqrt(x)),
  // 0 beyond cache_size - 1.
  float valence_scale;        // valence score: valence_scale / sqrt(remaining triangles)
};

// Forsyth's published values for a 32-entry cache: the last triangle's
// corners at 0.75, the rest decaying to 0 over the other 29 places
// (1/29 = 0.03448276), and a valence boost of 2/sqrt(n) so that vertices
// with few triangles left are finished first.
inline constexpr vertex_cache_scores_t vertex_cache_scores = {32, 3, 0.75f, 0.03448276f, 2.0f};

// The position score of cache position `position` (0 = newest).
float vertex_cache_position_score(uint32_t position);
// The valence score of a vertex with `remaining` triangles (0 for none).
float vertex_cache_valence_score(uint32_t remaining);

struct float3_t {
  float x;
  float y;
  float z;
};

// Every piece of the geometry, in order, unless the geometry has a Skin
// paragraph. Reports per piece b (its list position) "[wgm2zgo] %s: reduced
// number of vertices by %u from %u to %u in piece %u using material '%s'
// with effect '%s'" (with -verbose on the command line followed by
// "[wgm2zgo] %s:    %f, %f, %f" for each dropped position) and "[wgm2zgo]
// %s: reduced number of triangles from %u to %u in piece %u using material
// '%s' with effect '%s'" where the counts fell. A material index outside the
// list prints as ''. Triangle corners must be below the piece's vertex
// count and piece-skin vertex indices too (check_geometry).
void optimize_for_vertex_cache(wgm_t& geometry);

// One piece with its skin (null without piece skins). `dropped` receives
// the positions of the dropped duplicates (each distinct position once)
// when the piece has a "_POSITION" stream. A piece without streams,
// vertices or triangles is left alone. Afterwards the skin lists only
// surviving vertices and its vertex_to_item is empty.
void optimize_piece_vertex_cache(array_dyn_t<float3_t>& dropped, wyn_piece_t& piece, wgm_piece_skin_t* skin);

}  // namespace zarun
