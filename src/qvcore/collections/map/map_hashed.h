#pragma once
// map_hashed_t<K, V, copyable>: a map whose keys are found through a
// hashed_table_t index over the key array. Holds at most 45864 pairs:
// inserting a new key beyond that ends the process. A new key always lands
// in its home slot, so a recently inserted key is found with one comparison.
//
// Keys are hashed with compute_key_hash and compared with map_key_equals
// (map_key.h). Lookups by the alternative key are answered for string_dyn_t
// keys (by a plain text); for other key types they are fatal.

#include <cstdint>
#include <utility>

#include "qvcore/collections/hashing/hashed_table.h"
#include "qvcore/collections/map/map_arrays.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

template <typename K, typename V, bool copyable>
class map_hashed_t final : public map_arrays_t<K, V, copyable> {
  using base = map_arrays_t<K, V, copyable>;
  using index_t = hashed_table_t<hashed_table_policy_standard_t>;

 public:
  using alt_key_t = map_alt_key_t<K>;
  static constexpr uint64_t max_size = hashed_table_policy_standard_t::max_elements;

  map_hashed_t() = default;
  // Copies the index unchanged and both arrays as wholes (fatal when uncopyable).
  map_hashed_t(const map_hashed_t& other) : base(other), index_(other.index_) {}
  // Takes over arrays and index, never copying a key or value; the source is
  // left an empty map. Arrays of maps move their maps this way when they grow.
  map_hashed_t(map_hashed_t&& other) noexcept : base(std::move(other)), index_(std::move(other.index_)) {}
  map_hashed_t& operator=(const map_hashed_t&) = delete;

  map_t<K, V>* clone() const override { return new map_hashed_t(*this); }

  bool contains(const alt_key_t& key) const override { return find_index(key) >= 0; }
  bool contains(const K& key) const override { return find_index(key) >= 0; }
  V* find(const alt_key_t& key) override { return value_at(find_index(key)); }
  V* find(const K& key) override { return value_at(find_index(key)); }
  const V* find(const alt_key_t& key) const override { return value_at(find_index(key)); }
  const V* find(const K& key) const override { return value_at(find_index(key)); }

  bool insert(K&& key, V&& value) override { return add(std::move(key), std::move(value), false); }
  bool insert(K&& key, const V& value) override { return add(std::move(key), value, false); }
  bool insert(const K& key, V&& value) override { return add(key, std::move(value), false); }
  bool insert(const K& key, const V& value) override { return add(key, value, false); }
  bool insert_or_assign(K&& key, V&& value) override { return add(std::move(key), std::move(value), true); }
  bool insert_or_assign(K&& key, const V& value) override { return add(std::move(key), value, true); }
  bool insert_or_assign(const K& key, V&& value) override { return add(key, std::move(value), true); }
  bool insert_or_assign(const K& key, const V& value) override { return add(key, value, true); }

  bool assign(const alt_key_t& key, V&& value) override { return replace(find_index(key), std::move(value)); }
  bool assign(const K& key, V&& value) override { return replace(find_index(key), std::move(value)); }
  bool assign(const alt_key_t& key, const V& value) override { return replace(find_index(key), value); }
  bool assign(const K& key, const V& value) override { return replace(find_index(key), value); }

  bool remove(const alt_key_t& key) override { return remove_at(find_index(key)); }
  bool remove(const K& key) override { return remove_at(find_index(key)); }

  void clear() override {
    this->keys_.clear();
    this->values_.clear();
    index_.reset();
  }
  void release() override {
    this->keys_.release();
    this->values_.release();
    index_.reset();
  }

  // Reserves min(n, 45864) places in both arrays and the index, attempting
  // all three. False when an array could not grow, else the index's result.
  bool reserve(uint64_t n) override {
    if (n > max_size) n = max_size;
    const bool keys = this->keys_.reserve(n);
    const bool values = this->values_.reserve(n);
    const bool index = index_.reserve(n, this->keys_.size(), &hash_of, this);
    return keys && values && index;
  }
  bool reserve_more(uint64_t n) override {
    if (n == 0) return true;
    const uint64_t size = this->keys_.size();
    return reserve(n > ~uint64_t(0) - size ? ~uint64_t(0) : size + n);
  }

  // Element index of the key, or -1.
  template <typename Q>
  int32_t find_index(const Q& key) const {
    if constexpr (std::is_same_v<Q, map_fake_key_t>) {
      compute_key_hash(key);  // fatal
    } else {
      if (index_.step() == 0) return -1;
      uint32_t probes;
      return find_hashed(key, compute_key_hash(key), probes);
    }
  }

  // Element index of the key, or -1 after letting the index grow for one
  // more element (fatal when the map is full).
  int32_t find_or_grow_index(const K& key, uint32_t hash) {
    uint32_t probes;
    const int32_t i = find_hashed(key, hash, probes);
    if (i < 0) index_.grow_if_necessary(this->keys_.size(), probes, &hash_of, this);
    return i;
  }

  // The index, for inspection.
  const index_t& index() const { return index_; }

 private:
  static uint32_t hash_of(void* context, uint32_t element) {
    return compute_key_hash(static_cast<map_hashed_t*>(context)->keys_.data()[element]);
  }

  template <typename Q>
  int32_t find_hashed(const Q& key, uint32_t hash, uint32_t& probes) const {
    const array_dyn_t<K>& keys = this->keys_;
    const uint32_t e = index_.find(hash, [&](uint32_t element) { return map_key_equals(keys[element], key); }, probes);
    return e == index_t::none ? -1 : static_cast<int32_t>(e);
  }

  template <typename KA, typename VA>
  bool add(KA&& key, VA&& value, bool assign_present) {
    const uint32_t hash = compute_key_hash(key);
    const int32_t i = find_or_grow_index(key, hash);
    if (i >= 0) {
      if (assign_present) this->put_value(static_cast<uint64_t>(i), std::forward<VA>(value));
      return assign_present;
    }
    if (!this->append_pair(std::forward<KA>(key), std::forward<VA>(value))) return false;
    index_.insert(hash, static_cast<uint32_t>(this->keys_.size() - 1));
    return true;
  }

  template <typename VA>
  bool replace(int32_t i, VA&& value) {
    if (i < 0) return false;
    this->put_value(static_cast<uint64_t>(i), std::forward<VA>(value));
    return true;
  }

  bool remove_at(int32_t i) {
    if (i < 0) return false;
    this->remove_pair(static_cast<uint64_t>(i));
    index_.remove(static_cast<uint32_t>(i), static_cast<uint32_t>(this->keys_.size()));
    return true;
  }

  V* value_at(int32_t i) { return i < 0 ? nullptr : this->values_.element_at(static_cast<uint64_t>(i)); }
  const V* value_at(int32_t i) const {
    return i < 0 ? nullptr : this->values_.element_at(static_cast<uint64_t>(i));
  }

  index_t index_;
};

}  // namespace zarun
