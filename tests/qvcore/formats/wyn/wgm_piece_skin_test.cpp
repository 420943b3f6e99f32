/*
 * Drives the PieceSkin reader through scripted sequences of operations and checks what it stores
 * or how it refuses bad input. A header and a list of one-letter steps go into run, which opens a
 * skin on the fixture's parse state, applies the steps in order and stops at the first refusal.
 * The tests then compare the number of steps done, the fixture's recorded errors and the skin
 * itself. Steps follow the paragraph's order: an item, its weights, its vertex indices, and a
 * finish after the last item. One test runs no steps and looks only at how much the declared
 * counts reserve.
 */
#include "qvcore/formats/wyn/wgm_piece_skin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/formats/wyn/wyn_parse_fixture.h"

namespace zarun {
namespace {

using test::parse_fixture_t;

// Arguments of the begin call. A row that lists just the first fields gets the defaults for the
// rest, so {wyn_value_float4, "_NORMAL"} still declares 2 items, 3 weights and 3 indices.
struct header_t {
  uint32_t format = wyn_value_float3;
  const char* tag = "_POSITION";
  uint32_t items = 2;
  uint32_t weights = 3;
  uint32_t indices = 3;
};

// One operation of a PieceSkin paragraph, in the order the reader runs them.
struct step_t {
  char op;  // 'i' item (a = index), 'W' weight count, 'w' weight, 'e' end of weights,
            // 'V' vertex index count, 'v' vertex index (a = index), 'f' end of indices, 'F' finish
  uint32_t a = 0;
};

// Runs the header and the steps; the steps that succeeded.
size_t run(parse_fixture_t& f, const header_t& h, const std::vector<step_t>& steps) {
  // A refused header leaves no skin to run the steps on, so the result is 0 steps.
  if (wyn_begin_piece_skin(f.state, h.format, h.tag, h.items, h.weights, h.indices) == nullptr) return 0;
  // Bound once before the loop, because a successful 'F' clears state.piece_skin; the steps go
  // through this reference, not through the state's pointer.
  wgm_piece_skin_t& skin = *f.state.piece_skin;
  const float position[3] = {1, 2, 3};
  size_t done = 0;
  for (const step_t& s : steps) {
    bool ok = true;
    switch (s.op) {
      // The skin's own method makes the check; passing its result through wyn_piece_skin_result is
      // what turns a refusal into an error on the parse state.
      case 'i': ok = wyn_piece_skin_result(f.state, skin.add_item(s.a, position)); break;
      case 'W': ok = wyn_piece_skin_result(f.state, skin.set_weight_count(s.a)); break;
      case 'w': ok = wyn_piece_skin_result(f.state, skin.add_weight(s.a, 1.0f)); break;
      case 'e': ok = wyn_piece_skin_result(f.state, skin.end_weights()); break;
      case 'V': ok = wyn_piece_skin_result(f.state, skin.set_vertex_index_count(s.a)); break;
      case 'v': ok = wyn_piece_skin_result(f.state, skin.add_vertex_index(s.a)); break;
      case 'f': ok = wyn_piece_skin_result(f.state, skin.end_vertex_indices()); break;
      case 'F': ok = wyn_finish_piece_skin(f.state) != nullptr; break;
    }
    // Leaving before the increment makes the result equal to the index of the refused step.
    if (!ok) break;
    ++done;
  }
  return done;
}

// A whole item: index, one weight, its vertex indices.
std::vector<step_t> item(uint32_t index, std::vector<uint32_t> vertices) {
  // {'e'} leaves a at 0, as ending the weights takes no argument. The list has 6 steps plus one
  // per vertex, so two vertices give 8.
  std::vector<step_t> steps = {{'i', index}, {'W', 1}, {'w', 0}, {'e'}, {'V', uint32_t(vertices.size())}};
  for (const uint32_t v : vertices) steps.push_back({'v', v});
  steps.push_back({'f'});
  return steps;
}

// Joins step lists so that a case reads as item + item + finish. The left list is taken by value,
// so the caller's vector stays as it was.
std::vector<step_t> operator+(std::vector<step_t> a, const std::vector<step_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The rows also fix the order of the checks. The format row has a wrong tag as well and must
// report the format; the row with three zero counts must report the items. At the finish, one item
// of two with one weight of three reports the item count first.
TEST(WgmPieceSkin, RefusesEveryInconsistencyWithItsMessage) {
  const header_t h;  // 2 items, 3 weights, 3 vertex indices
  struct case_t {
    const char* name;
    header_t header;
    // A refused list must end with the offending step, because the expected number of steps is
    // derived from its length.
    std::vector<step_t> steps;
    const char* message;  // of the header (no step runs) or of the last step; null: all accepted
  } cases[] = {
      {"a valid skin", {wyn_value_float3, "_POSITION", 2, 2, 3}, item(0, {0, 1}) + item(1, {2}) + std::vector<step_t>{{'F'}}, nullptr},
      {"header: format", {wyn_value_float4, "_NORMAL"}, {}, "only FLOAT3 is allowed"},
      {"header: tag", {wyn_value_float3, "_NORMAL"}, {}, "only _POSITION is allowed"},
      {"header: tag compared exactly", {wyn_value_float3, "_position"}, {}, "only _POSITION is allowed"},
      {"header: items", {wyn_value_float3, "_POSITION", 0, 0, 0}, {}, "invalid item_count"},
      {"header: weights", {wyn_value_float3, "_POSITION", 1, 0, 0}, {}, "invalid total_weight_count"},
      {"header: indices", {wyn_value_float3, "_POSITION", 1, 1, 0}, {}, "invalid total_vertex_index_count"},
      {"1: more items than declared", {wyn_value_float3, "_POSITION", 1, 3, 3}, item(0, {0}) + std::vector<step_t>{{'i', 1}},
       "input item_count is smaller than actual item count"},
      {"1: index not incremental", h, {{'i', 1}}, "item index should be incremental from zero"},
      {"1: index repeated", h, item(0, {0}) + std::vector<step_t>{{'i', 0}}, "item index should be incremental from zero"},
      {"2: no weights", h, {{'i', 0}, {'W', 0}}, "invalid weight count of item"},
      {"3: more weights than the item's count", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'w', 1}},
       "weight_count and actual weight count differ"},
      {"3: more weights than the total", h, {{'i', 0}, {'W', 4}, {'w', 0}, {'w', 1}, {'w', 2}, {'w', 3}},
       "total_weight_count is smaller than actual weight count"},
      {"4: fewer weights than the item's count", h, {{'i', 0}, {'W', 2}, {'w', 0}, {'e'}},
       "weight_count and actual weight count differ"},
      {"5: no vertex indices", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'e'}, {'V', 0}}, "invalid vertex index count of item"},
      {"6: more indices than the item's count", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'e'}, {'V', 1}, {'v', 0}, {'v', 1}},
       "vertex_index_count and actual vertex index count differ"},
      {"6: more indices than the total", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'e'}, {'V', 4}, {'v', 0}, {'v', 1}, {'v', 2}, {'v', 0}},
       "total_vertex_index_count is smaller than actual vertex index count"},
      {"6: an index equal to the total", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'e'}, {'V', 1}, {'v', 3}},
       "vertex index is not below total_vertex_index_count"},
      {"6: an index just below the total", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'e'}, {'V', 1}, {'v', 2}}, nullptr},
      {"7: fewer indices than the item's count", h, {{'i', 0}, {'W', 1}, {'w', 0}, {'e'}, {'V', 2}, {'v', 0}, {'f'}},
       "input vertex_index_count and actual vertex index count for the item differ"},
      {"8: fewer items", h, item(0, {0, 1, 2}) + std::vector<step_t>{{'F'}},
       "input item_count and actual item count are different"},
      {"8: fewer weights", {wyn_value_float3, "_POSITION", 2, 4, 3}, item(0, {0, 1}) + item(1, {2}) + std::vector<step_t>{{'F'}},
       "input total_weight_count and actual total weight count are different"},
      {"8: fewer vertex indices", {wyn_value_float3, "_POSITION", 2, 2, 4}, item(0, {0, 1}) + item(1, {2}) + std::vector<step_t>{{'F'}},
       "input total_vertex_input_count and actual total vertex index count are different"},
  };
  // Announcing more than the total is accepted in itself: with a total of 3, {'W', 4} passes and
  // the fourth 'w' fails. The matching vertex row uses index 0 again as its fourth entry, so the
  // range check cannot be what refuses it.
  for (const case_t& c : cases) {
    parse_fixture_t f;
    const std::vector<step_t>& steps = c.steps;
    const size_t done = run(f, c.header, steps);
    const std::vector<std::string> expected =
        c.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{parse_fixture_t::parser_message(c.message)};
    EXPECT_EQ(f.errors(), expected) << c.name;
    // An accepted row completes all its steps and a refused header none; otherwise everything but
    // the last step succeeds. A lone {'i', 1} gives 1 - 1 = 0.
    EXPECT_EQ(done, c.message == nullptr ? steps.size() : steps.empty() ? 0 : steps.size() - 1) << c.name;
    // The skin keeps the bare message, while the fixture's errors hold it in the parser's form.
    // The null check covers a refusal that leaves no current skin.
    if (c.message != nullptr && f.state.piece_skin != nullptr) {
      EXPECT_STREQ(f.state.piece_skin->last_error.c_str(), c.message) << c.name;
    }
    // Holds for refused headers too: one owned object is expected whatever the outcome.
    EXPECT_EQ(f.owners.size(), 1u) << c.name;
  }
}

