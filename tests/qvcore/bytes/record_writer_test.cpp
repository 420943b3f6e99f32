// Records written field by field, little-endian, whatever their alignment.

#include "qvcore/bytes/record_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarun {
namespace {

struct fake_token_t {
  // Written as eight bytes: 0x1DA0C2 becomes C2 A0 1D and five zeros.
  uint64_t v;
  uint64_t value() const { return v; }
};
struct fake_quat_t {
  // The expected bytes hold the four floats in this order, w first.
  float w, x, y, z;
};

TEST(RecordWriter, FieldsInOrderLittleEndianUnaligned) {
  uint8_t buffer[64] = {};
  record_writer_t w(buffer + 1);  // an odd start: no field needs alignment
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0x89ABCDEF);
  // Negative values go out in two's complement, so -2 becomes FE FF FF FF.
  w.i32(-2);
  w.u64(0x0102030405060708ull);
  w.f32(1.0f);
  w.zeros(2);
  w.token(fake_token_t{0x1DA0C2});
  w.quat(fake_quat_t{1.0f, 0.0f, -2.0f, 0.5f});
  const std::vector<uint8_t> expected = {
      0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04,
      0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC2, 0xA0, 0x1D, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F};
  // The fields add up to 49 bytes with no padding between them. The size is asserted first because
  // the comparisons below take their range from it.
  ASSERT_EQ(w.written(), expected.size());
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer + 1, buffer + 1 + expected.size()), expected);
  EXPECT_EQ(buffer[1 + expected.size()], 0);
}

}  // namespace
}  // namespace zarun
