/*
 * Hashes and compares aliases through c_str(), so a null alias and "" get the same hash and match
 * as one key.
 */
#include "qvcore/units/string_alias.h"

#include <cstring>

#include "qvcore/hash/murmur3.h"

namespace zarun {

uint32_t compute_key_hash(const string_alias_t& key) {
  const char* text = key.c_str();
  uint32_t h = 0;
  murmur3_32(h, text, std::strlen(text));
  return h;
}

bool map_key_equals(const string_alias_t& stored, const string_alias_t& key) {
  return std::strcmp(stored.c_str(), key.c_str()) == 0;
}

}  // namespace zarun
