#pragma once
// Skin influences of a compiled geometry: at most four 8-bit bone influences
// per vertex, the distinct influence sets of a piece, and the order in which
// a skinned piece's vertices are written (grouped by set).
//
// A geometry carries its skin either as one whole-model skin stream (items
// with weights and clones) or as one piece skin per piece; the piece skins
// are first merged into a whole-model stream, then both are treated alike.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wgm_skin_stream.h"

namespace zarun {

inline constexpr uint32_t zgo_no_skin_item = 0xFFFFFFFFu;
// Items with more weights than this are reported as probably broken.
inline constexpr uint32_t zgo_source_influence_threshold = 16;

// One vertex's influences: up to four (skeleton bone, weight) pairs sorted
// by bone. Bones fit a byte: a skeleton has at most 255 bones.
struct influence_set_t {
  uint8_t count = 0;
  uint8_t bones[4] = {};
  uint8_t weights[4] = {};
};

// Output vertex i of a skinned piece is source vertex `vertex`, whose
// influences are the piece's set `set`.
struct ordering_t {
  uint32_t vertex = 0;
  uint32_t set = 0;
};

struct piece_info_t {
  // Per source vertex, the skin item that covers it, or zgo_no_skin_item.
  array_dyn_t<uint32_t> vertex_items;
  // The piece's distinct influence sets, in order of first use.
  array_dyn_t<influence_set_t> sets;
  // One per vertex, sorted by set (vertices of one set in vertex order).
  array_dyn_t<ordering_t> orderings;
};

// Which clones of the skin stream fall on each piece: built once per
// geometry, so that mapping a piece costs its own clones only.
class skin_clone_buckets_t {
 public:
  // Buckets every stored clone of `skin` by the piece index it names
  // (pieces are named by their `index` field), keeping item order. False
  // when memory runs out.
  bool build(const wgm_skin_stream_t& skin, const array_dyn_t<wyn_piece_t*>& pieces);

  // Sizes `info.vertex_items` to the piece's vertex count and fills it:
  // each clone of the piece sets its vertex's entry to the clone's item, a
  // later item overwriting an earlier one. Before that, warns about every
  // item with more than zgo_source_influence_threshold weights and each of
  // its clones ("[wgm2zgo] <geometry_name>: ..."). A clone vertex not below
  // the piece's vertex count is a fatal assertion (check_geometry refuses
  // such input first). False when memory runs out.
  bool map_piece(piece_info_t& info, const wyn_piece_t& piece, const wgm_skin_stream_t& skin,
                 const char* geometry_name) const;

 private:
  struct clone_t {
    uint32_t vertex;
    uint32_t item;
  };
  array_dyn_t<uint32_t> piece_indices_;  // the distinct piece index values, ascending
  array_dyn_t<uint32_t> bucket_starts_;  // per distinct value, its first clone; one more at the end
  array_dyn_t<clone_t> clones_;
  array_dyn_t<uint32_t> heavy_items_;  // items over the influence threshold
};

// Fills `out` (an empty stream) from the geometry's piece skins, in their
// order: per item its position as the value, its vertex indices as clones
// on the piece skin's piece, its weights. False, after an error naming
// `geometry_name`, when the stream cannot be made.
bool merge_piece_skins(wgm_skin_stream_t& out, const array_dyn_t<wgm_piece_skin_t*>& piece_skins,
                       const char* geometry_name);

enum collect_result_t : uint32_t {
  collect_ok = 0,
  collect_decimated = 1,     // some vertex lost influences or was scaled up much
  collect_no_influence = 2,  // a vertex without a kept influence
};

// The influence sets and orderings of one piece from `info.vertex_items`.
// Per vertex: each stored weight (bone b, w) becomes q = floor(w * 255 + 0.5)
// in single precision; q = 0 drops the pair, q of 256 and more, a negative q
// and NaN give 255; the bone is bone_map[b]. The pairs are sorted by weight,
// largest first (ties keep their order), the first four kept and
// renormalised towards 255, then sorted by bone; equal sets are shared.
// `bone_map` has an entry for every geometry bone (fatal otherwise:
// check_geometry refuses such weights first). False only when memory runs
// out; the result tells the rest.
bool collect_skin_influences(piece_info_t& info, const wyn_piece_t& piece, const wgm_skin_stream_t& skin,
                             const array_dyn_t<uint64_t>& bone_map, collect_result_t& result);

// The 8-bit weight of a source weight, or 0 when the pair is dropped.
uint32_t quantize_skin_weight(float weight);

}  // namespace zarun
