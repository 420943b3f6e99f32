#pragma once
// wgm_piece_skin_t: the skin of one piece of a geometry file. Each item is a
// skinned vertex position with its bone weights and the list of the piece's
// vertex indices that share it; `vertex_to_item` (built by `finish`) maps
// every vertex index back to its item.
//
// The operations run in the order a `PieceSkin` paragraph is read: init
// (the stream header), then per item add_item, set_weight_count, add_weight
// ..., end_weights, set_vertex_index_count, add_vertex_index ...,
// end_vertex_indices, and at the end finish. Each returns false on the first
// problem, with its message in `last_error`; the reader reports it and fails.
//
// The arrays are growable engine arrays: converters append piece skins to
// each other and repack them later. Declared counts reserve room only as far
// as the caller allows (a parse: what the unread input could still hold);
// the arrays grow as items arrive.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct wgm_piece_skin_item_t {
  float position[3];
  uint32_t index;
  uint32_t first_weight;        // position in the piece skin's weights
  uint32_t weight_count;
  uint32_t first_vertex_index;  // position in the piece skin's vertex_indices
  uint32_t vertex_index_count;
};

struct wgm_piece_skin_weight_t {
  uint32_t bone;
  float weight;
};

class wgm_piece_skin_t : public wyn_node_t {
 public:
  static constexpr uint32_t no_item = 0xFFFFFFFFu;
  static constexpr uint64_t no_reserve_limit = ~uint64_t(0);

  // The stream header: `format` must be FLOAT3 ("only FLOAT3 is allowed"),
  // `tag` exactly "_POSITION" ("only _POSITION is allowed"), and the three
  // counts non-zero ("invalid item_count", "invalid total_weight_count",
  // "invalid total_vertex_index_count"), checked in that order. The counts
  // become the limits of items, weights and vertex_indices; each array
  // reserves min(count, reserve_limit) places.
  bool init(uint32_t format, const char* tag, uint32_t item_count, uint32_t total_weight_count,
            uint32_t total_vertex_index_count, uint64_t reserve_limit = no_reserve_limit);
  // A new item {position, index, no weights, no vertex indices}. Refused
  // when all declared items exist ("input item_count is smaller than actual
  // item count") or `index` is not the number of items so far ("item index
  // should be incremental from zero").
  bool add_item(uint32_t index, const float position[3]);
  // The last item's weight count; 0 is refused ("invalid weight count of item").
  bool set_weight_count(uint32_t count);
  // One weight of the last item. Refused when the item has its count
  // ("weight_count and actual weight count differ") or all declared weights
  // exist ("total_weight_count is smaller than actual weight count").
  bool add_weight(uint32_t bone, float weight);
  // The item's weights are complete ("weight_count and actual weight count differ").
  bool end_weights();
  // The last item's vertex index count; 0 is refused ("invalid vertex index count of item").
  bool set_vertex_index_count(uint32_t count);
  // One vertex index of the last item. Refused when the item has its count
  // ("vertex_index_count and actual vertex index count differ"), when all
  // declared indices exist ("total_vertex_index_count is smaller than actual
  // vertex index count"), or when the index is not below the declared total
  // ("vertex index is not below total_vertex_index_count"): `finish` maps
  // every index through an array of that length.
  bool add_vertex_index(uint32_t vertex);
  // The item's vertex indices are complete ("input vertex_index_count and
  // actual vertex index count for the item differ").
  bool end_vertex_indices();
  // Compares the totals with the declared counts ("input item_count and
  // actual item count are different", "input total_weight_count and actual
  // total weight count are different", "input total_vertex_input_count and
  // actual total vertex index count are different") and builds
  // vertex_to_item: TotalVertexIndexCount entries, no_item where no item
  // lists the vertex.
  bool finish();

  uint32_t piece_index = no_item;
  array_dyn_t<wgm_piece_skin_item_t> items;
  array_dyn_t<wgm_piece_skin_weight_t> weights;
  array_dyn_t<uint32_t> vertex_indices;
  array_dyn_t<uint32_t> vertex_to_item;

  // The declared counts.
  uint32_t item_count = 0;
  uint32_t total_weight_count = 0;
  uint32_t total_vertex_index_count = 0;

  // The message of the last refusal; empty before one.
  string_local_t<96> last_error;

 private:
  bool fail(const char* message);
  bool fail_allocation(uint64_t bytes);
  template <typename T>
  bool append(array_dyn_t<T>& array, const T& value);

  uint32_t item_weights_ = 0;         // weights added to the last item
  uint32_t item_vertex_indices_ = 0;  // vertex indices added to the last item
};

}  // namespace zarun
