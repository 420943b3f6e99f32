// The index checks before a geometry is built: every index the reader
// leaves unchecked and the builder would use as an array index.

#include "geometry_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zgo_fixtures.h"

namespace zarun {
namespace {

using test::basic_piece;
using test::bone_names;
using test::build;
using test::built_t;
using test::flat_bones;
using test::geometry_desc_t;
using test::skin_item_desc_t;

// Two pieces of 3 and 4 vertices in one part, two locators, two bones and
// a whole-model skin covering every vertex.
geometry_desc_t sound_geometry() {
  geometry_desc_t g;
  g.pieces = {basic_piece(0, 3), basic_piece(1, 4, 2)};
  g.parts = {{"body", {0, 1}, {0, 1}}};
  g.locators = {{"a", ""}, {"b", ""}};
  g.bones = bone_names(2);
  g.skin = {{{{0, 1.0f}}, {{0, 0}, {0, 1}, {0, 2}}}, {{{1, 1.0f}}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}}};
  return g;
}

TEST(GeometryChecks, RefusesIndicesOutsideTheirArrays) {
  struct case_t {
    const char* name;
    std::function<void(geometry_desc_t&)> change;
    std::string error;  // empty: accepted and built
  } cases[] = {
      {"sound", [](geometry_desc_t&) {}, ""},
      {"triangle corner at the vertex count", [](geometry_desc_t& g) { g.pieces[1].triangles[1] = {0, 4, 1}; },
       "[wgm2zgo] g.wgm: piece 1: triangle 1 has corner 4, the piece has 4 vertices"},
      {"triangle corner far beyond", [](geometry_desc_t& g) { g.pieces[0].triangles[0] = {4000000000u, 1, 2}; },
       "[wgm2zgo] g.wgm: piece 0: triangle 0 has corner 4000000000, the piece has 3 vertices"},
      {"part names piece 2 of 2", [](geometry_desc_t& g) { g.parts[0].pieces = {0, 2}; },
       "[wgm2zgo] g.wgm: part 'body' names piece 2, the geometry has 2 pieces"},
      {"part names locator 2 of 2", [](geometry_desc_t& g) { g.parts[0].locators = {2, 0}; },
       "[wgm2zgo] g.wgm: part 'body' names locator 2, the geometry has 2 locators"},
      {"skin weight on bone 2 of 2", [](geometry_desc_t& g) { g.skin[1].weights = {{0, 0.5f}, {2, 0.5f}}; },
       "[wgm2zgo] g.wgm: skin item 1 weighs bone 2, the geometry has 2 bones"},
      {"clone vertex at its piece's vertex count", [](geometry_desc_t& g) { g.skin[0].clones.push_back({0, 3}); },
       "[wgm2zgo] g.wgm: skin item 0 clones vertex 3 of piece 0, which has 3 vertices"},
      {"clone on an index two pieces share must fit the smaller",
       [](geometry_desc_t& g) {
         g.pieces[1].index = 0;
         g.skin[1].clones.push_back({0, 3});
       },
       "[wgm2zgo] g.wgm: skin item 1 clones vertex 3 of piece 0, which has 3 vertices"},
      {"clone on a piece index no piece has maps nothing",
       [](geometry_desc_t& g) { g.skin[0].clones.push_back({7, 100}); }, ""},
      {"piece-skin vertex at its piece's vertex count",
       [](geometry_desc_t& g) {
         g.skin.clear();
         // Five indices: the reader takes vertex 4 (below its total of 5).
         g.piece_skins = {{{{{0, 1.0f}}, {{0, 0}, {1, 0}, {2, 0}}}},
                          {{{{1, 1.0f}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}}}};
       },
       "[wgm2zgo] g.wgm: piece skin 1 names vertex 4, the piece has 4 vertices"},
      {"piece-skin weight on bone 5 of 2",
       [](geometry_desc_t& g) {
         g.skin.clear();
         g.piece_skins = {{{{{5, 1.0f}}, {{0, 0}, {1, 0}, {2, 0}}}}, {{{{1, 1.0f}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}}}};
       },
       "[wgm2zgo] g.wgm: piece skin 0 weighs bone 5, the geometry has 2 bones"},
      {"declared PieceCount above the list", [](geometry_desc_t& g) { g.parts[0].declared_pieces = 3; },
       "[wgm2zgo] g.wgm: part 'body' declares PieceCount 3 and LocatorCount 2 but lists 2 pieces and 2 locators"},
      {"declared LocatorCount below the list",
       [](geometry_desc_t& g) { g.parts[0].declared_locators = 1; },
       "[wgm2zgo] g.wgm: part 'body' declares PieceCount 2 and LocatorCount 1 but lists 2 pieces and 2 locators"},
      {"locator lists overflow the locator table",
       [](geometry_desc_t& g) {
         g.parts[0].locators = {0, 1};
         g.parts.push_back({"arm", {}, {1}});
       },
       "[wgm2zgo] g.wgm: the parts list 3 locator entries, the geometry has 2 locators"},
      {"fewer locator entries leave zero records", [](geometry_desc_t& g) { g.parts[0].locators = {1}; }, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_desc_t g = sound_geometry();
    c.change(g);
    const auto skeleton = flat_bones(2);
    const built_t r = build(g, &skeleton);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok);
      EXPECT_TRUE(r.texts().empty()) << r.texts()[0];
    } else {
      EXPECT_FALSE(r.checked);
      EXPECT_EQ(r.texts(), std::vector<std::string>{c.error});
      EXPECT_TRUE(r.bytes.empty());
    }
  }
}

