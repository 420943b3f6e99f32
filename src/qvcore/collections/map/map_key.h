#pragma once
// How maps hash and compare their keys.
//
// A hashed map calls `compute_key_hash(key)` (unsigned 32-bit) and
// `map_key_equals(stored key, looked-up key)`, unqualified, so a key type
// brings its own overloads in its own namespace and header:
//   - texts: MurmurHash3 x86 32 with seed 0 over the bytes without the zero,
//     equal when byte-wise equal;
//   - a 32-bit number paired with a text: the text hashed with the number's
//     32-bit integer hash as seed (compute_number_text_key_hash);
//   - other key types (for example the material system's effect descriptions)
//     define both functions beside the type.
// Keys without an overload of map_key_equals compare with ==.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qvcore/collections/effect_desc.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/string.h"

namespace zarun {

// The alternative key of maps whose keys have no plain-text form. Hashing it
// is fatal: a lookup by text reached a map that cannot answer it.
struct map_fake_key_t {};

// The alternative key type of maps with keys K; specialised for text keys.
template <typename K>
struct map_alt_key {
  using type = map_fake_key_t;
};
template <>
struct map_alt_key<string_dyn_t> {
  using type = string;
};
template <typename K>
using map_alt_key_t = typename map_alt_key<K>::type;

[[noreturn]] uint32_t compute_key_hash(const map_fake_key_t& key);

// Text keys (heap and inline strings) and plain-text lookups.
uint32_t compute_key_hash(const mstring_t& key);
uint32_t compute_key_hash(const string& key);
inline bool map_key_equals(const mstring_t& stored, const mstring_t& key) {
  return stored.length() == key.length() && std::memcmp(stored.c_str(), key.c_str(), key.length()) == 0;
}
inline bool map_key_equals(const mstring_t& stored, const string& key) { return string_equals(stored, key); }

// A plain text measured once, so that a lookup by text hashes and compares
// without scanning for the terminator again.
struct map_text_key_t {
  const char* text;
  uint64_t length;
  explicit map_text_key_t(const string& key) : text(key.c_str()), length(std::strlen(key.c_str())) {}
};
uint32_t compute_key_hash(const map_text_key_t& key);
inline bool map_key_equals(const mstring_t& stored, const map_text_key_t& key) {
  return stored.length() == key.length && std::memcmp(stored.c_str(), key.text, key.length) == 0;
}

// MurmurHash3 x86 32 of `length` bytes at `text`, seeded with the 32-bit
// integer hash of `number`.
uint32_t compute_number_text_key_hash(uint32_t number, const char* text, uint64_t length);

// Effect descriptions: h = 2h + each byte taken as a signed 8-bit value,
// over the family's four bytes (lowest first) and then the 16 bytes of the
// flavour set, from 0 with 32-bit wrap-around. Equal when the family and all
// 16 bytes are equal.
uint32_t compute_key_hash(const effect_desc_t& key);
inline bool map_key_equals(const effect_desc_t& stored, const effect_desc_t& key) { return stored == key; }

template <typename A, typename B>
  requires(!std::is_base_of_v<string, A>)
bool map_key_equals(const A& stored, const B& key) {
  return stored == key;
}

}  // namespace zarun
