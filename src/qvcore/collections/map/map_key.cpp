#include "qvcore/collections/map/map_key.h"

#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/hash/integer_hash.h"
#include "qvcore/hash/murmur3.h"
#include "qvcore/fatal/fatal.h"

namespace zarun {

uint32_t compute_key_hash(const map_fake_key_t&) {
  ZARUN_FATAL("qvcore/collections/map/map_hashed", "[map] Somebody invoked compute_key_hash(map_fake_key_t).");
}

uint32_t compute_key_hash(const mstring_t& key) {
  uint32_t h = 0;
  murmur3_32(h, key.c_str(), key.length());
  return h;
}

uint32_t compute_key_hash(const string& key) {
  uint32_t h = 0;
  murmur3_32(h, key.c_str(), std::strlen(key.c_str()));
  return h;
}

uint32_t compute_key_hash(const map_text_key_t& key) {
  uint32_t h = 0;
  murmur3_32(h, key.text, key.length);
  return h;
}

uint32_t compute_number_text_key_hash(uint32_t number, const char* text, uint64_t length) {
  uint32_t h = integer_hash32(number);
  murmur3_32(h, text, length);
  return h;
}

uint32_t compute_key_hash(const effect_desc_t& key) {
  // The bytes as they lie in memory on a little-endian machine, written out
  // so that the hash does not depend on the struct's padding.
  uint8_t bytes[4 + 16];
  store_le32(bytes, key.family);
  store_le64(bytes + 4, key.flavors.words[0]);
  store_le64(bytes + 12, key.flavors.words[1]);
  uint32_t h = 0;
  for (uint8_t byte : bytes) h = 2u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
  return h;
}

}  // namespace zarun
