// Vertex cache ordering: the order chosen on small pieces whose order can be
// worked out by hand, the merge of duplicate vertices with its reports, the
// piece skins, and a differential test against the method run step by step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "support/message_capture.h"
#include "vertex_cache_order.h"
#include "vertex_cache_reference.h"

namespace zarun {
namespace {

using test::command_line_t;
using test::geometry_fixture_t;
using test::message_capture_t;
using test::skin_item_spec_t;
using test::triangle_t;
using test::vec3_t;

// Checks the optimizer at three levels: its two score functions against fixed values, small
// geometries through optimize_for_vertex_cache, and single pieces through
// optimize_piece_vertex_cache. The hand-made cases build a geometry in a fixture, optimize it in
// place and compare triangles, positions, counts, messages and skin tables with literals. The mesh
// builders further down make larger inputs, for which test::reference::order_piece supplies the
// expected result. That reference has to run before the optimizer, because the optimizer rewrites
// the piece and the skin it is given. The helper here reduces captured messages to their texts, so
// that whole lists can be compared at once.
std::vector<std::string> texts(const message_capture_t& capture) {
  std::vector<std::string> out;
  for (const auto& m : capture.messages) out.push_back(m.text);
  return out;
}

// The positions sit on both sides of each break in the curve: 0 and 2 share the flat 0.75, 3
// starts the falling part at 1.0, 31 is its last non-zero value and 32 is outside the cache.
TEST(VertexCacheOrder, ScoreTables) {
  struct case_t {
    uint32_t position;
    float score;
  } positions[] = {{0, 0.75f}, {2, 0.75f}, {3, 1.0f}, {31, 0.03448276f * std::sqrt(0.03448276f)}, {32, 0.0f}};
  // Position 31 works out as x = 1 - 28/29 = 1/29 and a score of x * sqrt(x); the tolerance
  // absorbs rounding in that chain of single-precision steps.
  for (const case_t& c : positions) EXPECT_NEAR(vertex_cache_position_score(c.position), c.score, 1e-6f) << c.position;
  // The valence score is 2 / sqrt(n), so n = 0 needs its own result of 0 instead of a division by
  // zero. The values for 1, 2 and 3 are compared exactly, because their last bit can decide which
  // triangle is chosen.
  EXPECT_EQ(vertex_cache_valence_score(0), 0.0f);
  EXPECT_EQ(vertex_cache_valence_score(1), 2.0f);
  EXPECT_EQ(vertex_cache_valence_score(2), 1.4142135f);
  EXPECT_EQ(vertex_cache_valence_score(3), 1.1547005f);
}

// New vertex numbers follow first use in the chosen order. The single triangle {2, 0, 1} therefore
// becomes {0, 1, 2}, and its positions are rearranged to old vertex 2, then 0, then 1.
TEST(VertexCacheOrder, HandWorkedOrders) {
  struct case_t {
    const char* name;
    std::vector<vec3_t> positions;
    std::vector<triangle_t> triangles;
    std::vector<triangle_t> ordered;
    std::vector<vec3_t> positions_after;
  } cases[] = {
      {"one triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 0, 1}}, {{0, 1, 2}}, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
      // The strip's end triangles score alike up to the last bit: the one
      // listed last wins, (2 + 1.4142135) + 1.1547005 being strictly greater
      // in single precision than (1.4142135 + 1.1547005) + 2.
      {"strip",
       {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
       {{4, 3, 5}, {2, 3, 4}, {2, 1, 3}, {0, 1, 2}},
       {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}},
       {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}}},
      {"every triangle repeats a corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {2, 2, 2}}, {}, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_fixture_t f;
    f.material("m", "zolk.dif");
    wyn_piece_t* piece = f.piece(0, c.positions, c.triangles);
    // Works in place, so the piece pointer taken above stays the way to read the result. With
    // nothing but collapsed triangles, both the triangle list and the vertex list end up empty.
    optimize_for_vertex_cache(*f.geometry);
    EXPECT_EQ(test::triangles_of(*piece), c.ordered);
    EXPECT_EQ(piece->triangle_count, c.ordered.size());
    EXPECT_EQ(test::positions_of(*piece), c.positions_after);
    EXPECT_EQ(piece->vertex_count, c.positions_after.size());
  }
  // Pins the rounding that the strip case depends on: the same three numbers added in another
  // order differ in the last bit. If these two lines fail, the strip's expected order fails for
  // the same reason.
  EXPECT_EQ((2.0f + 1.4142135f) + 1.1547005f, 4.56891441f);
  EXPECT_EQ((1.4142135f + 1.1547005f) + 2.0f, 4.56891394f);
}

// The drop of 3 vertices is made up of two merged ones (4 and 5) and one unused (6). Verbose
// output lists the positions of the merged ones, (1, 0, 0) and (1, 1, 0), but not (7, 7, 7), which
// was no duplicate.
TEST(VertexCacheOrder, DuplicatesAndReports) {
  // Vertices 1 and 4 are equal in every stream, 5 equals 3, 6 is unused; the
  // second triangle uses 1 and 4 and so collapses.
  const std::vector<vec3_t> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 1, 0}, {7, 7, 7}};
  // After merging, these read {0, 1, 2}, {1, 1, 3} and {2, 1, 3}; the middle one has two equal
  // corners and goes, which leaves 2 triangles.
  const std::vector<triangle_t> triangles = {{0, 1, 2}, {1, 4, 3}, {2, 4, 5}};
  struct case_t {
    const char* name;
    std::vector<const char*> args;
    // An index into the geometry's materials. One material is registered below, so 0 finds
    // 'stone', while 9 is out of range and is reported with empty names.
    uint32_t material;
    std::vector<std::string> messages;
  } cases[] = {
      {"quiet", {"/m/t.wgm"}, 0,
       {"[wgm2zgo] /m/t.wgm: reduced number of vertices by 3 from 7 to 4 in piece 1 using material 'stone' with "
        "effect 'zolk.dif'",
        "[wgm2zgo] /m/t.wgm: reduced number of triangles from 3 to 2 in piece 1 using material 'stone' with effect "
        "'zolk.dif'"}},
      {"verbose lists each dropped position once", {"/m/t.wgm", "-verbose"}, 0,
       {"[wgm2zgo] /m/t.wgm: reduced number of vertices by 3 from 7 to 4 in piece 1 using material 'stone' with "
        "effect 'zolk.dif'",
        "[wgm2zgo] /m/t.wgm:    1.000000, 0.000000, 0.000000", "[wgm2zgo] /m/t.wgm:    1.000000, 1.000000, 0.000000",
        "[wgm2zgo] /m/t.wgm: reduced number of triangles from 3 to 2 in piece 1 using material 'stone' with effect "
        "'zolk.dif'"}},
      {"material outside the list", {"/m/t.wgm"}, 9,
       {"[wgm2zgo] /m/t.wgm: reduced number of vertices by 3 from 7 to 4 in piece 1 using material '' with effect ''",
        "[wgm2zgo] /m/t.wgm: reduced number of triangles from 3 to 2 in piece 1 using material '' with effect ''"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    command_line_t command_line(c.args);
    geometry_fixture_t f;
    f.material("stone", "zolk.dif");
    f.piece(0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});  // piece 0 changes nothing
    wyn_piece_t* piece = f.piece(c.material, positions, triangles);
    piece->index = 42;  // the reports name the list position
    // Equal normals on all 7 vertices keep the duplicates equal in the second stream too, so the
    // merge still happens while there is more than one stream to shrink.
    const std::vector<float> normal(3 * 7, 0.0f);
    f.add_stream(piece, f.stream("_NORMAL", wyn_value_float3, normal.data(), 7));
    message_capture_t capture;
    optimize_for_vertex_cache(*f.geometry);
    EXPECT_EQ(texts(capture), c.messages);
    EXPECT_EQ(piece->vertex_count, 4u);
    // The other streams must be compacted along with the positions; a stream left at 7 items would
    // no longer match the new vertex numbers.
    EXPECT_EQ(piece->streams.data()[1]->item_count(), 4u);
    EXPECT_EQ(test::triangles_of(*piece).size(), 2u);
  }
}

// The counterpart of the merge test: one differing stream is enough to keep two vertices with the
// same position. Merging 1 and 3 here would give one of the triangles a wrong texture coordinate.
TEST(VertexCacheOrder, StreamsOtherThanPositionsKeepVerticesApart) {
  geometry_fixture_t f;
  f.material("m", "zolk.dif");
  wyn_piece_t* piece = f.piece(0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {0, 2, 3}});
  const float uv[8] = {0, 0, 1, 0, 0, 1, 0.5f, 0};  // vertices 1 and 3 differ only here
  f.add_stream(piece, f.stream("_UV0", wyn_value_float2, uv, 4));
  optimize_for_vertex_cache(*f.geometry);
  EXPECT_EQ(piece->vertex_count, 4u);
  EXPECT_EQ(piece->triangle_count, 2u);
}

// Vertices 0 and 5 share a position and the triangles are in the strip order that would otherwise
// be rearranged, so a merge or a reordering would show in one of the two checks.
TEST(VertexCacheOrder, WholeModelSkinIsLeftAlone) {
  geometry_fixture_t f;
  f.material("m", "zolk.dif");
  const std::vector<triangle_t> triangles = {{4, 3, 5}, {2, 3, 4}, {2, 1, 3}, {0, 1, 2}};
  wyn_piece_t* piece = f.piece(0, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0, 0, 0}}, triangles);
  // The skin is left empty; its presence on the geometry is what turns the optimization off.
  f.geometry->skin = f.owners.adopt(new wgm_skin_t);
  optimize_for_vertex_cache(*f.geometry);
  EXPECT_EQ(test::triangles_of(*piece), triangles);
  EXPECT_EQ(piece->vertex_count, 6u);
}

