/*
 * Gathers a whole-model skin: the elements go to the base stream, while bone weights and clones go
 * to two buffers shared by all items. An item remembers where its pairs start, so they must be
 * added before the next item begins. One template, add_pair, does the checking, growing and
 * counting for both kinds of pair. The object owns both buffers and frees them when it is
 * destroyed.
 */
#include "qvcore/formats/wyn/wgm_skin_stream.h"

#include <cstdlib>

namespace zarun {

wgm_skin_stream_t::~wgm_skin_stream_t() {
  // Released with std::free, so an allocation function passed to the constructor must hand out
  // blocks that free accepts.
  std::free(weights_);
  std::free(clones_);
}

bool wgm_skin_stream_t::init(uint32_t type, uint32_t item_count, uint32_t total_weight_count,
                             uint32_t total_clone_count, uint64_t reserve_limit) {
  total_weight_count_ = total_weight_count;
  total_clone_count_ = total_clone_count;
  if (!allocate(type, item_count, reserve_limit)) return false;
  items_.reserve(item_count < reserve_limit ? item_count : reserve_limit);
  const uint32_t weights = static_cast<uint32_t>(total_weight_count < reserve_limit ? total_weight_count : reserve_limit);
  const uint32_t clones = static_cast<uint32_t>(total_clone_count < reserve_limit ? total_clone_count : reserve_limit);
  weights_ = static_cast<wgm_weight_pair_t*>(reallocate(nullptr, uint64_t(weights) * sizeof(wgm_weight_pair_t)));
  // A failed allocation is not an error yet: with capacity 0, the first add_pair tries again by
  // growing from a null buffer.
  weight_capacity_ = weights_ != nullptr ? weights : 0;
  clones_ = static_cast<wgm_clone_pair_t*>(reallocate(nullptr, uint64_t(clones) * sizeof(wgm_clone_pair_t)));
  clone_capacity_ = clones_ != nullptr ? clones : 0;
  return true;
}

bool wgm_skin_stream_t::add_item(const void* data, uint64_t size, const wyn_value_t&) {
  uint64_t failed_bytes = 0;
  if (size != element_size() || !make_room(failed_bytes)) return false;
  wgm_skinitem_t item;
  item.first_weight = weights_stored_;
  item.first_clone = clones_stored_;
  if (items_.append(item) == nullptr) return false;
  store_element(data);
  return true;
}

bool wgm_skin_stream_t::set_weight_count(uint64_t count) {
  if (items_.empty()) return false;
  items_[items_.size() - 1].weight_count = count;
  return true;
}

bool wgm_skin_stream_t::set_clone_count(uint64_t count) {
  if (items_.empty()) return false;
  items_[items_.size() - 1].clone_count = count;
  return true;
}

template <typename P>
bool wgm_skin_stream_t::add_pair(P*& buffer, uint32_t& capacity, uint32_t& stored, uint32_t total,
                                 uint64_t wgm_skinitem_t::*added, uint64_t wgm_skinitem_t::*declared, const P& pair) {
  if (items_.empty()) return false;
  wgm_skinitem_t& item = items_[items_.size() - 1];
  // A fresh item declares 0 pairs, so nothing is accepted until its count is set. The second test
  // bounds the buffer across items: with a total of 10 and 8 stored, an item declaring 5 gets only
  // 2.
  if (item.*added >= item.*declared || stored >= total) return false;
  if (stored == capacity) {
    const uint64_t grown = wyn_grown_capacity(capacity, total);
    // Held in a separate pointer until it is known to be non-null, so a refusal leaves the old
    // buffer and capacity in place.
    void* block = reallocate(buffer, grown * sizeof(P));
    if (block == nullptr) return false;
    buffer = static_cast<P*>(block);
    capacity = static_cast<uint32_t>(grown);
  }
  buffer[stored++] = pair;
  ++(item.*added);
  return true;
}

bool wgm_skin_stream_t::add_weight(uint32_t bone, float weight) {
  return add_pair(weights_, weight_capacity_, weights_stored_, total_weight_count_, &wgm_skinitem_t::weights_added,
                  &wgm_skinitem_t::weight_count, wgm_weight_pair_t{bone, weight});
}

bool wgm_skin_stream_t::add_clone(uint32_t piece, uint32_t vertex) {
  return add_pair(clones_, clone_capacity_, clones_stored_, total_clone_count_, &wgm_skinitem_t::clones_added,
                  &wgm_skinitem_t::clone_count, wgm_clone_pair_t{piece, vertex});
}

std::span<const wgm_weight_pair_t> wgm_skin_stream_t::weights_of(uint64_t index) const {
  const wgm_skinitem_t& item = items_[index];
  // Answers before any pointer arithmetic, since the buffer may still be null when no pair was
  // stored.
  if (item.weights_added == 0) return {};
  return {weights_ + item.first_weight, static_cast<size_t>(item.weights_added)};
}

std::span<const wgm_clone_pair_t> wgm_skin_stream_t::clones_of(uint64_t index) const {
  const wgm_skinitem_t& item = items_[index];
  if (item.clones_added == 0) return {};
  return {clones_ + item.first_clone, static_cast<size_t>(item.clones_added)};
}

}  // namespace zarun
