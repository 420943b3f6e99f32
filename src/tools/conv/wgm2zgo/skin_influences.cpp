/*
 * Reduces skin data to small shared influence sets, one list per piece. Piece skins, where a
 * geometry has them, are joined into one stream by merge_piece_skins. skin_clone_buckets_t::build
 * then groups that stream's clones by piece, map_piece turns one group into info.vertex_items, and
 * collect_skin_influences reads those entries to fill the sets and orderings of the same info. The
 * calls need this order and the same skin stream throughout, because buckets and vertex_items hold
 * item numbers of that stream. Functions return false when they cannot finish, while unusable skin
 * data on a piece is told through collect_result_t.
 */
#include "skin_influences.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <utility>

#include "qvcore/math/float_convert.h"
#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

// Tied to the four-entry arrays of influence_set_t and to set_bytes, which fits four bones and
// four weights into 64 bits; a larger value would overrun both.
constexpr uint32_t max_influences = 4;
// 1/255 as the weights are summed with it.
constexpr float weight_unit = 0.003921569f;
// A vertex whose kept weights add up to less than this is reported.
constexpr float decimation_threshold = 0.85f;

// A bone already mapped through bone_map, with its weight first as quantized and later as
// renormalised, both on the 0 to 255 scale.
struct pair_t {
  uint64_t bone;
  uint32_t weight;
};

// Largest weight first; pairs of equal weight keep their order. Vertices
// rarely have more than a handful of pairs, where insertion is fastest and
// allocates nothing.
void sort_by_weight(pair_t* pairs, size_t count) {
  const auto heavier = [](const pair_t& a, const pair_t& b) { return a.weight > b.weight; };
  // Long lists need the stable sort, since which of several equal weights survive the cut to four
  // depends on their order.
  if (count > 32) {
    std::stable_sort(pairs, pairs + count, heavier);
    return;
  }
  for (size_t i = 1; i < count; ++i) {
    const pair_t p = pairs[i];
    size_t j = i;
    // The strict comparison stops at an equal weight, so a later pair never passes an earlier one
    // of the same weight.
    for (; j > 0 && heavier(p, pairs[j - 1]); --j) pairs[j] = pairs[j - 1];
    pairs[j] = p;
  }
}

// Smallest bone first, ties in order; at most four pairs.
void sort_by_bone(pair_t* pairs, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    const pair_t p = pairs[i];
    size_t j = i;
    for (; j > 0 && p.bone < pairs[j - 1].bone; --j) pairs[j] = pairs[j - 1];
    pairs[j] = p;
  }
}

// Packs bones into the low four bytes and weights into the high four: bones 1, 2 with weights 170,
// 85 give 0x000055AA00000201. Unused entries must be zero, as influence_set_t initialises them, or
// equal sets would pack differently.
uint64_t set_bytes(const influence_set_t& set) {
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < max_influences; ++i) {
    bytes |= uint64_t{set.bones[i]} << (8 * i);
    bytes |= uint64_t{set.weights[i]} << (8 * (i + 4));
  }
  return bytes;
}

// The count is compared too, because a stored pair of bone 0 and weight 0 packs to the same bytes
// as an unused entry.
bool same_set(const influence_set_t& a, const influence_set_t& b) {
  return a.count == b.count && set_bytes(a) == set_bytes(b);
}