// Both triangles score the same at the start, so the first listed wins and vertices 0, 1, 2 keep
// their numbers. Vertex 4 is in no triangle, and the item that lists nothing else disappears with
// it.
TEST(VertexCacheOrder, PieceSkins) {
  // Vertices 1 and 3 have equal bytes; whether they meet depends on the skin.
  const std::vector<vec3_t> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {5, 5, 5}};
  const std::vector<triangle_t> triangles = {{0, 1, 2}, {2, 3, 0}};
  struct case_t {
    const char* name;
    std::vector<skin_item_spec_t> items;
    uint32_t vertices_after;
    // The skin's vertex list in new numbers, item after item. In the first case old 0 and 2 stay 0
    // and 2, then come 1 and 3, giving {0, 2, 1, 3}. A vertex merged into another leaves no entry
    // of its own, so the second case ends after {0, 2, 1}.
    std::vector<uint32_t> vertex_indices_after;
    uint32_t items_after;
  } cases[] = {
      {"different weights stay apart",
       {{{{0, 1.0f}}, {0, 2}}, {{{1, 1.0f}}, {1}}, {{{1, 0.5f}, {2, 0.5f}}, {3}}, {{{3, 1.0f}}, {4}}},
       4,
       {0, 2, 1, 3},
       3},
      {"equal weights of two items meet",
       {{{{0, 1.0f}}, {0, 2}}, {{{1, 1.0f}}, {1}}, {{{1, 1.0f}}, {3}}, {{{3, 1.0f}}, {4}}},
       3,
       {0, 2, 1},
       2},
      {"one item listing both meets", {{{{0, 1.0f}}, {0, 2}}, {{{1, 1.0f}}, {1, 3}}, {{{3, 1.0f}}, {4}}}, 3, {0, 2, 1}, 2},
      // vertex_to_item is as long as the entries listed (3 here): vertices 3
      // and 4 have no item, vertex 1 has one, so 1 and 3 stay apart.
      {"vertices past the skin's list have no item", {{{{0, 1.0f}}, {0, 2}}, {{{1, 1.0f}}, {1}}}, 4, {0, 2, 1}, 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_fixture_t f;
    f.material("m", "zolk.dif");
    wyn_piece_t* piece = f.piece(0, positions, triangles);
    wgm_piece_skin_t* skin = f.piece_skin(c.items);
    optimize_for_vertex_cache(*f.geometry);
    EXPECT_EQ(piece->vertex_count, c.vertices_after);
    EXPECT_EQ(test::to_vector(skin->vertex_indices), c.vertex_indices_after);
    EXPECT_EQ(skin->items.size(), c.items_after);
    // The lookup from vertex to item is keyed by the old vertex numbers, so it must not survive
    // the renumbering.
    EXPECT_TRUE(skin->vertex_to_item.empty());
  }
}

