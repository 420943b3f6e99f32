#pragma once
// string_alias_t: a text that owns nothing. It points at a zero-terminated
// text in static storage, or is null, which stands for the empty text. Maps
// hash and compare aliases by their text, like string keys.

#include <cstdint>

namespace zarun {

struct string_alias_t {
  const char* text;

  // The text, "" for a null alias.
  const char* c_str() const { return text != nullptr ? text : ""; }
};

// MurmurHash3 (x86, 32-bit, seed 0) over the text without its zero.
uint32_t compute_key_hash(const string_alias_t& key);
// Byte-wise equality of the two texts (a null alias equals "").
bool map_key_equals(const string_alias_t& stored, const string_alias_t& key);

}  // namespace zarun
