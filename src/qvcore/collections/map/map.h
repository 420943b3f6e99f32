#pragma once
// map_t: the abstract key-value map of the engine, implemented by
// map_hashed_t (hashed index, at most 45864 elements) and map_linear_t
// (searched from the front, no limit). Both keep keys and values in two
// parallel arrays in insertion order, except that removing an element moves
// the last one into its place; iteration follows that order.
//
// Besides their key type K, maps take an alternative key type for lookups by
// a plain text (see map_key.h): `string` for string_dyn_t keys, the
// placeholder map_fake_key_t for everything else.
//
// Insertion of a present key returns false and changes nothing. Out of memory
// in the key or value array returns false with the map unchanged. Maps hold
// no lock.

#include <cstdint>

#include "qvcore/collections/map/map_key.h"

namespace zarun {

template <typename K, typename V>
class map_t;

// A position in a map: the map and the addresses of the current key and value.
template <typename K, typename V>
struct map_iterator_t {
  const map_t<K, V>* map;
  K* key;
  V* value;

  struct entry_t {
    K& key;
    V& value;
  };
  entry_t operator*() const { return {*key, *value}; }
  map_iterator_t& operator++() {
    map->advance(*this);
    return *this;
  }
  bool operator==(const map_iterator_t& other) const { return key == other.key; }
};

// The same position with read-only access.
template <typename K, typename V>
struct map_const_iterator_t {
  map_iterator_t<K, V> at;

  struct entry_t {
    const K& key;
    const V& value;
  };
  entry_t operator*() const { return {*at.key, *at.value}; }
  const K& key() const { return *at.key; }
  const V& value() const { return *at.value; }
  map_const_iterator_t& operator++() {
    at.map->advance(at);
    return *this;
  }
  bool operator==(const map_const_iterator_t& other) const { return at == other.at; }
};

template <typename K, typename V>
class map_t {
 public:
  using key_type = K;
  using value_type = V;
  using alt_key_t = map_alt_key_t<K>;
  using iterator = map_iterator_t<K, V>;
  using const_iterator = map_const_iterator_t<K, V>;

  virtual ~map_t() = default;
  // A new heap copy (the caller deletes it). Fatal when the map is declared
  // uncopyable and holds texts or owned objects.
  virtual map_t* clone() const = 0;
  virtual bool is_empty() const = 0;
  virtual uint64_t size() const = 0;
  virtual bool contains(const alt_key_t& key) const = 0;
  virtual bool contains(const K& key) const = 0;
  // The value's address, or null when the key is absent.
  virtual V* find(const alt_key_t& key) = 0;
  virtual V* find(const K& key) = 0;
  virtual const V* find(const alt_key_t& key) const = 0;
  virtual const V* find(const K& key) const = 0;
  virtual iterator begin() = 0;
  virtual const_iterator begin() const = 0;
  virtual iterator end() = 0;
  virtual const_iterator end() const = 0;
  // Steps the key and value addresses by one element.
  virtual void advance(iterator& it) const = 0;
  // The smaller of the key and value arrays' capacities.
  virtual uint64_t capacity() const = 0;
  // Adds the pair when the key is absent; false when present or out of memory.
  virtual bool insert(K&& key, V&& value) = 0;
  // Replaces the value of a present key; false when the key is absent.
  virtual bool assign(const alt_key_t& key, V&& value) = 0;
  virtual bool assign(const K& key, V&& value) = 0;
  // Adds the pair, or replaces the value of a present key (then true).
  virtual bool insert_or_assign(K&& key, V&& value) = 0;
  // Removes the pair, moving the last element into its place; false when absent.
  virtual bool remove(const alt_key_t& key) = 0;
  virtual bool remove(const K& key) = 0;
  // Destroys every pair; the arrays keep their storage.
  virtual void clear() = 0;
  // Destroys every pair and frees all storage.
  virtual void release() = 0;
  // Makes room for n pairs in all (capped at 45864 in a hashed map).
  virtual bool reserve(uint64_t n) = 0;
  // Makes room for n more pairs; n = 0 is true at once.
  virtual bool reserve_more(uint64_t n) = 0;
  // The forms taking const references copy; in a map declared uncopyable,
  // copying a text or an owned object is fatal.
  virtual bool insert(K&& key, const V& value) = 0;
  virtual bool assign(const alt_key_t& key, const V& value) = 0;
  virtual bool assign(const K& key, const V& value) = 0;
  virtual bool insert_or_assign(K&& key, const V& value) = 0;
  virtual bool insert(const K& key, V&& value) = 0;
  virtual bool insert(const K& key, const V& value) = 0;
  virtual bool insert_or_assign(const K& key, V&& value) = 0;
  virtual bool insert_or_assign(const K& key, const V& value) = 0;

 protected:
  map_t() = default;
  map_t(const map_t&) = default;
  map_t& operator=(const map_t&) = delete;
};

}  // namespace zarun
