/*
 * Exercises typed item streams, both through the parse state, where a stream is begun, filled item
 * by item and taken, and directly on wyn_stream_t. The state has one current stream: items and
 * aliases go to it until it is taken or another is begun, and the owner list keeps it after that.
 * The fixture supplies a scanner with a chosen number of unread bytes, which limits the first
 * reservation, and an allocator that logs requests and can be made to fail. Its constructor resets
 * that allocator, so a failure size has to be set after the fixture is built.
 */
#include "qvcore/formats/wyn/wyn_parse_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wyn_parse_fixture.h"

namespace zarun {
namespace {

using test::parse_fixture_t;
using test::test_allocator_t;

// A written value: reals, integers, or a string.
struct written_t {
  // The form picks the one member that value_of reads; the others stay empty.
  char form;  // 'r', 'i' or 's'
  std::vector<float> reals = {};
  std::vector<uint32_t> integers = {};
  std::string text = {};
};

wyn_value_t value_of(const written_t& w) {
  wyn_value_t value;
  if (w.form == 'r') wyn_value_from_reals(value, w.reals.data(), static_cast<uint32_t>(w.reals.size()));
  if (w.form == 'i') wyn_value_from_integers(value, w.integers.data(), static_cast<uint32_t>(w.integers.size()));
  if (w.form == 's') wyn_value_from_string(value, w.text.c_str());
  return value;
}

written_t reals(std::vector<float> r) { return {'r', std::move(r)}; }
written_t ints(std::vector<uint32_t> i) { return {'i', {}, std::move(i)}; }

// An item must carry the next index, starting at 0, and as many numbers as the type has
// components. Integers are accepted in float types, as with three integers in FLOAT3, but a string
// in INT is refused. Streams of count 0 or element size 0 can be begun; their first item is what
// fails.
TEST(WynStreamItems, AreCheckedForOrderCountAndElementSize) {
  struct case_t {
    const char* name;
    uint32_t type;
    uint32_t count;
    std::vector<uint32_t> indices;
    std::vector<written_t> values;
    uint32_t accepted;  // items accepted before the first refusal (all when no message)
    const char* message;
  } cases[] = {
      {"FLOAT3 of 2 given 3", wyn_value_float3, 2, {0, 1, 2}, {reals({1, 2, 3}), reals({4, 5, 6}), reals({7, 8, 9})}, 2,
       "inconsistent Stream item type/count"},
      {"items 0, 2", wyn_value_float3, 3, {0, 2}, {reals({1, 2, 3}), reals({4, 5, 6})}, 1,
       "inconsistent Stream item order"},
      {"first index 1", wyn_value_float, 3, {1}, {reals({1})}, 0, "inconsistent Stream item order"},
      {"three reals in FLOAT4", wyn_value_float4, 2, {0}, {reals({1, 2, 3})}, 0, "inconsistent Stream item type/count"},
      {"one integer in FLOAT3", wyn_value_float3, 2, {0}, {ints({1})}, 0, "inconsistent Stream item type/count"},
      {"four reals in FLOAT3", wyn_value_float3, 2, {0}, {reals({1, 2, 3, 4})}, 0, "inconsistent Stream item type/count"},
      {"a string in INT", wyn_value_int, 1, {0}, {{'s', {}, {}, "x"}}, 0, "inconsistent Stream item type/count"},
      {"four reals in QUATERNION", wyn_value_quaternion, 1, {0}, {reals({1, 0, 0, 0})}, 1, nullptr},
      {"three integers in FLOAT3", wyn_value_float3, 1, {0}, {ints({1, 2, 3})}, 1, nullptr},
      {"three integers as triangles", wyn_value_triangle, 2, {0, 1}, {ints({0, 1, 2}), ints({2, 1, 0})}, 2, nullptr},
      {"one integer in FLOAT", wyn_value_float, 1, {0}, {ints({7})}, 1, nullptr},
      {"strings", wyn_value_string, 2, {0, 1}, {{'s', {}, {}, "a"}, {'s', {}, {}, "b"}}, 2, nullptr},
      {"a stream of no items", wyn_value_float, 0, {0}, {reals({1})}, 0, "inconsistent Stream item type/count"},
      {"a type of element size 0", wyn_value_none, 2, {0}, {reals({1})}, 0, "inconsistent Stream item type/count"},
  };
  for (const case_t& c : cases) {
    parse_fixture_t f;
    wyn_stream_t* stream = wyn_begin_stream(f.state, c.type, c.count);
    ASSERT_NE(stream, nullptr) << c.name;
    uint32_t accepted = 0;
    for (size_t i = 0; i < c.indices.size(); ++i) {
      // The loop stops at the first refusal: indices 0, 2 give accepted 1, because 2 arrives where
      // 1 is due.
      if (!wyn_add_stream_item(f.state, c.indices[i], value_of(c.values[i]))) break;
      ++accepted;
    }
    EXPECT_EQ(accepted, c.accepted) << c.name;
    // A refused item must not raise the stream's own count.
    EXPECT_EQ(stream->item_count(), c.accepted) << c.name;
    const std::vector<std::string> expected =
        c.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{parse_fixture_t::parser_message(c.message)};
    EXPECT_EQ(f.errors(), expected) << c.name;
  }
}

TEST(WynStreamItems, StoreTheirElementsAsLaidOut) {
  parse_fixture_t f;
  wyn_stream_t* matrices = wyn_begin_stream(f.state, wyn_value_float4x4, 1);
  ASSERT_TRUE(wyn_add_stream_item(f.state, 0, value_of(reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}))));
  // The matrix is stored transposed: the second stored number is 5, which opens the second written
  // group of four.
  const float transposed[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
  EXPECT_EQ(std::memcmp(matrices->element(0), transposed, sizeof transposed), 0);
  EXPECT_EQ(wyn_take_stream(f.state), matrices);

  wyn_stream_t* positions = wyn_begin_stream(f.state, wyn_value_float3, 2);
  ASSERT_TRUE(wyn_add_stream_item(f.state, 0, value_of(reals({0.5f, -1, 2}))));
  // Integers go into a float stream bit for bit. 0x3F800000 is the pattern of 1.0f, and converting
  // the integer would store about 1.07e9 instead. The check compares bytes because 0xFFFFFFFF read
  // as a float is a NaN, unequal even to itself.
  ASSERT_TRUE(wyn_add_stream_item(f.state, 1, value_of(ints({1, 0x3F800000u, 0xFFFFFFFFu}))));
  const float first[3] = {0.5f, -1, 2};
  const uint32_t second[3] = {1, 0x3F800000u, 0xFFFFFFFFu};
  EXPECT_EQ(std::memcmp(positions->data(), first, 12), 0);
  EXPECT_EQ(std::memcmp(positions->data() + 12, second, 12), 0);

  wyn_stream_t* names = wyn_begin_stream(f.state, wyn_value_string, 1);
  ASSERT_TRUE(wyn_add_stream_item(f.state, 0, value_of({'s', {}, {}, "bone_01"})));
  EXPECT_STREQ(reinterpret_cast<const char*>(names->element(0)), "bone_01");
  // Only the matrix stream was taken, yet all three are owned: ownership starts when a stream is
  // begun, not when it is taken.
  EXPECT_EQ(f.owners.size(), 3u);
  EXPECT_TRUE(f.errors().empty());
}

TEST(WynStreamItems, TakingAStreamClearsTheSlotAndAliasesGoToTheCurrentStream) {
  parse_fixture_t f;
  // With no current stream an alias is refused without a message; the error list at the end holds
  // only that of the refused item.
  EXPECT_FALSE(wyn_add_stream_alias(f.state, "nothing current"));
  wyn_stream_t* stream = wyn_begin_stream(f.state, wyn_value_float2, 1);
  const std::string long_alias(300, 'a');
  ASSERT_TRUE(wyn_add_stream_alias(f.state, "_UV0"));
  ASSERT_TRUE(wyn_add_stream_alias(f.state, long_alias.c_str()));
  ASSERT_EQ(stream->aliases.size(), 2u);
  EXPECT_STREQ(stream->aliases[0].c_str(), "_UV0");
  // Aliases are cut at 255 characters, here from 300.
  EXPECT_EQ(std::string(stream->aliases[1].c_str()), long_alias.substr(0, 255));
  EXPECT_EQ(wyn_take_stream(f.state), stream);
  EXPECT_EQ(wyn_take_stream(f.state), nullptr);
  EXPECT_FALSE(wyn_add_stream_item(f.state, 0, value_of(reals({1, 2}))));
  EXPECT_EQ(f.errors(), std::vector<std::string>{parse_fixture_t::parser_message("inconsistent Stream item type/count")});
  EXPECT_EQ(f.owners.size(), 1u);  // the taken stream stays owned
}

// A declared count reserves at most one element per two unread bytes; more
// items grow the buffer up to the declared count.
TEST(WynStreamItems, ReserveNoMoreThanTheUnreadInputCouldHold) {
  struct case_t {
    uint32_t type;
    uint32_t count;
    // The smaller of the count and 100 / 2: a count of 51 reserves 50, a count of 49 reserves 49.
    uint64_t reserved;
  } cases[] = {
      {wyn_value_float4x4, 4000000000u, 50},  // 256 GB asked of a 100-byte rest
      {wyn_value_float4x4, 51, 50},
      {wyn_value_float4x4, 50, 50},
      {wyn_value_float4x4, 49, 49},
      {wyn_value_string, 4000000000u, 50},
  };
  for (const case_t& c : cases) {
    parse_fixture_t f(100);
    wyn_stream_t* stream = wyn_begin_stream(f.state, c.type, c.count);
    ASSERT_TRUE(stream->allocated()) << c.count;
    EXPECT_EQ(stream->declared_count(), c.count);
    EXPECT_EQ(stream->capacity(), c.reserved) << c.count;
    // The largest request is checked as well as the reported capacity: 50 matrices of 64 bytes are
    // 3200 bytes.
    EXPECT_EQ(*std::max_element(test_allocator_t::requests.begin(), test_allocator_t::requests.end()),
              c.reserved * stream_type_size(c.type))
        << c.count;
  }
  // Items past the reservation grow the buffer, never past the declared count.
  parse_fixture_t f(100);
  wyn_stream_t* stream = wyn_begin_stream(f.state, wyn_value_float, 130);
  for (uint32_t i = 0; i < 130; ++i) ASSERT_TRUE(wyn_add_stream_item(f.state, i, value_of(reals({float(i)}))));
  // Growing from 50 ends on exactly 130, so the growth step is capped by the declared count. Index
  // 130 is next in order and is refused for the count alone.
  EXPECT_EQ(stream->capacity(), 130u);
  EXPECT_FALSE(wyn_add_stream_item(f.state, 130, value_of(reals({0}))));
  // Read back only after all growth, so earlier elements must survive each enlargement of the
  // buffer.
  for (uint32_t i = 0; i < 130; ++i) EXPECT_EQ(reinterpret_cast<const float*>(stream->data())[i], float(i));
}

TEST(WynStreamItems, AFailedGrowthFailsTheParse) {
  struct case_t {
    // Requests of at least this size fail, so 720 refuses the growth to 60 elements of 12 bytes
    // and 721 lets it through.
    size_t fail_from_bytes;
    bool accepted;
  } cases[] = {{720, false}, {721, true}};  // 50 FLOAT3 reserved, growing to 60 asks for 720 bytes
  for (const case_t& c : cases) {
    parse_fixture_t f(100);
    wyn_begin_stream(f.state, wyn_value_float3, 60);
    // These 50 items fill the reservation without growing it; the 51st is the one that asks for
    // more.
    for (uint32_t i = 0; i < 50; ++i) ASSERT_TRUE(wyn_add_stream_item(f.state, i, value_of(reals({1, 2, 3}))));
    test_allocator_t::fail_from_bytes = c.fail_from_bytes;
    EXPECT_EQ(wyn_add_stream_item(f.state, 50, value_of(reals({1, 2, 3}))), c.accepted) << c.fail_from_bytes;
    const std::vector<std::string> expected =
        c.accepted ? std::vector<std::string>{}
                   : std::vector<std::string>{parse_fixture_t::parser_message("cannot allocate stream [size 720]")};
    EXPECT_EQ(f.errors(), expected) << c.fail_from_bytes;
  }
}

TEST(WynStreamItems, AStreamWithoutItsBufferRefusesItsFirstItem) {
  parse_fixture_t f(100);
  test_allocator_t::fail_from_bytes = 1;
  // The stream is returned without its buffer, and the first item is then refused. The allocation
  // message, for 10 * 12 bytes, carries no file or line, unlike the one for the item.
  wyn_stream_t* stream = wyn_begin_stream(f.state, wyn_value_float3, 10);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->allocated());
  EXPECT_FALSE(wyn_add_stream_item(f.state, 0, value_of(reals({1, 2, 3}))));
  EXPECT_EQ(f.errors(), (std::vector<std::string>{"cannot allocate stream [size 120]",
                                                   parse_fixture_t::parser_message("inconsistent Stream item type/count")}));
}

