#pragma once
// map_linear_t<K, V, copyable>: a map without index, for few keys. Lookups
// compare keys from the front (the first match wins); there is no element
// limit. Lookups by the alternative key find nothing: contains is false,
// find is null, assign and remove are false.

#include <cstdint>
#include <utility>

#include "qvcore/collections/map/map_arrays.h"

namespace zarun {

template <typename K, typename V, bool copyable>
class map_linear_t final : public map_arrays_t<K, V, copyable> {
  using base = map_arrays_t<K, V, copyable>;

 public:
  using alt_key_t = map_alt_key_t<K>;

  map_linear_t() = default;
  // Copies both arrays as wholes (fatal when uncopyable).
  map_linear_t(const map_linear_t& other) = default;
  map_linear_t& operator=(const map_linear_t&) = delete;

  map_t<K, V>* clone() const override { return new map_linear_t(*this); }

  bool contains(const alt_key_t&) const override { return false; }
  bool contains(const K& key) const override { return find_index(key) >= 0; }
  V* find(const alt_key_t&) override { return nullptr; }
  V* find(const K& key) override { return value_at(find_index(key)); }
  const V* find(const alt_key_t&) const override { return nullptr; }
  const V* find(const K& key) const override { return value_at(find_index(key)); }

  bool insert(K&& key, V&& value) override { return add(std::move(key), std::move(value), false); }
  bool insert(K&& key, const V& value) override { return add(std::move(key), value, false); }
  bool insert(const K& key, V&& value) override { return add(key, std::move(value), false); }
  bool insert(const K& key, const V& value) override { return add(key, value, false); }
  bool insert_or_assign(K&& key, V&& value) override { return add(std::move(key), std::move(value), true); }
  bool insert_or_assign(K&& key, const V& value) override { return add(std::move(key), value, true); }
  bool insert_or_assign(const K& key, V&& value) override { return add(key, std::move(value), true); }
  bool insert_or_assign(const K& key, const V& value) override { return add(key, value, true); }

  bool assign(const alt_key_t&, V&&) override { return false; }
  bool assign(const K& key, V&& value) override { return replace(find_index(key), std::move(value)); }
  bool assign(const alt_key_t&, const V&) override { return false; }
  bool assign(const K& key, const V& value) override { return replace(find_index(key), value); }

  bool remove(const alt_key_t&) override { return false; }
  bool remove(const K& key) override {
    const int64_t i = find_index(key);
    if (i < 0) return false;
    this->remove_pair(static_cast<uint64_t>(i));
    return true;
  }

  void clear() override {
    this->keys_.clear();
    this->values_.clear();
  }
  void release() override {
    this->keys_.release();
    this->values_.release();
  }
  // Reserves n places in both arrays (no cap); false when either failed.
  bool reserve(uint64_t n) override {
    const bool keys = this->keys_.reserve(n);
    const bool values = this->values_.reserve(n);
    return keys && values;
  }
  bool reserve_more(uint64_t n) override {
    if (n == 0) return true;
    const uint64_t size = this->keys_.size();
    if (n > ~uint64_t(0) - size) return false;  // no array holds that many
    return reserve(size + n);
  }

  // Element index of the first equal key, or -1.
  int64_t find_index(const K& key) const {
    const K* keys = this->keys_.data();
    const uint64_t n = this->keys_.size();
    for (uint64_t i = 0; i < n; ++i) {
      if (map_key_equals(keys[i], key)) return static_cast<int64_t>(i);
    }
    return -1;
  }

 private:
  template <typename KA, typename VA>
  bool add(KA&& key, VA&& value, bool assign_present) {
    const int64_t i = find_index(key);
    if (i >= 0) {
      if (assign_present) this->put_value(static_cast<uint64_t>(i), std::forward<VA>(value));
      return assign_present;
    }
    return this->append_pair(std::forward<KA>(key), std::forward<VA>(value));
  }

  template <typename VA>
  bool replace(int64_t i, VA&& value) {
    if (i < 0) return false;
    this->put_value(static_cast<uint64_t>(i), std::forward<VA>(value));
    return true;
  }

  V* value_at(int64_t i) { return i < 0 ? nullptr : this->values_.element_at(static_cast<uint64_t>(i)); }
  const V* value_at(int64_t i) const {
    return i < 0 ? nullptr : this->values_.element_at(static_cast<uint64_t>(i));
  }
};

}  // namespace zarun