// The merge and vertex cache passes pair piece skin b with piece b: before
// they run, piece skins that do not line up so are refused. Listed for the
// other piece, a skin would be reordered by the wrong piece's vertex map
// (and a clone could then name a vertex past its piece).
TEST(GeometryChecks, PieceSkinsMustFollowThePiecesForThePasses) {
  const auto piece_skinned = [] {
    geometry_desc_t g = sound_geometry();
    g.skin.clear();
    g.piece_skins = {{{{{0, 1.0f}}, {{0, 0}, {1, 0}, {2, 0}}}}, {{{{1, 1.0f}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}}}};
    return g;
  };
  struct case_t {
    const char* name;
    geometry_desc_t g;
    std::string error;  // empty: the passes may run
  } cases[] = {
      {"whole-model skin", sound_geometry(), ""},
      {"one piece skin per piece, in order", piece_skinned(), ""},
      {"pieces listed in the other order",
       [&] {
         // Each piece keeps its index; the skins stay for pieces 0 and 1.
         geometry_desc_t g = piece_skinned();
         std::swap(g.pieces[0], g.pieces[1]);
         return g;
       }(),
       "[wgm2zgo] g.wgm: piece skin 0 is for piece 0, the piece in its place is piece 1; merging or reordering "
       "pieces needs one piece skin per piece, in piece order"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    test::parsed_t parsed(test::to_text(c.g), test::skeleton_text(flat_bones(2)));
    ASSERT_TRUE(parsed.parsed_ok);
    test::message_capture_t capture;
    ASSERT_TRUE(check_geometry(*parsed.geometry, parsed.skeleton));
    EXPECT_EQ(check_piece_skin_order(*parsed.geometry), c.error.empty());
    std::vector<std::string> texts;
    for (const auto& m : capture.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
}

// The skin's items are walked by the pairs stored: an item that declares
// more weights and clones than it lists builds as if it declared only those
// (walking the declared counts would take item 1's weight on bone 1).
TEST(GeometryChecks, SkinItemsAreWalkedByTheirStoredPairs) {
  geometry_desc_t g = sound_geometry();
  std::string text = test::to_text(g);
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // The declared totals grow by the same amounts, so the stream accepts them.
  replace("Weights: 1 0 1.0 Clones: 3 0 0 0 1 0 2", "Weights: 2 0 1.0 Clones: 9 0 0 0 1 0 2");
  replace("TotalWeightCount: 2", "TotalWeightCount: 3");
  replace("TotalCloneCount: 7", "TotalCloneCount: 13");
  test::parsed_t parsed(text, test::skeleton_text(flat_bones(2)));
  const built_t r = build(parsed);
  EXPECT_TRUE(r.ok);
  const auto skeleton = flat_bones(2);
  EXPECT_EQ(r.bytes, build(g, &skeleton).bytes);
}

// The lowest-level tables: removing what the parse guarantees refuses the
// geometry instead of reading past a stream.
TEST(GeometryChecks, StreamsAndTrianglesShorterThanTheirCounts) {
  struct case_t {
    const char* name;
    std::function<void(wyn_piece_t&)> change;
    std::string error;
  } cases[] = {
      {"fewer stored triangles", [](wyn_piece_t& p) { p.triangle_count = 2; },
       "[wgm2zgo] g.wgm: piece 0 holds 1 of its 2 triangles"},
      {"no triangle stream", [](wyn_piece_t& p) { p.triangles = nullptr; },
       "[wgm2zgo] g.wgm: piece 0 holds 0 of its 1 triangles"},
      {"a stream shorter than the vertex count", [](wyn_piece_t& p) { p.vertex_count = 4; },
       "[wgm2zgo] g.wgm: piece 0: stream _POSITION holds 3 elements for 4 vertices"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_desc_t g;
    g.pieces = {basic_piece(0, 3)};
    g.parts = {{"body", {0}, {}}};
    test::parsed_t parsed(test::to_text(g));
    ASSERT_TRUE(parsed.parsed_ok);
    c.change(*parsed.geometry->pieces[0]);
    test::message_capture_t capture;
    EXPECT_FALSE(check_geometry(*parsed.geometry, nullptr));
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text, c.error);
  }
}

}  // namespace
}  // namespace zarun
