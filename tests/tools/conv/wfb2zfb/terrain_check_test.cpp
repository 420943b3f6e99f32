/*
 * Runs check_terrain_points on small hand-built node lists and compares its verdict and its
 * messages with those a table expects. Each row is turned into wfb_node_t objects, the checker
 * gets pointers to them, and a message capture catches what it reports. The rows settle which
 * pairs of points are compared and what happens to a variant that reaches past its node's points.
 */
#include "terrain_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wfb_file.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

struct terrain_node_t {
  std::vector<vec_t<float, 3>> points;
  std::vector<wfb_terrain_variant_t> variants;
};

// A node without variants has its points compared with each other; one with variants has them
// compared inside each variant's range, given as first point and count. With {0, 1} and {1, 2}
// over three points, points 1 and 2 share the second range and their coinciding is reported; with
// {0, 1} and {1, 1} over two equal points no range holds both.
TEST(terrain_check, compares_points_within_a_node_or_within_a_variant) {
  const std::string overlap = "/p/t.wfb: detected overlapping terrain points";
  struct case_t {
    const char* what;
    std::vector<terrain_node_t> nodes;
    std::vector<std::string> messages;  // none: the check passes
  } cases[] = {
      {"0.005 apart", {{{{0, 0, 0}, {0.005f, 0, 0}}, {}}}, {overlap}},
      {"0.01 apart", {{{{0, 0, 0}, {0.01f, 0, 0}}, {}}}, {}},
      {"a close pair after distant ones", {{{{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, {5.001f, 0, 0}}, {}}}, {overlap}},
      {"a coordinate that is not a number", {{{{0, 0, 0}, {NAN, 5, 0}}, {}}}, {overlap}},
      {"coinciding points of different variants", {{{{1, 1, 1}, {1, 1, 1}}, {{0, 1}, {1, 1}}}}, {}},
      {"coinciding points outside every variant", {{{{1, 1, 1}, {1, 1, 1}, {3, 0, 0}}, {{2, 1}}}}, {}},
      {"coinciding points within one variant", {{{{3, 0, 0}, {1, 1, 1}, {1, 1, 1}}, {{0, 1}, {1, 2}}}}, {overlap}},
      {"a variant of count 0", {{{{1, 1, 1}, {1, 1, 1}}, {{0, 0}}}}, {}},
      {"coinciding points of different nodes", {{{{1, 1, 1}}, {}}, {{{1, 1, 1}}, {}}}, {}},
      {"a node without points", {{{}, {}}, {{{0, 0, 0}, {0, 0, 0.001f}}, {}}}, {overlap}},
      {"a variant reaching past the points",
       {{{{0, 0, 0}}, {}}, {{{0, 0, 0}, {1, 0, 0}}, {{1, 2}}}},
       {"[prefab] /p/t.wfb: terrain variant 0 of node 1 takes the points 1 to 2, but the node has 2"}},
      {"a variant whose end passes 2^32",
       {{{{0, 0, 0}, {1, 0, 0}}, {{1, 0xFFFFFFFFu}}}},
       {"[prefab] /p/t.wfb: terrain variant 0 of node 0 takes the points 1 to 4294967295, but the node has 2"}},
  };
  // In the last row the range ends at 1 + 4294967295 = 2^32, which 32-bit arithmetic would wrap to
  // 0, seemingly within the node's 2 points.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The list handed to the checker holds plain pointers, so this vector keeps the nodes alive
    // until the row is done.
    std::vector<std::unique_ptr<wfb_node_t>> owned;
    array_dyn_t<wfb_node_t*> nodes;
    for (const terrain_node_t& node : c.nodes) {
      owned.push_back(std::make_unique<wfb_node_t>());
      for (const vec_t<float, 3>& p : node.points) {
        owned.back()->terrain_positions.append(p);
        owned.back()->terrain_normals.append({0, 1, 0});
      }
      for (const wfb_terrain_variant_t& v : node.variants) owned.back()->terrain_variants.append(v);
      nodes.append(owned.back().get());
    }
    test::message_capture_t capture;
    EXPECT_EQ(check_terrain_points(nodes, "/p/t.wfb"), c.messages.empty());
    std::vector<std::string> messages;
    for (const auto& m : capture.messages) messages.push_back(m.text);
    EXPECT_EQ(messages, c.messages);
  }
}

}  // namespace
}  // namespace zarun
