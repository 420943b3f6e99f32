#pragma once
// record_writer_t: writes the fields of one little-endian record one after
// the other from a start address. Every compiled format is written this way,
// field by field, never by copying structs: the bytes then do not depend on
// the host's byte order, on padding or on alignment, and a multi-byte field
// may lie at any byte offset.
//
// The caller owns the buffer and sizes it for the record; `written` tells
// how far the writer got, for a check against the record's size.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "qvcore/bytes/little_endian.h"

namespace zarun {

class record_writer_t {
 public:
  explicit record_writer_t(uint8_t* out) : start_(out), at_(out) {}

  void u8(uint8_t value) { *at_++ = value; }
  void u16(uint16_t value) {
    store_le16(at_, value);
    at_ += 2;
  }
  void u32(uint32_t value) {
    store_le32(at_, value);
    at_ += 4;
  }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void u64(uint64_t value) {
    store_le64(at_, value);
    at_ += 8;
  }
  void f32(float value) { u32(std::bit_cast<uint32_t>(value)); }
  // `count` zero bytes (reserved fields, padding).
  void zeros(size_t count) {
    for (size_t i = 0; i < count; ++i) *at_++ = 0;
  }

  template <size_t N>
  void u32s(const uint32_t (&values)[N]) {
    for (uint32_t value : values) u32(value);
  }
  template <size_t N>
  void f32s(const float (&values)[N]) {
    for (float value : values) f32(value);
  }
  // A name token: its 64-bit value (anything with `value()`).
  template <typename T>
  void token(const T& value) {
    u64(value.value());
  }
  // Three floats x, y, z (a vector with those members).
  template <typename V>
  void vec3(const V& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  // A quaternion, stored w, x, y, z.
  template <typename Q>
  void quat(const Q& q) {
    f32(q.w);
    f32(q.x);
    f32(q.y);
    f32(q.z);
  }

  // Bytes written so far.
  size_t written() const { return static_cast<size_t>(at_ - start_); }

 private:
  uint8_t* start_;
  uint8_t* at_;
};

}  // namespace zarun
