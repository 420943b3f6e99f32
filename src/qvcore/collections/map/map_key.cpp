#include "qvcore/collections/map/map_key.h"

#include <cstring>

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

}  // namespace zarun