TEST(WynStream, ConvertersReleaseReallocateAndAppendRawElements) {
  wyn_stream_t stream;
  ASSERT_TRUE(stream.allocate(wyn_value_int, 2));
  EXPECT_FALSE(stream.allocate(wyn_value_int, 2));  // already allocated
  const uint32_t first[2] = {10, 11};
  ASSERT_TRUE(stream.append_elements(first, 2));
  EXPECT_FALSE(stream.append_elements(first, 1));  // past the declared count
  // Releasing resets the type and item count as well as the buffer, and allocate() can then
  // succeed again with a different count.
  stream.release_data();
  EXPECT_FALSE(stream.allocated());
  EXPECT_EQ(stream.value_type(), uint32_t(wyn_value_none));
  EXPECT_EQ(stream.item_count(), 0u);
  EXPECT_FALSE(stream.append_elements(first, 1));  // unallocated
  ASSERT_TRUE(stream.allocate(wyn_value_int, 5));
  const uint32_t second[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(stream.append_elements(second, 3));
  ASSERT_TRUE(stream.append_elements(second + 3, 2));
  EXPECT_EQ(stream.item_count(), 5u);
  EXPECT_EQ(std::memcmp(stream.data(), second, sizeof second), 0);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(stream.element(4)), 5u);
}

TEST(WynStreamDeathTest, AnElementIndexOutsideTheStreamIsFatal) {
  wyn_stream_t stream;
  ASSERT_TRUE(stream.allocate(wyn_value_float, 4));
  const float one = 1.0f;
  ASSERT_TRUE(stream.append_elements(&one, 1));
  // The bound is the number of stored items, not the declared count: index 1 is below 4, but only
  // one item has been added.
  EXPECT_DEATH(stream.element(1), "Index outside array boundaries");
}

}  // namespace
}  // namespace zarun