TEST(WgmPieceSkin, MapsEveryListedVertexToItsItem) {
  parse_fixture_t f;
  // Ten indices in all: item 0 lists 4 and 9, item 1 lists 0 to 3 twice each.
  const size_t done = run(f, {wyn_value_float3, "_POSITION", 2, 2, 10},
                          item(0, {4, 9}) + item(1, {0, 0, 1, 1, 2, 2, 3, 3}) + std::vector<step_t>{{'F'}});
  ASSERT_EQ(f.errors(), std::vector<std::string>{});
  // 8 steps for the item with two vertices, 14 for the one with eight, and the finish.
  ASSERT_EQ(done, 23u);
  EXPECT_EQ(f.state.piece_skin, nullptr);  // no longer current
  // With the state's pointer cleared, the finished skin is reached through the owner list.
  const wgm_piece_skin_t& skin = *static_cast<wgm_piece_skin_t*>(f.owners[0]);
  const uint32_t none = wgm_piece_skin_t::no_item;
  // One slot per declared vertex index. Vertices 5 to 8 are listed by no item and keep no_item. A
  // vertex repeated within its item counts towards the total of 10 but does not change the map.
  const std::vector<uint32_t> expected = {1, 1, 1, 1, 0, none, none, none, none, 0};
  EXPECT_EQ(std::vector<uint32_t>(skin.vertex_to_item.begin(), skin.vertex_to_item.end()), expected);
  ASSERT_EQ(skin.items.size(), 2u);
  // Item 1 starts after what item 0 stored, which is two vertex indices and one weight.
  EXPECT_EQ(skin.items[1].first_vertex_index, 2u);
  EXPECT_EQ(skin.items[1].vertex_index_count, 8u);
  EXPECT_EQ(skin.items[1].first_weight, 1u);
  EXPECT_EQ(skin.items[1].position[2], 3.0f);
  EXPECT_EQ(skin.piece_index, none);
}

TEST(WgmPieceSkin, DeclaredCountsReserveNoMoreThanTheUnreadInputCouldHold) {
  struct case_t {
    uint32_t declared;
    // The smaller of the declared count and 50, which is half of the 100 given to the fixture.
    uint64_t reserved;
  } cases[] = {{4000000000u, 50}, {51, 50}, {50, 50}, {49, 49}};
  for (const case_t& c : cases) {
    parse_fixture_t f(100);
    wgm_piece_skin_t* skin = wyn_begin_piece_skin(f.state, wyn_value_float3, "_POSITION", c.declared, c.declared, c.declared);
    // A huge count is not refused at the start; it just does not get a larger reservation.
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->items.capacity(), c.reserved) << c.declared;
    EXPECT_EQ(skin->weights.capacity(), c.reserved) << c.declared;
    EXPECT_EQ(skin->vertex_indices.capacity(), c.reserved) << c.declared;
  }
}

}  // namespace
}  // namespace zarun
