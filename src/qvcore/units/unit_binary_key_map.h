#pragma once
// unit_binary_key_map_t<K, V>: values under integer keys that a binary unit
// stream declares (class ids, enum values). The stream alone decides how many
// there are, so adding or finding one must not cost more as they grow: the
// values are kept in the order they were added and their positions are
// indexed by an open table (linear probing, at most half full), with no
// limit but memory.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "qvcore/collections/array.h"

namespace zarun {

template <typename K, typename V>
class unit_binary_key_map_t {
  static_assert(std::is_integral_v<K> && sizeof(K) <= sizeof(uint64_t));

 public:
  V* find(K key) {
    const uint64_t at = position_of(key);
    return at == none ? nullptr : &values_[at];
  }
  const V* find(K key) const {
    const uint64_t at = position_of(key);
    return at == none ? nullptr : &values_[at];
  }
  bool contains(K key) const { return position_of(key) != none; }

  // Adds `value` under a key not present yet. False, with the map and the
  // value unchanged, when the key is present or memory ran out.
  bool insert(K key, V&& value) {
    const uint64_t count = keys_.size() + 1;
    if (position_of(key) != none || !room_for(count) || !keys_.reserve(count) || !values_.reserve(count)) {
      return false;
    }
    (void)keys_.append(static_cast<uint64_t>(key));
    (void)values_.append_move(std::move(value));
    place(keys_.size() - 1);
    return true;
  }

  uint64_t size() const { return keys_.size(); }
  bool is_empty() const { return keys_.empty(); }
  void clear() {
    keys_.clear();
    values_.clear();
    slots_.clear();
  }
  void release() {
    keys_.release();
    values_.release();
    slots_.release();
  }

 private:
  static constexpr uint64_t none = ~uint64_t{0};

  // Spreads keys that differ in a few low bits (consecutive ids) over the
  // table.
  static uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
  }

  // The position of the key's value, or none. A slot holds a position + 1;
  // 0 is an empty slot, which ends the probe.
  uint64_t position_of(K key) const {
    if (slots_.empty()) return none;
    const uint64_t wanted = static_cast<uint64_t>(key);
    const uint64_t mask = slots_.size() - 1;
    for (uint64_t i = mix(wanted) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return none;
      if (keys_[slot - 1] == wanted) return slot - 1;
    }
  }

  void place(uint64_t position) {
    const uint64_t mask = slots_.size() - 1;
    uint64_t i = mix(keys_[position]) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = position + 1;
  }

  // Makes the table hold `count` keys at most half full; false when the
  // larger table cannot be had (the present one is kept).
  bool room_for(uint64_t count) {
    uint64_t size = slots_.size();
    if (count <= size / 2) return true;
    if (size == 0) size = 16;
    while (count > size / 2) {
      if (size > (uint64_t{1} << 58)) return false;
      size *= 2;
    }
    array_dyn_t<uint64_t> larger;
    if (!larger.append_default(size)) return false;
    slots_ = std::move(larger);
    for (uint64_t p = 0; p < keys_.size(); ++p) place(p);
    return true;
  }

  array_dyn_t<uint64_t> keys_;
  array_dyn_t<V> values_;
  array_dyn_t<uint64_t> slots_;
};

}  // namespace zarun