// ---- the differential test ----

struct mesh_t {
  std::vector<vec3_t> positions;
  std::vector<vec3_t> normals;  // empty: no normal stream
  std::vector<triangle_t> triangles;
  std::vector<skin_item_spec_t> skin;  // empty: no piece skin
};

// Makes (w + 1) * (h + 1) shared vertices and 2 * w * h triangles; 40 by 40 gives 1681 and 3200.
// No position repeats, so this mesh tests ordering without merging.
mesh_t grid(uint32_t w, uint32_t h) {
  mesh_t m;
  for (uint32_t y = 0; y <= h; ++y) {
    for (uint32_t x = 0; x <= w; ++x) m.positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // A row holds w + 1 vertices. With w = 40, cell (0, 1) starts at a = 41 and yields {41, 42,
      // 82} and {42, 83, 82}.
      const uint32_t a = y * (w + 1) + x;
      m.triangles.push_back({a, a + 1, a + w + 1});
      m.triangles.push_back({a + 1, a + w + 2, a + w + 1});
    }
  }
  return m;
}

// A latitude-longitude sphere with a seam column and pole rows whose
// vertices repeat one another.
mesh_t sphere(uint32_t slices, uint32_t stacks) {
  mesh_t m;
  for (uint32_t i = 0; i <= stacks; ++i) {
    const float theta = 3.14159265f * static_cast<float>(i) / static_cast<float>(stacks);
    for (uint32_t j = 0; j <= slices; ++j) {
      // The modulo gives the seam column an angle of exactly 0, so its bytes equal those of column
      // 0. The sine and cosine of a full turn in single precision would differ slightly and
      // prevent the merge.
      const float phi = 6.2831853f * static_cast<float>(j % slices) / static_cast<float>(slices);
      // The radius is forced to 0 at the poles because sin of the rounded pi is not exactly 0.
      // Zero times a negative cosine or sine is -0.0, so pole vertices still come in a few byte
      // patterns and merge only within one pattern.
      const float r = i == 0 || i == stacks ? 0.0f : std::sin(theta);
      m.positions.push_back({r * std::cos(phi), i == 0 ? 1.0f : i == stacks ? -1.0f : std::cos(theta), r * std::sin(phi)});
    }
  }
  for (uint32_t i = 0; i < stacks; ++i) {
    for (uint32_t j = 0; j < slices; ++j) {
      const uint32_t a = i * (slices + 1) + j;
      const uint32_t b = a + slices + 1;
      m.triangles.push_back({a, b, a + 1});
      m.triangles.push_back({a + 1, b, b + 1});
    }
  }
  return m;
}

