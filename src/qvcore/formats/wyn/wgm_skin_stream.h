#pragma once
// wgm_skin_stream_t: the whole-model skin of a geometry file: a stream of
// per-vertex values, each item with its bone weights and its clones (the
// same vertex in other pieces).
//
// All items' pairs lie in two shared buffers, item after item; an item finds
// its pairs by position. An item may declare more pairs than it was given
// (the file format accepts that), so readers walk the pairs actually stored,
// `weights_of` / `clones_of`, never the declared counts.
//
// Also built outside a parse, from piece skins: init, then per item
// add_item, set_clone_count / add_clone, set_weight_count / add_weight.

#include <cstdint>
#include <span>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_stream.h"
#include "qvcore/formats/wyn/wyn_value.h"

namespace zarun {

struct wgm_weight_pair_t {
  uint32_t bone;
  float weight;
};

struct wgm_clone_pair_t {
  uint32_t piece;
  uint32_t vertex;
};

struct wgm_skinitem_t {
  uint64_t weight_count = 0;   // declared for the item
  uint64_t clone_count = 0;    // declared for the item
  uint32_t first_weight = 0;   // position of its first pair in the weight buffer
  uint32_t first_clone = 0;    // position of its first pair in the clone buffer
  uint64_t weights_added = 0;  // pairs stored
  uint64_t clones_added = 0;
};

class wgm_skin_stream_t : public wyn_stream_t {
 public:
  explicit wgm_skin_stream_t(wyn_realloc_t reallocate = nullptr) : wyn_stream_t(reallocate) {}
  ~wgm_skin_stream_t() override;

  // Stores the element (`size` bytes of `data`; `value` is the record they
  // come from) and starts a new item with no pairs. False when the stream is
  // unallocated or full, when `size` is not the element size (a form of
  // another size would leave part of the element undefined), or when memory
  // runs out.
  virtual bool add_item(const void* data, uint64_t size, const wyn_value_t& value);
  // Stores the declared counts and allocates the element stream (type,
  // item_count) and, when that worked, the two pair buffers; each buffer
  // reserves at most `reserve_limit` pairs now and grows up to its total
  // later. A pair buffer that cannot be had keeps capacity 0. The result is
  // that of the stream's allocation.
  virtual bool init(uint32_t type, uint32_t item_count, uint32_t total_weight_count, uint32_t total_clone_count,
                    uint64_t reserve_limit = no_reserve_limit);
  // The last item's declared pair counts; false when there is no item.
  virtual bool set_weight_count(uint64_t count);
  virtual bool set_clone_count(uint64_t count);
  // Stores one pair for the last item. False when there is no item, the item
  // already has its declared pairs, the buffer holds its total, or it cannot
  // grow.
  virtual bool add_weight(uint32_t bone, float weight);
  virtual bool add_clone(uint32_t piece, uint32_t vertex);

  uint32_t total_weight_count() const { return total_weight_count_; }
  uint32_t total_clone_count() const { return total_clone_count_; }
  uint32_t weights_stored() const { return weights_stored_; }
  uint32_t clones_stored() const { return clones_stored_; }
  const array_dyn_t<wgm_skinitem_t>& items() const { return items_; }
  // The pairs stored for item `index` (fatal for a bad index).
  std::span<const wgm_weight_pair_t> weights_of(uint64_t index) const;
  std::span<const wgm_clone_pair_t> clones_of(uint64_t index) const;

 private:
  template <typename P>
  bool add_pair(P*& buffer, uint32_t& capacity, uint32_t& stored, uint32_t total, uint64_t wgm_skinitem_t::*added,
                uint64_t wgm_skinitem_t::*declared, const P& pair);

  uint32_t total_weight_count_ = 0;
  uint32_t total_clone_count_ = 0;
  array_dyn_t<wgm_skinitem_t> items_;
  wgm_weight_pair_t* weights_ = nullptr;
  uint32_t weight_capacity_ = 0;
  uint32_t weights_stored_ = 0;
  wgm_clone_pair_t* clones_ = nullptr;
  uint32_t clone_capacity_ = 0;
  uint32_t clones_stored_ = 0;
};

}  // namespace zarun