uint64_t set_hash(const influence_set_t& set) {
  // The multiplication carries differences towards the high bits, and the shift below folds them
  // back into the low bits, which are the ones the slot mask keeps.
  uint64_t h = (set_bytes(set) ^ set.count) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// The piece's sets by content, to their index: open addressing over a table
// of at least twice as many slots as the piece has vertices (each vertex adds
// at most one set), so probes stay short.
class set_index_t {
 public:
  bool init(uint64_t vertex_count) {
    // The capacity stays a power of two so that mask_ can replace a modulo: 9 vertices need at
    // least 18 slots and get 32. At most half the slots are ever filled, so the endless probe loop
    // in find_or_add is sure to meet an empty one.
    uint64_t capacity = 16;
    while (capacity < 2 * vertex_count) capacity *= 2;
    mask_ = capacity - 1;
    slots_.clear();
    return slots_.append_n(capacity, 0u);
  }
  // The index of the set equal to `set`, appending it to `sets` when new;
  // false when memory runs out.
  bool find_or_add(array_dyn_t<influence_set_t>& sets, const influence_set_t& set, uint32_t& index) {
    for (uint64_t slot = set_hash(set) & mask_;; slot = (slot + 1) & mask_) {
      uint32_t& entry = slots_.data()[slot];
      if (entry == 0) {
        // The slot is written only after the append succeeds, so a failure leaves no slot pointing
        // at a missing set.
        if (sets.append(set) == nullptr) return false;
        index = static_cast<uint32_t>(sets.size() - 1);
        entry = index + 1;
        return true;
      }
      if (same_set(sets.data()[entry - 1], set)) {
        index = entry - 1;
        return true;
      }
    }
  }

 private:
  array_dyn_t<uint32_t> slots_;  // set index + 1, 0 for empty
  uint64_t mask_ = 0;
};

// Orders the orderings by set, vertices of one set in vertex order (a
// counting sort: linear in the vertices and sets).
bool sort_orderings_by_set(array_dyn_t<ordering_t>& orderings, uint64_t set_count) {
  // Counts go one place ahead of their set, so the running sum turns start[s] into the first
  // output position of set s. With vertices 0, 1, 2 in sets 0, 1, 0 the array goes from 0, 2, 1 to
  // 0, 2, 3, and the vertices come out as 0, 2, 1.
  array_dyn_t<uint32_t> starts;
  array_dyn_t<ordering_t> sorted;
  if (!starts.append_n(set_count + 1, 0u) || !sorted.append_n(orderings.size(), ordering_t{})) return false;
  uint32_t* start = starts.data();
  for (const ordering_t& o : orderings) ++start[o.set + 1];
  for (uint64_t s = 0; s < set_count; ++s) start[s + 1] += start[s];
  for (const ordering_t& o : orderings) sorted.data()[start[o.set]++] = o;
  orderings = std::move(sorted);
  return true;
}

}  // namespace

uint32_t quantize_skin_weight(float weight) {
  // Adding one half before the floor rounds to nearest: 0.5 gives 128, 0.001 gives 0 and 1.2 gives
  // 306, which the last line caps at 255.
  const float q = std::floor(weight * 255.0f + 0.5f);
  // Negative q and NaN wrap to large unsigned values, like the conversion
  // this format was first written with.
  const uint32_t unsigned_q = static_cast<uint32_t>(float_to_int32(q));
  return unsigned_q < 256 ? unsigned_q : 255;
}

