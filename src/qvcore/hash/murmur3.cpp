// MurmurHash3_x86_32 (Austin Appleby): 4-byte little-endian blocks, a tail of
// up to three bytes, then the 32-bit finaliser.
#include "qvcore/hash/murmur3.h"

#include "qvcore/bytes/little_endian.h"

namespace zarun {
namespace {

constexpr uint32_t c1 = 0xcc9e2d51u;
constexpr uint32_t c2 = 0x1b873593u;

// Here r must lie in 1 to 31, since 0 would shift right by 32, which is undefined for this type.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t scramble(uint32_t k) { return rotl32(k * c1, 15) * c2; }

}  // namespace

void murmur3_32(uint32_t& hash, const void* data, uint64_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t h = hash;

  const uint64_t blocks = length / 4;
  for (uint64_t i = 0; i < blocks; ++i) {
    h ^= scramble(load_le32(bytes + i * 4));
    h = rotl32(h, 13) * 5 + 0xe6546b64u;
  }

  const uint8_t* tail = bytes + blocks * 4;
  uint32_t k = 0;
  // The cases fall through so that leftover bytes keep their little-endian places: length 7 puts
  // bytes 4, 5 and 6 at shifts 0, 8 and 16.
  switch (length & 3) {
    case 3:
      k ^= uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      h ^= scramble(k);
  }

  // Zero tail bytes scramble to 0, so one zero byte and two differ only through the length.
  h ^= static_cast<uint32_t>(length);
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  hash = h;
}

}  // namespace zarun
