// CityHash64, CityHash 1.0.3 (Pike and Alakuijala). Inputs are split into
// length classes of up to 16, 32, 64 bytes and longer; the long form keeps
// 56 bytes of state while it folds 64-byte chunks.
#include "qvcore/hash/city_hash.h"

#include <utility>

#include "qvcore/bytes/little_endian.h"

namespace zarun {
namespace {

constexpr uint64_t k0 = 0xc3a5c85c97cb3127ull;
constexpr uint64_t k1 = 0xb492b66fbe98f273ull;
constexpr uint64_t k2 = 0x9ae16a3b2f90404full;
constexpr uint64_t k3 = 0xc949d7c7509e6557ull;

// Rotate right; a shift of 0 leaves the value alone.
inline uint64_t rotr(uint64_t v, unsigned shift) {
  shift &= 63;
  return shift == 0 ? v : (v >> shift) | (v << (64 - shift));
}

inline uint64_t shift_mix(uint64_t v) { return v ^ (v >> 47); }

// Folds 128 bits (u low, v high) into 64.
inline uint64_t hash_len16(uint64_t u, uint64_t v) {
  constexpr uint64_t mul = 0x9ddfea08eb382d69ull;
  uint64_t a = (u ^ v) * mul;
  a ^= a >> 47;
  uint64_t b = (v ^ a) * mul;
  b ^= b >> 47;
  return b * mul;
}

uint64_t hash_len0to16(const uint8_t* s, uint64_t len) {
  if (len > 8) {
    const uint64_t a = load_le64(s);
    const uint64_t b = load_le64(s + len - 8);
    return hash_len16(a, rotr(b + len, static_cast<unsigned>(len))) ^ b;
  }
  if (len >= 4) {
    const uint64_t a = load_le32(s);
    return hash_len16(len + (a << 3), load_le32(s + len - 4));
  }
  if (len > 0) {
    const uint8_t a = s[0];
    const uint8_t b = s[len >> 1];
    const uint8_t c = s[len - 1];
    const uint32_t y = uint32_t(a) + (uint32_t(b) << 8);
    const uint32_t z = static_cast<uint32_t>(len) + (uint32_t(c) << 2);
    return shift_mix(y * k2 ^ z * k3) * k2;
  }
  return k2;
}

uint64_t hash_len17to32(const uint8_t* s, uint64_t len) {
  const uint64_t a = load_le64(s) * k1;
  const uint64_t b = load_le64(s + 8);
  const uint64_t c = load_le64(s + len - 8) * k2;
  const uint64_t d = load_le64(s + len - 16) * k0;
  return hash_len16(rotr(a - b, 43) + rotr(c, 30) + d, a + rotr(b ^ k3, 20) - c + len);
}

uint64_t hash_len33to64(const uint8_t* s, uint64_t len) {
  uint64_t z = load_le64(s + 24);
  uint64_t a = load_le64(s) + (len + load_le64(s + len - 16)) * k0;
  uint64_t b = rotr(a + z, 52);
  uint64_t c = rotr(a, 37);
  a += load_le64(s + 8);
  c += rotr(a, 7);
  a += load_le64(s + 16);
  const uint64_t vf = a + z;
  const uint64_t vs = b + rotr(a, 31) + c;

  a = load_le64(s + 16) + load_le64(s + len - 32);
  z = load_le64(s + len - 8);
  b = rotr(a + z, 52);
  c = rotr(a, 37);
  a += load_le64(s + len - 24);
  c += rotr(a, 7);
  a += load_le64(s + len - 16);
  const uint64_t wf = a + z;
  const uint64_t ws = b + rotr(a, 31) + c;

  const uint64_t r = shift_mix((vf + ws) * k2 + (wf + vs) * k0);
  return shift_mix(r * k0 + vs) * k2;
}

// A weak hash of 32 bytes with two seeds, giving 128 bits (first, second).
std::pair<uint64_t, uint64_t> weak_hash_len32(const uint8_t* s, uint64_t a, uint64_t b) {
  const uint64_t w = load_le64(s);
  const uint64_t x = load_le64(s + 8);
  const uint64_t y = load_le64(s + 16);
  const uint64_t z = load_le64(s + 24);
  a += w;
  b = rotr(b + a + z, 21);
  const uint64_t c = a;
  a += x;
  a += y;
  b += rotr(a, 44);
  return {a + z, b + c};
}

}  // namespace

uint64_t city_hash64(const void* data, uint64_t len) {
  const uint8_t* s = static_cast<const uint8_t*>(data);
  if (len <= 16) return hash_len0to16(s, len);
  if (len <= 32) return hash_len17to32(s, len);
  if (len <= 64) return hash_len33to64(s, len);

  // The tail is hashed first; the loop then folds every 64-byte chunk from the
  // start, the last one overlapping the tail when the length is no multiple of 64.
  uint64_t x = load_le64(s + len - 40);
  uint64_t y = load_le64(s + len - 16) + load_le64(s + len - 56);
  uint64_t z = hash_len16(load_le64(s + len - 48) + len, load_le64(s + len - 24));
  std::pair<uint64_t, uint64_t> v = weak_hash_len32(s + len - 64, len, z);
  std::pair<uint64_t, uint64_t> w = weak_hash_len32(s + len - 32, y + k1, x);
  x = x * k1 + load_le64(s);

  uint64_t remaining = (len - 1) & ~uint64_t(63);
  do {
    x = rotr(x + y + v.first + load_le64(s + 8), 37) * k1;
    y = rotr(y + v.second + load_le64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + load_le64(s + 40);
    z = rotr(z + w.first, 33) * k1;
    v = weak_hash_len32(s, v.second * k1, x + w.first);
    w = weak_hash_len32(s + 32, z + w.second, y + load_le64(s + 16));
    std::swap(z, x);
    s += 64;
    remaining -= 64;
  } while (remaining != 0);

  return hash_len16(hash_len16(v.first, w.first) + shift_mix(y) * k1 + z, hash_len16(v.second, w.second) + x);
}

}  // namespace zarun