bool skin_clone_buckets_t::build(const wgm_skin_stream_t& skin, const array_dyn_t<wyn_piece_t*>& pieces) {
  piece_indices_.clear();
  bucket_starts_.clear();
  clones_.clear();
  heavy_items_.clear();
  if (!piece_indices_.reserve(pieces.size())) return false;
  for (const wyn_piece_t* piece : pieces) piece_indices_.append(piece->index);
  // Sorted and without duplicates, the index values can be binary searched, and pieces sharing an
  // index share one bucket.
  std::sort(piece_indices_.begin(), piece_indices_.end());
  const uint32_t* last = std::unique(piece_indices_.begin(), piece_indices_.end());
  piece_indices_.resize(static_cast<uint64_t>(last - piece_indices_.begin()));

  const uint64_t buckets = piece_indices_.size();
  if (!bucket_starts_.append_n(buckets + 1, 0u)) return false;
  // Gives -1 for a clone naming a piece outside the list. The counting and filling passes must
  // both skip these clones, or the buckets would not match their starts.
  const auto bucket_of = [&](uint32_t piece) -> int64_t {
    const uint32_t* at = std::lower_bound(piece_indices_.begin(), piece_indices_.end(), piece);
    return at != piece_indices_.end() && *at == piece ? at - piece_indices_.begin() : -1;
  };
  const uint64_t items = skin.items().size();
  uint32_t* start = bucket_starts_.data();
  for (uint64_t u = 0; u < items; ++u) {
    if (skin.weights_of(u).size() > zgo_source_influence_threshold && !heavy_items_.append(static_cast<uint32_t>(u))) {
      return false;
    }
    for (const wgm_clone_pair_t& clone : skin.clones_of(u)) {
      const int64_t b = bucket_of(clone.piece);
      // Counted one place ahead, so that after the running sum start[b] is where bucket b begins
      // and start[buckets] is the total.
      if (b >= 0) ++start[b + 1];
    }
  }
  for (uint64_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  if (!clones_.append_n(start[buckets], clone_t{0, 0})) return false;
  // Items in order, so each bucket lists its clones in item order.
  array_dyn_t<uint32_t> fill;
  // Filling advances a copy of the starts, since map_piece still needs the original bucket bounds.
  if (!fill.append_block_copy(bucket_starts_)) return false;
  for (uint64_t u = 0; u < items; ++u) {
    for (const wgm_clone_pair_t& clone : skin.clones_of(u)) {
      const int64_t b = bucket_of(clone.piece);
      if (b >= 0) clones_.data()[fill.data()[b]++] = clone_t{clone.vertex, static_cast<uint32_t>(u)};
    }
  }
  return true;
}

bool skin_clone_buckets_t::map_piece(piece_info_t& info, const wyn_piece_t& piece, const wgm_skin_stream_t& skin,
                                     const char* geometry_name) const {
  info.vertex_items.clear();
  if (!info.vertex_items.append_n(piece.vertex_count, zgo_no_skin_item)) return false;
  for (uint32_t u : heavy_items_) {
    const std::span<const wgm_weight_pair_t> weights = skin.weights_of(u);
    msg_warning("[wgm2zgo] %s: number of source influences exceeeds a threshold of %u at skin item #%u - source data "
                "probably incorrect (source has %zu)",
                geometry_name, zgo_source_influence_threshold, u, weights.size());
    for (const wgm_clone_pair_t& clone : skin.clones_of(u)) {
      msg_warning("[wgm2zgo] %s: - affecting piece %u, vertex %u", geometry_name, clone.piece, clone.vertex);
    }
  }
  const uint32_t* at = std::lower_bound(piece_indices_.begin(), piece_indices_.end(), piece.index);
  // A piece that build was not given has no clones; its vertices all stay at zgo_no_skin_item,
  // which is not a failure here.
  if (at == piece_indices_.end() || *at != piece.index) return true;
  const uint64_t b = static_cast<uint64_t>(at - piece_indices_.begin());
  for (uint32_t c = bucket_starts_[b]; c < bucket_starts_[b + 1]; ++c) {
    const clone_t& clone = clones_.data()[c];
    info.vertex_items[clone.vertex] = clone.item;
  }
  return true;
}

bool merge_piece_skins(wgm_skin_stream_t& out, const array_dyn_t<wgm_piece_skin_t*>& piece_skins,
                       const char* geometry_name) {
  // Summed in 64 bits so that totals beyond the stream's 32-bit counts are detected below instead
  // of wrapping.
  uint64_t items = 0, weights = 0, clones = 0;
  for (const wgm_piece_skin_t* skin : piece_skins) {
    items += skin->items.size();
    weights += skin->weights.size();
    clones += skin->vertex_indices.size();
  }
  const auto fail = [&] {
    msg_error("[wgm2zgo] %s: cannot merge the piece skins (%" PRIu64 " items, %" PRIu64 " weights, %" PRIu64
              " vertex indices)",
              geometry_name, items, weights, clones);
    return false;
  };
  if (items > UINT32_MAX || weights > UINT32_MAX || clones > UINT32_MAX) return fail();
  if (!out.init(wyn_value_float3, static_cast<uint32_t>(items), static_cast<uint32_t>(weights),
                static_cast<uint32_t>(clones))) {
    return fail();
  }
  for (const wgm_piece_skin_t* skin : piece_skins) {
    for (const wgm_piece_skin_item_t& item : skin->items) {
      wyn_value_t value;
      wyn_value_from_reals(value, item.position, 3);
      // Each item is written as a unit: its value, its clone count and clones, then its weight
      // count and weights.
      if (!out.add_item(value.data, value.size, value) || !out.set_clone_count(item.vertex_index_count)) {
        return fail();
      }
      // The reader keeps every item's ranges inside its piece skin's arrays.
      for (uint64_t i = 0; i < item.vertex_index_count; ++i) {
        // The skin's vertex indices are relative to its piece, so each clone also carries
        // piece_index, the value build later matches against the pieces' index fields.
        if (!out.add_clone(skin->piece_index, skin->vertex_indices[item.first_vertex_index + i])) return fail();
      }
      if (!out.set_weight_count(item.weight_count)) return fail();
      for (uint64_t i = 0; i < item.weight_count; ++i) {
        const wgm_piece_skin_weight_t& weight = skin->weights[item.first_weight + i];
        if (!out.add_weight(weight.bone, weight.weight)) return fail();
      }
    }
  }
  return true;
}

// Needs info.vertex_items filled by map_piece for this same piece. When a vertex has no influence
// it returns true at once with collect_no_influence, leaving sets and orderings incomplete, so
// callers must check result before using them.
bool collect_skin_influences(piece_info_t& info, const wyn_piece_t& piece, const wgm_skin_stream_t& skin,
                             const array_dyn_t<uint64_t>& bone_map, collect_result_t& result) {
  info.sets.clear();
  info.orderings.clear();
  result = collect_ok;
  bool decimated = false;
  set_index_t index;
  if (!index.init(piece.vertex_count) || !info.orderings.reserve(piece.vertex_count)) return false;
  array_dyn_t<pair_t> pairs;
  for (uint32_t v = 0; v < piece.vertex_count; ++v) {
    const uint32_t item = info.vertex_items[v];
    if (item == zgo_no_skin_item) {
      result = collect_no_influence;
      return true;
    }
    const std::span<const wgm_weight_pair_t> weights = skin.weights_of(item);
    pairs.clear();
    for (const wgm_weight_pair_t& weight : weights) {
      const uint32_t q = quantize_skin_weight(weight.weight);
      // Pairs that round to zero are dropped before the cut to four, so they never take the place
      // of a real influence.
      if (q != 0 && pairs.append(pair_t{bone_map[weight.bone], q}) == nullptr) return false;
    }
    if (pairs.empty()) {
      result = collect_no_influence;
      return true;
    }
    sort_by_weight(pairs.data(), pairs.size());
    const uint32_t kept = pairs.size() < max_influences ? static_cast<uint32_t>(pairs.size()) : max_influences;
    pair_t* p = pairs.data();

    float sum = 0.0f;
    for (uint32_t i = 0; i < kept; ++i) sum += static_cast<float>(p[i].weight) * weight_unit;
    // Capped at 1, so weights are scaled up when they fall short but never down. It cannot be
    // zero, as at least one pair is kept and each has a weight of 1 or more.
    const float divisor = sum < 1.0f ? sum : 1.0f;
    uint32_t remaining = 255;
    // Works from the lightest pair up to the second, and the heaviest takes what is left of 255,
    // absorbing the rounding. Weights 128 and 64 sum to about 0.753: 64 becomes 85, the first gets
    // 170, and the vertex counts as decimated.
    for (uint32_t i = kept - 1; i > 0; --i) {
      const int32_t scaled = float_to_int32(std::floor(static_cast<float>(p[i].weight) / divisor + 0.5f));
      const uint32_t weight = scaled > 255 ? 255u : static_cast<uint32_t>(scaled);
      p[i].weight = weight;
      // Limited to what remains so the unsigned value cannot wrap: with four weights of 255 the
      // first subtraction already reaches 0, and the heaviest pair ends with weight 0.
      remaining -= std::min(weight, remaining);
    }
    p[0].weight = remaining;
    if (divisor < decimation_threshold) decimated = true;
    // A fixed bone order lets vertices with the same influences listed differently share one set.
    sort_by_bone(p, kept);

    influence_set_t set;
    set.count = static_cast<uint8_t>(kept);
    for (uint32_t i = 0; i < kept; ++i) {
      set.bones[i] = static_cast<uint8_t>(p[i].bone);
      set.weights[i] = static_cast<uint8_t>(p[i].weight);
    }
    uint32_t set_index = 0;
    if (!index.find_or_add(info.sets, set, set_index)) return false;
    info.orderings.append(ordering_t{v, set_index});
  }
  // Vertices were appended in ascending order, and the counting sort keeps that order within each
  // set.
  if (!sort_orderings_by_set(info.orderings, info.sets.size())) return false;
  if (decimated) result = collect_decimated;
  return true;
}

}  // namespace zarun
