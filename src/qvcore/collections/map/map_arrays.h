#pragma once
// map_arrays_t: what both map implementations share, the key and value
// arrays kept in step (element i is keys[i], values[i]) and everything that
// only walks or sizes them. Copies of keys and values go through the map's
// copy policy (copy_trait_t), so a map declared uncopyable ends the process
// when asked to copy a text or an owned object.

#include <cstdint>
#include <utility>

#include "qvcore/collections/array.h"
#include "qvcore/collections/copy_trait.h"
#include "qvcore/collections/map/map.h"

namespace zarun {

template <typename K, typename V, bool copyable>
class map_arrays_t : public map_t<K, V> {
  using base = map_t<K, V>;

 public:
  using typename base::const_iterator;
  using typename base::iterator;

  bool is_empty() const override { return keys_.size() == 0; }
  uint64_t size() const override { return keys_.size(); }
  iterator begin() override { return {this, keys_.data(), values_.data()}; }
  const_iterator begin() const override { return {{this, mutable_keys(), mutable_values()}}; }
  iterator end() override { return {this, keys_.data() + keys_.size(), values_.data() + values_.size()}; }
  const_iterator end() const override {
    return {{this, mutable_keys() + keys_.size(), mutable_values() + values_.size()}};
  }
  void advance(iterator& it) const override {
    ++it.key;
    ++it.value;
  }
  uint64_t capacity() const override {
    return keys_.capacity() < values_.capacity() ? keys_.capacity() : values_.capacity();
  }

 protected:
  map_arrays_t() = default;
  // Both arrays are copied as wholes: fatal when the map is uncopyable.
  map_arrays_t(const map_arrays_t& other) : base(other) {
    copy_trait_t<array_dyn_t<K>, copyable>::copy(keys_, other.keys_);
    copy_trait_t<array_dyn_t<V>, copyable>::copy(values_, other.values_);
  }
  // Takes over both arrays; the source is left empty.
  map_arrays_t(map_arrays_t&& other) noexcept
      : base(), keys_(std::move(other.keys_)), values_(std::move(other.values_)) {}

  bool append_key(K&& key) { return keys_.append_move(std::move(key)) != nullptr; }
  bool append_key(const K& key) { return copy_trait_t<K, copyable>::array_append_copy(keys_, key) != nullptr; }
  bool append_value(V&& value) { return values_.append_move(std::move(value)) != nullptr; }
  bool append_value(const V& value) {
    return copy_trait_t<V, copyable>::array_append_copy(values_, value) != nullptr;
  }
  void put_value(uint64_t index, V&& value) { values_.move_in(index, std::move(value)); }
  void put_value(uint64_t index, const V& value) { copy_trait_t<V, copyable>::array_copy_in(values_, index, value); }

  // Appends the pair; when the value cannot be appended the key is taken out
  // again and the result is false.
  template <typename KA, typename VA>
  bool append_pair(KA&& key, VA&& value) {
    if (!append_key(std::forward<KA>(key))) return false;
    if (!append_value(std::forward<VA>(value))) {
      keys_.remove(keys_.size() - 1);
      return false;
    }
    return true;
  }

  // Removes element i by moving the last pair into its place.
  void remove_pair(uint64_t i) {
    keys_.remove_fast(i);
    values_.remove_fast(i);
  }

  K* mutable_keys() const { return const_cast<K*>(keys_.data()); }
  V* mutable_values() const { return const_cast<V*>(values_.data()); }

  array_dyn_t<K> keys_;
  array_dyn_t<V> values_;
};

}  // namespace zarun