// Quads 3 units apart and 1 wide share nothing. Once both triangles of a quad are out, no cached
// vertex has a triangle left, so this mesh keeps forcing the search over the whole remaining list.
mesh_t shuffled_quads(uint32_t count, uint32_t seed) {
  mesh_t m;
  for (uint32_t q = 0; q < count; ++q) {
    const float x = static_cast<float>(q) * 3.0f;
    const uint32_t a = static_cast<uint32_t>(m.positions.size());
    m.positions.insert(m.positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}});
    m.triangles.push_back({a, a + 1, a + 2});
    m.triangles.push_back({a + 1, a + 3, a + 2});
  }
  std::mt19937 random(seed);
  // The order std::shuffle produces may differ between standard libraries even for a fixed seed.
  // That does no harm, because the expected result is computed from the same shuffled mesh.
  std::shuffle(m.triangles.begin(), m.triangles.end(), random);
  return m;
}

// Every triangle of a grid with its own three vertices (so corners repeat
// across triangles), normals that split some of them, and unused vertices.
mesh_t per_face_vertices(uint32_t w, uint32_t h) {
  const mesh_t source = grid(w, h);
  mesh_t m;
  for (size_t t = 0; t < source.triangles.size(); ++t) {
    const uint32_t a = static_cast<uint32_t>(m.positions.size());
    for (uint32_t c : source.triangles[t]) {
      m.positions.push_back(source.positions[c]);
      // Triangles 0, 5, 10 and so on face the other way, so their corners match neighbours in
      // position but not in normal and must stay separate from them.
      m.normals.push_back({0, 0, t % 5 == 0 ? -1.0f : 1.0f});
    }
    m.triangles.push_back({a, a + 1, a + 2});
    // Adds a vertex that no triangle uses after every seventh triangle, so unused vertices lie
    // between used ones and shift the numbers that follow.
    if (t % 7 == 0) {
      m.positions.push_back({-1, -1, static_cast<float>(t)});
      m.normals.push_back({0, 1, 0});
    }
  }
  return m;
}

