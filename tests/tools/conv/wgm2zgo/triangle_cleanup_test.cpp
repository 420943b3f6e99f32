// Removal of zero-area triangles: which triangles count as degenerate, which
// pieces are left alone, and what a piece that cannot be checked reports.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "support/message_capture.h"
#include "triangle_cleanup.h"

namespace zarun {
namespace {

using test::geometry_fixture_t;
using test::message_capture_t;
using test::triangle_t;
using test::vec3_t;

// Checks the degeneracy test on three bare points, then the pass that applies it to every piece of
// a geometry. The pass is judged by the triangles left in the stream, the piece's own triangle
// count and the exact messages, which carry the fixture's file name and the piece's index. The
// message capture is set up just before each run, after the geometry is built.
TEST(TriangleCleanup, DegenerateTriangles) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_t {
    const char* name;
    vec3_t a, b, c;
    // A NaN corner has to count as degenerate. Comparisons with NaN are false, so a test of the
    // form "area <= limit" would keep such a triangle. The thin case has an area of 0.0005, so any
    // tolerance must stay below that.
    bool degenerate;
  } cases[] = {
      {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true},
      {"thin but with area", {0, 0, 0}, {1, 0, 0}, {0, 1e-3f, 0}, false},
      {"two equal corners", {0, 0, 0}, {1, 2, 3}, {1, 2, 3}, true},
      {"one point", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, true},
      {"right triangle", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {"NaN corner", {0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(triangle_is_degenerate(c.a.data(), c.b.data(), c.c.data()), c.degenerate);
  }
}

TEST(TriangleCleanup, PiecesAndMessages) {
  // Triangle 1 is collinear, triangles 0 and 2 are good.
  const std::vector<vec3_t> positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
  const std::vector<triangle_t> triangles = {{0, 1, 3}, {0, 1, 2}, {1, 2, 3}};
  struct case_t {
    const char* name;
    const char* effect;
    // Index 5 finds no material, so the piece gets no exemption although the only material in the
    // list is a foliage one.
    uint32_t material;                // index into a one-material list
    bool float2_positions;            // the position stream has the wrong type
    // Survivors keep their order and their corner numbers, since the vertices themselves are not
    // removed: {1, 2, 3} moves up one place unchanged.
    std::vector<triangle_t> kept;
    std::vector<std::string> messages;
  } cases[] = {
      {"plain effect", "zolk.dif", 0, false, {{0, 1, 3}, {1, 2, 3}},
       {"[wgm2zgo] /m/t.wgm: removed 1 degenerated triangles from piece 7"}},
      {"foliage keeps its cards", "zolk.leaves.oak", 0, false, triangles, {}},
      {"billboard keeps its cards", "zolk.dif.billb.tree", 0, false, triangles, {}},
      {"prefix needs its dot", "zolk.leaves", 0, false, {{0, 1, 3}, {1, 2, 3}},
       {"[wgm2zgo] /m/t.wgm: removed 1 degenerated triangles from piece 7"}},
      {"material outside the list has no effect", "zolk.leaves.oak", 5, false, {{0, 1, 3}, {1, 2, 3}},
       {"[wgm2zgo] /m/t.wgm: removed 1 degenerated triangles from piece 7"}},
      {"positions of another type", "zolk.dif", 0, true, triangles,
       {"[wgm2zgo] /m/t.wgm: discard_degenerated_triangles could not find a float3 _POSITION stream in piece 7"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_fixture_t f;
    f.material("m", c.effect);
    // The index 7 differs from the piece's list position 0, so the messages show which of the two
    // is reported.
    wyn_piece_t* piece = f.piece(c.material, positions, triangles, 7);
    if (c.float2_positions) {
      const float uv[8] = {};
      // Takes the place of the float3 stream as stream 0, with the same tag and 4 elements for the
      // 4 vertices, so only the type differs.
      piece->streams.data()[0] = f.stream("_POSITION", wyn_value_float2, uv, 4);
    }
    message_capture_t capture;
    discard_degenerated_triangles(*f.geometry);
    EXPECT_EQ(test::triangles_of(*piece), c.kept);
    // The count is stored apart from the stream, and both must shrink together.
    EXPECT_EQ(piece->triangle_count, c.kept.size());
    std::vector<std::string> messages;
    for (const auto& m : capture.messages) messages.push_back(m.text);
    // For the exempt effects the list is empty: the collinear triangle stays and nothing is
    // reported.
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(TriangleCleanup, PieceWithoutTriangleStreamIsSkipped) {
  geometry_fixture_t f;
  f.material("m", "zolk.dif");
  wyn_piece_t* bad = f.piece(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}, 3);
  // The count still says 1, so the pass has to look at the stream pointer before using it.
  bad->triangles = nullptr;
  // Comes after the piece without a stream, so its removal message proves that the pass goes on to
  // later pieces.
  wyn_piece_t* good = f.piece(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}, 4);
  message_capture_t capture;
  discard_degenerated_triangles(*f.geometry);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text,
            "[wgm2zgo] /m/t.wgm: discard_degenerated_triangles could not find a triangle stream in piece 3");
  EXPECT_EQ(capture.messages[1].text, "[wgm2zgo] /m/t.wgm: removed 1 degenerated triangles from piece 4");
  EXPECT_EQ(good->triangle_count, 0u);
  // Losing its last triangle leaves the piece with an empty stream, not a null one.
  EXPECT_EQ(good->triangles->item_count(), 0u);
}

}  // namespace
}  // namespace zarun
