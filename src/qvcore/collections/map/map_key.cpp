#include "qvcore/collections/map/map_key.h"

#include <cstring>

#include "qvcore/hash/integer_hash.h"
#include "qvcore/hash/murmur3.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/mstring.h"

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

bool map_key_equals(const mstring_t& stored, const mstring_t& key) {
  return stored.length() == key.length() && std::memcmp(stored.c_str(), key.c_str(), key.length()) == 0;
}

bool map_key_equals(const mstring_t& stored, const string& key) { return string_equals(stored, key); }

uint32_t compute_number_text_key_hash(uint32_t number, const char* text, uint64_t length) {
  uint32_t h = integer_hash32(number);
  murmur3_32(h, text, length);
  return h;
}

}  // namespace zarun