// A per-face-vertex grid with a piece skin: one item per band of x, with
// weights that repeat every few bands, so that equal bytes meet only where
// the weights agree.
mesh_t skinned(uint32_t w, uint32_t h) {
  mesh_t m = per_face_vertices(w, h);
  // Without normals, only position and skin decide whether two vertices meet.
  m.normals.clear();
  const uint32_t bands = w + 1;
  m.skin.resize(bands);
  for (uint32_t b = 0; b < bands; ++b) m.skin[b].weights = {{b % 3, 1.0f}};
  // Vertices of the first half only, so later vertices have no item.
  for (uint32_t v = 0; v < m.positions.size() / 2; ++v) {
    // The unused vertices have x = -1, which must not be cast to an unsigned band number; they go
    // to band 0.
    const float x = m.positions[v][0];
    m.skin[x < 0 ? 0 : static_cast<uint32_t>(x) % bands].vertices.push_back(v);
  }
  // A band that received no vertex would make an item that lists nothing.
  std::erase_if(m.skin, [](const skin_item_spec_t& item) { return item.vertices.empty(); });
  return m;
}

// Beyond the triangles, this compares the vertex order, the dropped positions and the skin tables,
// so a shortcut that picks the right triangles but numbers vertices differently still fails.
TEST(VertexCacheOrder, SameResultsAsTheMethodStepByStep) {
  struct case_t {
    const char* name;
    mesh_t mesh;
  } cases[] = {
      {"grid 40x40", grid(40, 40)},
      {"sphere 64x32", sphere(64, 32)},
      {"500 shuffled disconnected quads", shuffled_quads(500, 7)},
      {"per-face vertices, duplicates and unused vertices", per_face_vertices(12, 9)},
      {"piece-skinned", skinned(10, 8)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_fixture_t f;
    f.material("m", "zolk.dif");
    wyn_piece_t* piece = f.piece(0, c.mesh.positions, c.mesh.triangles);
    if (!c.mesh.normals.empty()) {
      f.add_stream(piece, f.stream("_NORMAL", wyn_value_float3, c.mesh.normals.data(),
                                   static_cast<uint32_t>(c.mesh.normals.size())));
    }
    wgm_piece_skin_t* skin = c.mesh.skin.empty() ? nullptr : f.piece_skin(c.mesh.skin);
    // Takes the piece and skin as const and must come before the optimizer call, which changes
    // both in place and clears the item lookup that the reference reads.
    const test::reference::result_t expected = test::reference::order_piece(*piece, skin);

    array_dyn_t<float3_t> dropped;
    optimize_piece_vertex_cache(dropped, *piece, skin);
    EXPECT_EQ(test::triangles_of(*piece), expected.triangles);
    EXPECT_EQ(piece->triangle_count, expected.triangles.size());
    std::vector<vec3_t> positions;
    // vertex_order gives the source vertex of each new number, so looking it up in the untouched
    // mesh yields the positions the optimized piece should hold.
    for (uint32_t v : expected.vertex_order) positions.push_back(c.mesh.positions[v]);
    EXPECT_EQ(test::positions_of(*piece), positions);
    EXPECT_EQ(piece->vertex_count, expected.vertex_order.size());
    // Fatal on a mismatch, because the loop below uses the actual count to index the expected
    // list.
    ASSERT_EQ(dropped.size(), expected.dropped.size());
    for (size_t i = 0; i < dropped.size(); ++i) {
      EXPECT_EQ((vec3_t{dropped.data()[i].x, dropped.data()[i].y, dropped.data()[i].z}), expected.dropped[i]);
    }
    if (skin != nullptr) {
      EXPECT_EQ(test::to_vector(skin->vertex_indices), expected.skin.vertex_indices);
      ASSERT_EQ(skin->items.size(), expected.skin.items.size());
      for (size_t i = 0; i < expected.skin.items.size(); ++i) {
        EXPECT_EQ(skin->items.data()[i].first_weight, expected.skin.items[i].first_weight);
        EXPECT_EQ(skin->items.data()[i].first_vertex_index, expected.skin.items[i].first_vertex_index);
        EXPECT_EQ(skin->items.data()[i].vertex_index_count, expected.skin.items[i].vertex_index_count);
      }
      EXPECT_EQ(skin->weights.size(), expected.skin.weights.size());
    }
    // The meshes exercise what they are meant to.
    EXPECT_GT(expected.triangles.size(), 0u);
  }
}

}  // namespace
}  // namespace zarun
