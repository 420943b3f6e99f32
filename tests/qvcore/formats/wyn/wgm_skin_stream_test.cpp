/*
 * Tests the skin stream along two paths: through the parser's calls on a parse state, and directly
 * on the object without a parse. For the first, run replays a scripted list of items, counts and
 * pairs and returns how many were taken before the first refusal. In the scripts an item comes
 * before its counts, and a count before its pairs. Pairs are checked one at a time against the
 * item's count and the stream's total, while giving fewer than declared is accepted. Further tests
 * cover element size, storage layout, and reservation, including a failed allocation.
 */
#include "qvcore/formats/wyn/wgm_skin_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/formats/wyn/wyn_parse_fixture.h"

namespace zarun {
namespace {

using test::parse_fixture_t;
using test::test_allocator_t;

// Only x varies, so an item can be recognised by its first float.
wyn_value_t position(float x) {
  const float reals[3] = {x, 0, 0};
  wyn_value_t value;
  wyn_value_from_reals(value, reals, 3);
  return value;
}

// One step of a SkinStream paragraph as the reader takes it.
struct step_t {
  char op;  // 'i' item (a = index), 'W' weight count, 'w' weight pair (a = bone), 'C' clone count, 'c' clone pair
  uint32_t a;
};

// Runs the steps on a FLOAT3 skin stream of `items` items with the given
// totals; the number of steps that succeeded.
size_t run(parse_fixture_t& f, uint32_t items, uint32_t total_weights, uint32_t total_clones,
           const std::vector<step_t>& steps) {
  // The returned stream is not needed here, because the calls below find it through the state.
  wyn_begin_skin_stream(f.state, wyn_value_float3, items, total_weights, total_clones);
  size_t done = 0;
  for (const step_t& s : steps) {
    // Starting from false makes an unknown op end the run like a refusal.
    bool ok = false;
    switch (s.op) {
      case 'i': ok = wyn_add_skin_stream_item(f.state, s.a, position(float(s.a))); break;
      case 'W': ok = wyn_set_skin_weight_count(f.state, s.a); break;
      case 'w': ok = wyn_add_skin_weight(f.state, s.a, 0.5f); break;
      case 'C': ok = wyn_set_skin_clone_count(f.state, s.a); break;
      // The two numbers differ by 100 so that swapped fields would show: {'c', 5} must come back
      // as piece 5, vertex 105.
      case 'c': ok = wyn_add_skin_clone(f.state, s.a, s.a + 100); break;
    }
    if (!ok) break;
    ++done;
  }
  return done;
}

// Two limits apply to a pair, with the same message. With 2 weights announced and a total of 8,
// the third fails on the item's count. With a total of 2 already used up by item 0, the first
// weight of item 1 fails although that item announced one.
TEST(WgmSkinStream, ChecksItemsAndPairsAsTheyArrive) {
  struct case_t {
    const char* name;
    uint32_t items, total_weights, total_clones;
    std::vector<step_t> steps;
    const char* message;  // of the last step; null when every step is accepted
  } cases[] = {
      {"2 weights announced, 1 given", 2, 8, 0, {{'i', 0}, {'W', 2}, {'w', 1}, {'C', 0}, {'i', 1}, {'W', 1}, {'w', 2}}, nullptr},
      {"2 weights announced, 3 given", 1, 8, 0, {{'i', 0}, {'W', 2}, {'w', 1}, {'w', 2}, {'w', 3}}, "cannot add weight pair"},
      {"more weights than the total", 2, 2, 0, {{'i', 0}, {'W', 2}, {'w', 1}, {'w', 2}, {'i', 1}, {'W', 1}, {'w', 3}},
       "cannot add weight pair"},
      {"clones like weights", 1, 1, 1, {{'i', 0}, {'W', 0}, {'C', 1}, {'c', 1}, {'c', 2}}, "cannot add clone pair"},
      {"more clones than the total", 2, 0, 1, {{'i', 0}, {'C', 1}, {'c', 1}, {'i', 1}, {'C', 1}, {'c', 2}},
       "cannot add clone pair"},
      {"a weight count before any item", 1, 1, 1, {{'W', 1}}, "cannot set weight count"},
      {"a clone count before any item", 1, 1, 1, {{'C', 1}}, "cannot set clone count"},
      {"a weight before any item", 1, 1, 1, {{'w', 1}}, "cannot add weight pair"},
      {"a clone before any item", 1, 1, 1, {{'c', 1}}, "cannot add clone pair"},
      {"items 0, 2", 3, 0, 0, {{'i', 0}, {'i', 2}}, "inconsistent SkinStream item order"},
      {"more items than declared", 1, 0, 0, {{'i', 0}, {'i', 1}}, "inconsistent SkinStream item type/count"},
      {"fewer items, pairs and totals are accepted", 3, 9, 9, {{'i', 0}, {'W', 4}, {'w', 1}, {'C', 4}}, nullptr},
  };
  for (const case_t& c : cases) {
    parse_fixture_t f;
    const size_t done = run(f, c.items, c.total_weights, c.total_clones, c.steps);
    const std::vector<std::string> expected = c.message == nullptr
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{parse_fixture_t::parser_message(c.message)};
    EXPECT_EQ(f.errors(), expected) << c.name;
    // A refused row ends with the refused step, so exactly one step is missing.
    EXPECT_EQ(done, c.message == nullptr ? c.steps.size() : c.steps.size() - 1) << c.name;
  }
}

// The value's size must match the stream's element type: three reals fit FLOAT3 but not FLOAT4,
// and a quaternion takes four. One item is declared and one is added, so a refusal here comes from
// the size, although the message names the count too.
TEST(WgmSkinStream, ItemsOfAnotherElementSizeAreRefused) {
  struct case_t {
    uint32_t type;
    std::vector<float> reals;
    bool accepted;
  } cases[] = {
      {wyn_value_float3, {1, 2, 3}, true},
      {wyn_value_float4, {1, 2, 3}, false},
      {wyn_value_quaternion, {1, 0, 0, 0}, true},
      {wyn_value_float3, {1, 2}, false},
  };
  for (const case_t& c : cases) {
    parse_fixture_t f;
    wyn_begin_skin_stream(f.state, c.type, 1, 1, 1);
    wyn_value_t value;
    wyn_value_from_reals(value, c.reals.data(), static_cast<uint32_t>(c.reals.size()));
    EXPECT_EQ(wyn_add_skin_stream_item(f.state, 0, value), c.accepted) << c.type << " " << c.reals.size();
    const std::vector<std::string> expected =
        c.accepted ? std::vector<std::string>{}
                   : std::vector<std::string>{parse_fixture_t::parser_message("inconsistent SkinStream item type/count")};
    EXPECT_EQ(f.errors(), expected) << c.type << " " << c.reals.size();
  }
}

TEST(WgmSkinStream, ItemsExposeThePairsStoredNotTheCountsDeclared) {
  parse_fixture_t f;
  // The announced clone counts add up to 4 against a total of 2 and still pass, because the total
  // limits the pairs stored and not the counts.
  ASSERT_EQ(run(f, 3, 6, 2,
                {{'i', 0}, {'W', 2}, {'w', 7}, {'C', 1}, {'c', 4},
                 {'i', 1}, {'W', 3}, {'w', 8}, {'w', 9}, {'w', 10}, {'C', 0},
                 {'i', 2}, {'W', 0}, {'C', 3}, {'c', 5}}),
            15u);
  const wgm_skin_stream_t& skin = *f.state.skin_stream;
  ASSERT_EQ(skin.items().size(), 3u);
  EXPECT_EQ(skin.items()[0].weight_count, 2u);
  // Two weights were announced and one was given; the view covers just the stored one.
  ASSERT_EQ(skin.weights_of(0).size(), 1u);
  EXPECT_EQ(skin.weights_of(0)[0].bone, 7u);
  ASSERT_EQ(skin.weights_of(1).size(), 3u);
  // Item 1's weights begin right after the single pair stored for item 0. A start computed from
  // the announced 2 would miss bone 8.
  EXPECT_EQ(skin.weights_of(1)[0].bone, 8u);
  EXPECT_EQ(skin.weights_of(1)[2].bone, 10u);
  EXPECT_EQ(skin.weights_of(2).size(), 0u);
  EXPECT_EQ(skin.items()[2].clone_count, 3u);
  ASSERT_EQ(skin.clones_of(2).size(), 1u);
  EXPECT_EQ(skin.clones_of(2)[0].piece, 5u);
  EXPECT_EQ(skin.clones_of(2)[0].vertex, 105u);
  // Stored pairs per item are 1 + 3 + 0 weights and 1 + 0 + 1 clones.
  EXPECT_EQ(skin.weights_stored(), 4u);
  EXPECT_EQ(skin.clones_stored(), 2u);
  EXPECT_EQ(skin.item_count(), 3u);
}

// A pair buffer that cannot be had has capacity 0: its first pair is refused.
TEST(WgmSkinStream, APairBufferThatCannotBeAllocatedRefusesItsFirstPair) {
  struct case_t {
    size_t fail_from_bytes;  // weights: 4 pairs of 8 bytes; clones: 2 pairs; elements: 2 x 12 bytes
    bool accepted;
  } cases[] = {{32, false}, {33, true}};
  // Requests of at least this many bytes fail. At 32 the weight buffer (4 x 8) is refused while
  // the elements (24) and clones (16) are still granted; at 33 the weight buffer is granted too.
  for (const case_t& c : cases) {
    parse_fixture_t f;
    // Must be set before run, as beginning the stream is what requests the buffers.
    test_allocator_t::fail_from_bytes = c.fail_from_bytes;
    const size_t done = run(f, 2, 4, 2, {{'i', 0}, {'C', 1}, {'c', 1}, {'W', 1}, {'w', 1}});
    // The weight is the last step, so 4 means that the item, the clone and even the weight count
    // were accepted without a weight buffer.
    EXPECT_EQ(done, c.accepted ? 5u : 4u) << c.fail_from_bytes;
    const std::vector<std::string> expected =
        c.accepted ? std::vector<std::string>{}
                   : std::vector<std::string>{parse_fixture_t::parser_message("cannot add weight pair")};
    EXPECT_EQ(f.errors(), expected) << c.fail_from_bytes;
  }
}

TEST(WgmSkinStream, DeclaredTotalsReserveNoMoreThanTheUnreadInputCouldHold) {
  parse_fixture_t f(100);
  wgm_skin_stream_t* skin = wyn_begin_skin_stream(f.state, wyn_value_float3, 4000000000u, 4000000000u, 4000000000u);
  ASSERT_TRUE(skin->allocated());
  EXPECT_EQ(skin->capacity(), 50u);
  // The elements set this bound: 50 items of 12 bytes make 600.
  for (const size_t bytes : test_allocator_t::requests) EXPECT_LE(bytes, 600u);
  // Pairs past the reservation grow the buffer.
  ASSERT_TRUE(wyn_add_skin_stream_item(f.state, 0, position(1)));
  // 60 is above the 50 reserved but far below the declared total, so storing them all depends on
  // growth alone.
  ASSERT_TRUE(wyn_set_skin_weight_count(f.state, 60));
  for (uint32_t bone = 0; bone < 60; ++bone) ASSERT_TRUE(wyn_add_skin_weight(f.state, bone, 1.0f));
  ASSERT_EQ(skin->weights_of(0).size(), 60u);
  EXPECT_EQ(skin->weights_of(0)[59].bone, 59u);
}

// How the geometry converter builds a skin stream from piece skins, outside
// any parse.
TEST(WgmSkinStream, IsBuiltOutsideAParse) {
  wgm_skin_stream_t skin;
  // The loop uses this room up exactly: item 0 takes 1 weight and no clone, item 1 takes 2 weights
  // and 1 clone.
  ASSERT_TRUE(skin.init(wyn_value_float3, 2, 3, 1));
  for (uint32_t item = 0; item < 2; ++item) {
    const wyn_value_t value = position(float(item));
    ASSERT_TRUE(skin.add_item(value.data, value.size, value));
    // Clones go in before weights here; the two kinds are kept apart, so an item's pairs can
    // arrive in either order.
    ASSERT_TRUE(skin.set_clone_count(item));
    if (item == 1) {
      ASSERT_TRUE(skin.add_clone(3, 4));
    }
    ASSERT_TRUE(skin.set_weight_count(item + 1));
    // An item's weights share 1 equally: 1.0 for item 0, 0.5 twice for item 1.
    for (uint32_t w = 0; w <= item; ++w) ASSERT_TRUE(skin.add_weight(w, 1.0f / float(item + 1)));
  }
  const wyn_value_t extra = position(9);
  EXPECT_FALSE(skin.add_item(extra.data, extra.size, extra));  // full
  EXPECT_EQ(skin.weights_of(1).size(), 2u);
  EXPECT_EQ(skin.clones_of(1)[0].vertex, 4u);
  // element() gives untyped storage; its first float is the x that position(1) wrote.
  EXPECT_EQ(reinterpret_cast<const float*>(skin.element(1))[0], 1.0f);
}

}  // namespace
}  // namespace zarun
