// Joining the pieces of a part: which pieces join, what the joined piece
// holds, the renumbering of parts and pieces, and the joined piece skins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "piece_merge.h"

namespace zarun {
namespace {

using test::geometry_fixture_t;
using test::triangle_t;
using test::vec3_t;

// Each test builds a small geometry with geometry_fixture_t, runs merge_part_pieces on it once and
// inspects what is left. The fixture's owner list holds every piece and skin, so the pointers
// taken while building stay usable after the merge, even for a piece that has left the geometry's
// list. Parts name pieces by number, and the fixture numbers them in the order they are added, so
// that order matters in every layout. Positions run along the x axis from a base chosen per piece,
// which lets a joined piece's vertices be traced to their source.
std::vector<vec3_t> points(uint32_t count, float base) {
  std::vector<vec3_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back({base + static_cast<float>(i), 0, 0});
  return out;
}

TEST(PieceMerge, WhichPiecesJoin) {
  enum variant_t { same, other_part, other_material, other_uv_alias, other_stream_tag, other_stream_type, unlisted };
  struct case_t {
    const char* name;
    variant_t variant;
    // The sum of the two counts decides, not either count alone: 40000 fits by itself, but 40000 +
    // 40000 = 80000 does not join.
    uint32_t first_vertices;
    uint32_t second_vertices;
    bool joined;
  } cases[] = {
      {"same part, material and streams", same, 3, 3, true},
      {"vertex counts add up to 65535", same, 30000, 35535, true},
      {"vertex counts add up to 65536", same, 30000, 35536, false},
      {"two of 40000 vertices", same, 40000, 40000, false},
      {"different parts", other_part, 3, 3, false},
      {"different materials", other_material, 3, 3, false},
      {"different _UV0 aliases", other_uv_alias, 3, 3, false},
      {"different stream tags", other_stream_tag, 3, 3, false},
      {"different stream types", other_stream_type, 3, 3, false},
      {"listed by no part", unlisted, 3, 3, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_fixture_t f;
    // Both materials have the same effect, so the "different materials" case shows that the
    // material index keeps pieces apart even when the effects are equal.
    f.material("a", "zolk.dif");
    f.material("b", "zolk.dif");
    // Two floats for each of 40000 vertices, the largest count in the table. The streams below
    // read their elements from here, so a case with more vertices needs a longer buffer.
    const std::vector<float> uv(2 * 40000, 0.5f);
    wyn_piece_t* p0 = f.piece(0, points(c.first_vertices, 0), {{0, 1, 2}});
    wyn_piece_t* p1 = f.piece(c.variant == other_material ? 1 : 0, points(c.second_vertices, 100), {{2, 1, 0}});
    // Added after the fixture's own _POSITION stream, so it is stream 1, the one whose length is
    // checked below.
    f.add_stream(p0, f.stream("_UV0", wyn_value_float2, uv.data(), c.first_vertices, {"diffuse"}));
    const char* tag = c.variant == other_stream_tag ? "_UV1" : "_UV0";
    const uint32_t type = c.variant == other_stream_type ? wyn_value_float : wyn_value_float2;
    const char* alias = c.variant == other_uv_alias ? "detail" : "diffuse";
    f.add_stream(p1, f.stream(tag, type, uv.data(), c.second_vertices, {alias}));
    if (c.variant == other_part) {
      f.part("a", {0});
      f.part("b", {1});
    } else if (c.variant != unlisted) {
      f.part("a", {0, 1});
    }
    merge_part_pieces(*f.geometry);
    // A piece that no part lists keeps its number and its place in the list
    // although it joined another: the builder refuses such a geometry.
    EXPECT_EQ(f.geometry->pieces.size(), c.joined && c.variant != unlisted ? 1u : 2u);
    EXPECT_EQ(p0->vertex_count, c.joined ? c.first_vertices + c.second_vertices : c.first_vertices);
    // Every stream has to grow with the joined piece. If only the positions were appended, this
    // second stream would stay at first_vertices elements.
    EXPECT_EQ(p0->streams.data()[1]->item_count(), p0->vertex_count);
    if (c.variant == same) {
      const std::vector<uint32_t> listed = c.joined ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, 1};
      EXPECT_EQ(test::to_vector(f.geometry->parts.data()[0]->pieces), listed);
    }
  }
}

TEST(PieceMerge, JoinedPieceAndRenumbering) {
  geometry_fixture_t f;
  f.material("a", "zolk.dif");
  f.material("b", "zolk.dif");
  wyn_piece_t* p0 = f.piece(0, points(3, 0), {{0, 1, 2}});
  wyn_piece_t* p1 = f.piece(1, points(3, 10), {{0, 1, 2}});
  // Shares part and material with p0 and is appended after its 3 vertices, so {0, 1, 2} and {1, 2,
  // 3} become {3, 4, 5} and {4, 5, 6}.
  wyn_piece_t* p2 = f.piece(0, points(4, 20), {{0, 1, 2}, {1, 2, 3}});
  wyn_piece_t* p3 = f.piece(1, points(3, 30), {{2, 1, 0}});
  // Has the material of p0 and would fit by vertex count; only its part keeps it separate.
  wyn_piece_t* p4 = f.piece(0, points(3, 40), {{0, 2, 1}});
  wyn_part_t* part_a = f.part("a", {0, 1, 2, 3});
  wyn_part_t* part_b = f.part("b", {4});
  merge_part_pieces(*f.geometry);

  // 2 joined 0 and 3 joined 1; 4 is in another part.
  ASSERT_EQ(f.geometry->pieces.size(), 3u);
  EXPECT_EQ(f.geometry->pieces.data()[0], p0);
  EXPECT_EQ(f.geometry->pieces.data()[1], p1);
  EXPECT_EQ(f.geometry->pieces.data()[2], p4);
  EXPECT_EQ(test::triangles_of(*p0), (std::vector<triangle_t>{{0, 1, 2}, {3, 4, 5}, {4, 5, 6}}));
  EXPECT_EQ(p0->triangle_count, 3u);
  // The corners of p3 are shifted by the 3 vertices of p1 but keep their order: {2, 1, 0} becomes
  // {5, 4, 3}, so the winding is preserved.
  EXPECT_EQ(test::triangles_of(*p1), (std::vector<triangle_t>{{0, 1, 2}, {5, 4, 3}}));
  std::vector<vec3_t> expected = points(3, 0);
  for (const vec3_t& p : points(4, 20)) expected.push_back(p);
  EXPECT_EQ(test::positions_of(*p0), expected);
  EXPECT_EQ(test::to_vector(part_a->pieces), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(part_a->piece_count, 2u);
  // Piece 4 is now number 2, because pieces 2 and 3 before it left the list. Part b took no part
  // in a join, yet its numbers must be rewritten too.
  EXPECT_EQ(test::to_vector(part_b->pieces), (std::vector<uint32_t>{2}));
  EXPECT_EQ(p0->index, 0u);
  EXPECT_EQ(p1->index, 1u);
  EXPECT_EQ(p4->index, 2u);
  // A piece that joined another is marked with an index of all ones.
  EXPECT_EQ(p2->index, 0xFFFFFFFFu);
  EXPECT_EQ(p3->index, 0xFFFFFFFFu);
}

// Parts and materials interleaved, and a piece that no longer fits the first
// candidate joins a later one of its part and material: the joins follow the
// pieces' order within each part and material.
TEST(PieceMerge, InterleavedPartsAndMaterials) {
  geometry_fixture_t f;
  f.material("a", "zolk.dif");
  f.material("b", "zolk.dif");
  // In part a, piece 2 cannot join piece 0 (40000 + 30000 = 70000) and becomes a candidate itself.
  // Piece 4 fits piece 0 (60000), after which piece 5 would make it 70000 and goes to piece 2
  // instead (30000 + 10000 = 40000).
  const struct {
    uint32_t material;
    uint32_t vertices;
  } layout[] = {{0, 40000}, {1, 3}, {0, 30000}, {1, 3}, {0, 20000}, {0, 10000}, {0, 3}, {0, 3}};
  std::vector<wyn_piece_t*> p;
  for (uint32_t i = 0; i < 8; ++i) {
    // Bases lie 100000 apart and no piece has more than 40000 vertices, so no two pieces share a
    // position, and values of this size are exact in a float.
    p.push_back(f.piece(layout[i].material, points(layout[i].vertices, 100000.0f * i), {{0, 1, 2}}));
  }
  wyn_part_t* part_a = f.part("a", {0, 1, 2, 3, 4, 5});
  // Pieces 6 and 7 have material 0 and would fit piece 0 or 2 by count, so a merge that ignored
  // parts would show up here.
  wyn_part_t* part_b = f.part("b", {6, 7});
  merge_part_pieces(*f.geometry);

  // 4 joined 0 (60000 vertices), so 5 no longer fits 0 and joined 2; 3
  // joined 1; 7 joined 6 in the other part.
  ASSERT_EQ(f.geometry->pieces.size(), 4u);
  const wyn_piece_t* kept[] = {p[0], p[1], p[2], p[6]};
  const uint32_t vertices[] = {60000, 6, 40000, 6};
  const uint32_t joined[] = {4, 3, 5, 7};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.geometry->pieces.data()[i], kept[i]);
    EXPECT_EQ(kept[i]->index, i);
    EXPECT_EQ(kept[i]->vertex_count, vertices[i]);
    // The last position must be the last one of the piece that joined, which shows both which
    // piece was taken and that its vertices went to the end.
    EXPECT_EQ(test::positions_of(*kept[i]).back(), points(layout[joined[i]].vertices, 100000.0f * joined[i]).back());
    EXPECT_EQ(p[joined[i]]->index, 0xFFFFFFFFu);
  }
  EXPECT_EQ(test::to_vector(part_a->pieces), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(test::to_vector(part_b->pieces), (std::vector<uint32_t>{3}));
}

TEST(PieceMerge, WholeModelSkinIsNeverMerged) {
  geometry_fixture_t f;
  f.material("a", "zolk.dif");
  f.piece(0, points(3, 0), {{0, 1, 2}});
  f.piece(0, points(3, 10), {{0, 1, 2}});
  f.part("a", {0, 1});
  // The two pieces would otherwise join, having the same part, material and streams. The skin is
  // left as constructed, so its mere presence must stop the merge.
  f.geometry->skin = f.owners.adopt(new wgm_skin_t);
  merge_part_pieces(*f.geometry);
  EXPECT_EQ(f.geometry->pieces.size(), 2u);
}

TEST(PieceMerge, PieceSkinsJoinWithThePieces) {
  struct case_t {
    const char* name;
    std::vector<test::skin_item_spec_t> first;   // skin of a 3-vertex piece
    std::vector<test::skin_item_spec_t> second;  // skin of a 3-vertex piece
    // Indices from the second skin are shifted by the first piece's vertex count, 3, so {1, 0, 2}
    // becomes {4, 3, 5}.
    std::vector<uint32_t> vertex_indices;
    // Items of the second skin are renumbered after those of the first. In the second case the
    // first table has only 2 entries, so it must be padded to 3 before the second is appended, or
    // vertex 3 would be looked up in the wrong slot.
    std::vector<uint32_t> vertex_to_item;
    // Shifted by the number of indices the first skin lists, not by its piece's vertices: in the
    // second case the second skin's items start at 2 and 4, not at 3 and 5.
    std::vector<uint32_t> first_vertex_index;  // per item
  } cases[] = {
      {"every vertex listed once",
       {{{{0, 1.0f}}, {0, 1}}, {{{1, 1.0f}}, {2}}},
       {{{{2, 0.5f}, {3, 0.5f}}, {1, 0, 2}}},
       {0, 1, 2, 4, 3, 5},
       {0, 0, 1, 2, 2, 2},
       {0, 2, 3}},
      // The first skin lists 2 of its piece's 3 vertices: the second skin's
      // vertices still follow all 3, and vertex 2 stays without an item.
      {"first skin lists fewer vertices than its piece",
       {{{{0, 1.0f}}, {0}}, {{{1, 1.0f}}, {1}}},
       {{{{2, 1.0f}}, {0, 1}}, {{{3, 1.0f}}, {2}}},
       {0, 1, 3, 4, 5},
       {0, 1, 0xFFFFFFFFu, 2, 2, 3},
       {0, 1, 2, 4}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_fixture_t f;
    f.material("a", "zolk.dif");
    f.piece(0, points(3, 0), {{0, 1, 2}});
    f.piece(0, points(3, 10), {{0, 1, 2}});
    f.part("a", {0, 1});
    // The fixture numbers skins by their place in the list, so they must be added in the order of
    // their pieces.
    wgm_piece_skin_t* s0 = f.piece_skin(c.first);
    wgm_piece_skin_t* s1 = f.piece_skin(c.second);
    merge_part_pieces(*f.geometry);
    ASSERT_EQ(f.geometry->piece_skins.size(), 1u);
    EXPECT_EQ(f.geometry->piece_skins.data()[0], s0);
    EXPECT_EQ(s1->piece_index, 0xFFFFFFFFu);
    EXPECT_EQ(s0->piece_index, 0u);
    EXPECT_EQ(test::to_vector(s0->vertex_indices), c.vertex_indices);
    EXPECT_EQ(test::to_vector(s0->vertex_to_item), c.vertex_to_item);
    ASSERT_EQ(s0->items.size(), c.first_vertex_index.size());
    // Items must use the weights back to back. In the first case the counts 1, 1 and 2 give starts
    // 0, 1 and 2 and a total of 4.
    uint32_t weights = 0;
    for (uint32_t i = 0; i < s0->items.size(); ++i) {
      const wgm_piece_skin_item_t& item = s0->items.data()[i];
      EXPECT_EQ(item.index, i);
      EXPECT_EQ(item.first_vertex_index, c.first_vertex_index[i]);
      EXPECT_EQ(item.first_weight, weights);
      weights += item.weight_count;
    }
    EXPECT_EQ(s0->weights.size(), weights);
  }
}

}  // namespace
}  // namespace zarun
