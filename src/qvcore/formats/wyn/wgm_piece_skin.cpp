/*
 * Collects the skin of one piece step by step and refuses input whose declared counts disagree
 * with what arrives. Items, weights and vertex indices go into three flat arrays; an item holds
 * only start positions and counts into the other two, so its weights and indices must all be added
 * before the next item begins. Two running counters, restarted by add_item, track how much of the
 * last item's declared share has arrived. The steps between add_item and finish work on the last
 * item, so an item must exist before they are called. At the end finish checks the totals and
 * inverts the per-item vertex lists into vertex_to_item.
 */
#include "qvcore/formats/wyn/wgm_piece_skin.h"

#include <cstring>

#include "qvcore/formats/wyn/wyn_stream.h"
#include "qvcore/formats/wyn/wyn_value.h"

namespace zarun {

bool wgm_piece_skin_t::fail(const char* message) {
  last_error = message;
  return false;
}

bool wgm_piece_skin_t::fail_allocation(uint64_t bytes) {
  last_error.format("cannot allocate stream [size %zu]", static_cast<size_t>(bytes));
  return false;
}

// Appends with the engine array's own growth; the declared counts are
// checked by the callers before.
template <typename T>
bool wgm_piece_skin_t::append(array_dyn_t<T>& array, const T& value) {
  // Room is made ahead of the append so that a refused reservation becomes an error message with
  // its byte count. A capacity of 20 asks for 64 places, one of 64 asks for 128.
  if (array.size() == array.capacity()) {
    const uint64_t wanted = array.capacity() < 32 ? 64 : array.capacity() * 2;
    if (!array.reserve(wanted)) return fail_allocation(wanted * sizeof(T));
  }
  array.append(value);
  return true;
}

bool wgm_piece_skin_t::init(uint32_t format, const char* tag, uint32_t items_declared, uint32_t weights_declared,
                            uint32_t vertex_indices_declared, uint64_t reserve_limit) {
  if (format != wyn_value_float3) return fail("only FLOAT3 is allowed");
  if (std::strcmp(tag, "_POSITION") != 0) return fail("only _POSITION is allowed");
  if (items_declared == 0) return fail("invalid item_count");
  if (weights_declared == 0) return fail("invalid total_weight_count");
  if (vertex_indices_declared == 0) return fail("invalid total_vertex_index_count");
  // Stored only after every check has passed, so a refused header leaves the earlier counts as
  // they were.
  item_count = items_declared;
  total_weight_count = weights_declared;
  total_vertex_index_count = vertex_indices_declared;
  // Only a start: a refused reservation leaves the growth to the appends.
  items.reserve(items_declared < reserve_limit ? items_declared : reserve_limit);
  weights.reserve(weights_declared < reserve_limit ? weights_declared : reserve_limit);
  vertex_indices.reserve(vertex_indices_declared < reserve_limit ? vertex_indices_declared : reserve_limit);
  return true;
}

bool wgm_piece_skin_t::add_item(uint32_t index, const float position[3]) {
  if (items.size() >= item_count) return fail("input item_count is smaller than actual item count");
  // Keeps an item's index equal to its position in items, so the numbers that finish writes into
  // vertex_to_item can be used to index items directly.
  if (index != items.size()) return fail("item index should be incremental from zero");
  wgm_piece_skin_item_t item;
  std::memcpy(item.position, position, sizeof item.position);
  item.index = index;
  // The item's share starts where the shared array ends now: with 7 weights stored by earlier
  // items, first_weight is 7.
  item.first_weight = static_cast<uint32_t>(weights.size());
  item.weight_count = 0;
  item.first_vertex_index = static_cast<uint32_t>(vertex_indices.size());
  item.vertex_index_count = 0;
  if (!append(items, item)) return false;
  item_weights_ = 0;
  item_vertex_indices_ = 0;
  return true;
}

bool wgm_piece_skin_t::set_weight_count(uint32_t count) {
  if (count == 0) return fail("invalid weight count of item");
  items[items.size() - 1].weight_count = count;
  return true;
}

bool wgm_piece_skin_t::add_weight(uint32_t bone, float weight) {
  // The declared count stays 0 until set_weight_count has run, so a weight added too early is
  // refused here as well.
  if (item_weights_ == items[items.size() - 1].weight_count) return fail("weight_count and actual weight count differ");
  if (weights.size() >= total_weight_count) return fail("total_weight_count is smaller than actual weight count");
  if (!append(weights, wgm_piece_skin_weight_t{bone, weight})) return false;
  ++item_weights_;
  return true;
}

bool wgm_piece_skin_t::end_weights() {
  // A surplus was already refused by add_weight, so in the normal order of calls a difference
  // means too few: 4 declared and 3 added, say.
  if (item_weights_ != items[items.size() - 1].weight_count) return fail("weight_count and actual weight count differ");
  return true;
}

bool wgm_piece_skin_t::set_vertex_index_count(uint32_t count) {
  if (count == 0) return fail("invalid vertex index count of item");
  items[items.size() - 1].vertex_index_count = count;
  return true;
}

bool wgm_piece_skin_t::add_vertex_index(uint32_t vertex) {
  if (item_vertex_indices_ == items[items.size() - 1].vertex_index_count) {
    return fail("vertex_index_count and actual vertex index count differ");
  }
  if (vertex_indices.size() >= total_vertex_index_count) {
    return fail("total_vertex_index_count is smaller than actual vertex index count");
  }
  if (vertex >= total_vertex_index_count) return fail("vertex index is not below total_vertex_index_count");
  if (!append(vertex_indices, vertex)) return false;
  ++item_vertex_indices_;
  return true;
}

bool wgm_piece_skin_t::end_vertex_indices() {
  if (item_vertex_indices_ != items[items.size() - 1].vertex_index_count) {
    return fail("input vertex_index_count and actual vertex index count for the item differ");
  }
  return true;
}

bool wgm_piece_skin_t::finish() {
  // The adders refuse what goes beyond the declared totals, so these comparisons catch a
  // shortfall.
  if (items.size() != item_count) return fail("input item_count and actual item count are different");
  if (weights.size() != total_weight_count) return fail("input total_weight_count and actual total weight count are different");
  if (vertex_indices.size() != total_vertex_index_count) {
    // The spelling "total_vertex_input_count" is what the tools have always printed.
    return fail("input total_vertex_input_count and actual total vertex index count are different");
  }
  // Emptied first so that a second call rebuilds the map instead of lengthening it.
  vertex_to_item.clear();
  if (!vertex_to_item.append_n(total_vertex_index_count, no_item)) {
    return fail_allocation(uint64_t(total_vertex_index_count) * sizeof(uint32_t));
  }
  // If item 2 lists vertices 5 and 9, entries 5 and 9 become 2. A vertex listed by two items keeps
  // the later one, and because the number of indices equals the length of the map, some other
  // entry then stays no_item. The subscript is in range because add_vertex_index compared each
  // vertex with the same total.
  for (const wgm_piece_skin_item_t& item : items) {
    for (uint32_t i = 0; i < item.vertex_index_count; ++i) {
      vertex_to_item[vertex_indices[item.first_vertex_index + i]] = item.index;
    }
  }
  return true;
}

}  // namespace zarun
