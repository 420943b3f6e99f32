/*
 * Checks the type code, byte size and stored data that a wyn_value_t receives from reals, integers
 * or a string. For numbers the count selects the type, and a count without a type makes the call
 * return false. stream_type_size is compared with literal sizes first and then supplies the
 * expected size for the reals.
 */
#include "qvcore/formats/wyn/wyn_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zarun {
namespace {

std::vector<float> floats_of(const wyn_value_t& value, uint32_t count) {
  std::vector<float> out(count);
  // Copies bytes instead of casting the pointer, which avoids alignment and aliasing trouble. The
  // caller must keep count * 4 within the size of data.
  std::memcpy(out.data(), value.data, count * sizeof(float));
  return out;
}

TEST(WynValue, ElementSizesByTypeCode) {
  // The index is the type code. Codes 13 to 15 have no size and give 0, as does a code far outside
  // the table.
  const uint64_t expected[] = {4, 8, 12, 16, 20, 24, 256, 4, 8, 12, 64, 16, 4, 0, 0, 0};
  for (uint32_t type = 0; type < 16; ++type) EXPECT_EQ(stream_type_size(type), expected[type]) << type;
  EXPECT_EQ(stream_type_size(0xFFFFFFFFu), 0u);
}

TEST(WynValue, RealsGiveTheTypeOfTheirCount) {
  const float reals[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct case_t {
    uint32_t count;
    uint32_t type;
    // For 16 reals, input index row * 4 + column lands at column * 4 + row: the 5 at index 4 is
    // stored at index 1.
    std::vector<float> stored;
  } cases[] = {
      {1, wyn_value_float, {1}},
      {2, wyn_value_float2, {1, 2}},
      {3, wyn_value_float3, {1, 2, 3}},
      {4, wyn_value_float4, {1, 2, 3, 4}},
      {5, wyn_value_float5, {1, 2, 3, 4, 5}},
      {6, wyn_value_float6, {1, 2, 3, 4, 5, 6}},
      // A matrix is stored transposed.
      {16, wyn_value_float4x4, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
  };
  for (const case_t& c : cases) {
    wyn_value_t value;
    ASSERT_TRUE(wyn_value_from_reals(value, reals, c.count)) << c.count;
    EXPECT_EQ(value.type, c.type) << c.count;
    EXPECT_EQ(value.size, stream_type_size(c.type)) << c.count;
    EXPECT_EQ(floats_of(value, static_cast<uint32_t>(c.stored.size())), c.stored) << c.count;
  }
  // Counts around and between the valid ones. The array holds 16 reals, so 17 has to be refused
  // before anything is read.
  for (const uint32_t count : {0u, 7u, 8u, 15u, 17u}) {
    wyn_value_t value;
    // A marker that no valid count produces here; finding it again shows that a refused call
    // leaves the type alone.
    value.type = 99;
    EXPECT_FALSE(wyn_value_from_reals(value, reals, count)) << count;
    EXPECT_EQ(value.type, 99u) << count;
  }
}

TEST(WynValue, IntegersKeepTheirBitPatterns) {
  // A detour through float would change these bits, and the two high values also have the sign bit
  // set.
  const uint32_t integers[3] = {7, 0xFFFFFFFFu, 0x80000000u};
  const uint32_t types[] = {wyn_value_int, wyn_value_int2, wyn_value_triangle};
  for (uint32_t count = 1; count <= 3; ++count) {
    wyn_value_t value;
    ASSERT_TRUE(wyn_value_from_integers(value, integers, count));
    EXPECT_EQ(value.type, types[count - 1]);
    EXPECT_EQ(value.size, 4u * count);
    EXPECT_EQ(std::memcmp(value.data, integers, 4 * count), 0);
  }
  wyn_value_t value;
  EXPECT_FALSE(wyn_value_from_integers(value, integers, 0));
  EXPECT_FALSE(wyn_value_from_integers(value, integers, 4));
}

TEST(WynValue, AStringFillsItsElementWithTheTextAndZeros) {
  struct case_t {
    std::string text;
    // At most 255 bytes are kept, so the last of the 256 stays zero and ends the text.
    size_t kept;
  } cases[] = {{"", 0}, {"_POSITION", 9}, {std::string(255, 's'), 255}, {std::string(300, 's'), 255}};
  for (const case_t& c : cases) {
    wyn_value_t value;
    // Filling with a nonzero byte first proves that the zeros behind the text are written by the
    // call.
    std::memset(value.data, 0xAB, sizeof value.data);
    wyn_value_from_string(value, c.text.c_str());
    EXPECT_EQ(value.type, uint32_t(wyn_value_string));
    EXPECT_EQ(value.size, 256u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data)), c.text.substr(0, c.kept));
    for (size_t i = c.kept; i < 256; ++i) ASSERT_EQ(value.data[i], 0) << c.text.size() << " at " << i;
  }
}

}  // namespace
}  // namespace zarun
