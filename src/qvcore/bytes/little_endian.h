#pragma once
// Little-endian loads and stores, byte by byte: every file format the engine
// reads or writes is little-endian and is read and written field by field,
// never by copying structs, so the result does not depend on the host's byte
// order or on alignment.

#include <cstdint>

namespace zarun {

constexpr uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint64_t load_le64(const uint8_t* p) { return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32; }

// The `width` bytes at `p` (at most 8) as an unsigned number, for integers
// whose width the data gives.
constexpr uint64_t load_le(const uint8_t* p, uint32_t width) {
  uint64_t value = 0;
  for (uint32_t i = width; i > 0; --i) value = value << 8 | p[i - 1];
  return value;
}

constexpr void store_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr void store_le32(uint8_t* p, uint32_t v) {
  store_le16(p, static_cast<uint16_t>(v));
  store_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr void store_le64(uint8_t* p, uint64_t v) {
  store_le32(p, static_cast<uint32_t>(v));
  store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace zarun
