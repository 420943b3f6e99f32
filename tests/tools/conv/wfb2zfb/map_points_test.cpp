/*
 * Runs finish_map_points over small hand-built point lists and compares what it leaves behind. One
 * table passes prefab nodes and checks the points appended after the file's own: one per node,
 * joined through a centre point once there are three nodes. The other passes a point with two
 * neighbours and checks the low byte of its visual flags, which depends on the angle between them.
 * The point list is built anew for each row.
 */
#include "map_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zarun {
namespace {

array_dyn_t<zfb_node_t> nodes_at(std::initializer_list<zfb_vec3_t> positions) {
  array_dyn_t<zfb_node_t> nodes;
  for (const zfb_vec3_t& p : positions) {
    zfb_node_t node;
    node.position = p;
    nodes.append(node);
  }
  return nodes;
}

// A map point as the file gives it: neighbours in use first, the rest unused.
zfb_map_point_t point(uint32_t visual, uint32_t nav, zfb_vec3_t position, std::initializer_list<uint32_t> neighbours) {
  zfb_map_point_t p;
  p.visual_flags = visual;
  p.nav_flags = nav;
  p.position = position;
  // Unused slots hold zfb_none, so neighbour 0 stays distinct from an empty slot.
  for (uint32_t& n : p.neighbours) n = zfb_none;
  for (uint32_t n : neighbours) p.neighbours[p.neighbour_count++] = n;
  return p;
}

// In the rows below unused neighbour slots are 0, not zfb_none as in point(), so only the count
// tells a real neighbour 0 from an empty slot: six zeros with count 1 name point 0.
struct expected_point_t {
  uint32_t visual, nav;
  zfb_vec3_t position;
  std::vector<uint32_t> neighbours;  // all six
  uint32_t count;
};

TEST(map_points, node_and_centre_points_join_the_file_points) {
  struct case_t {
    const char* what;
    std::vector<zfb_map_point_t> file_points;
    array_dyn_t<zfb_node_t> nodes;
    std::vector<expected_point_t> added;  // after the file's points
  };
  std::vector<case_t> cases;
  cases.push_back({"two nodes: each the other's neighbour, no centre",
                   {},
                   nodes_at({{1, 2, 3}, {4, 5, 6}}),
                   {{0xE00, 0x301, {1, 0, 3}, {1, 0, 0, 0, 0, 0}, 1}, {0xE00, 0x302, {4, 0, 6}, {0, 0, 0, 0, 0, 0}, 1}}});
  // The mean position is (3.33, 0, 3.33); two node points share X 0, so the centre moves to X 0
  // and keeps its Z. A node point carries 0x300 and its own bit, 1 << node; the centre carries
  // 0x200 and all three bits. Of its turn values 255, 0 and 183 the smallest non-zero one, 183 =
  // 0xB7, becomes the low byte.
  cases.push_back({"three nodes: the centre's X snaps to the node points sharing one",
                   {},
                   nodes_at({{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}),
                   {{0xE00, 0x301, {0, 0, 0}, {3, 0, 0, 0, 0, 0}, 1},
                    {0xE00, 0x302, {10, 0, 0}, {3, 0, 0, 0, 0, 0}, 1},
                    {0xE00, 0x304, {0, 0, 10}, {3, 0, 0, 0, 0, 0}, 1},
                    // Turns of 71.6 (255), 180 (0) and 108.4 degrees (183).
                    {0xEB7, 0x207, {0, 0, 3.3333333f}, {0, 1, 2, 0, 0, 0}, 3}}});
  // The file's point takes index 0, so the node points are 1 to 3 and the centre is 4. Bit 1 in
  // 0x102 picks node 1: its point gets 0x3C7F without the low byte, and the centre adds its own 34
  // = 0x22 to that.
  cases.push_back({"a point with 0x100 and a node's bit lends that node point its flags, and the centre takes them over",
                   {point(0x3C7F, 0x102, {50, 0, 50}, {})},
                   nodes_at({{0, 0, 0}, {10, 0, 0}, {20, 0, 10}}),
                   {{0xE00, 0x301, {0, 0, 0}, {4, 0, 0, 0, 0, 0}, 1},
                    {0x3C00, 0x302, {10, 0, 0}, {4, 0, 0, 0, 0, 0}, 1},
                    {0xE00, 0x304, {20, 0, 10}, {4, 0, 0, 0, 0, 0}, 1},
                    // Turns of 71.6 (255), 164.8 (34) and 123.7 degrees (136).
                    {0x3C22, 0x207, {10, 0, 3.3333333f}, {1, 2, 3, 0, 0, 0}, 3}}});
  cases.push_back({"a point with 0x200 in the file: nothing added",
                   {point(0, 0x200, {0, 0, 0}, {})},
                   nodes_at({{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}),
                   {}});
  cases.push_back({"one node: nothing added", {}, nodes_at({{0, 0, 0}}), {}});
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    array_dyn_t<zfb_map_point_t> points;
    for (const zfb_map_point_t& p : c.file_points) points.append(p);
    EXPECT_TRUE(finish_map_points(points, c.nodes));
    // Has to end the test on a mismatch, since the loop below indexes points by the expected
    // count.
    ASSERT_EQ(points.size(), c.file_points.size() + c.added.size());
    for (size_t i = 0; i < c.added.size(); ++i) {
      SCOPED_TRACE(i);
      const zfb_map_point_t& got = points[c.file_points.size() + i];
      const expected_point_t& want = c.added[i];
      EXPECT_EQ(got.visual_flags, want.visual);
      EXPECT_EQ(got.nav_flags, want.nav);
      EXPECT_FLOAT_EQ(got.position.x, want.position.x);
      EXPECT_EQ(got.position.y, want.position.y);
      EXPECT_FLOAT_EQ(got.position.z, want.position.z);
      EXPECT_EQ(std::vector<uint32_t>(got.neighbours, got.neighbours + 6), want.neighbours);
      EXPECT_EQ(got.neighbour_count, want.count);
    }
  }
}

// Map point 0 at the origin with neighbours 1 and 2 in the given directions;
// its visual flags after the turn values.
uint32_t turn_flags(uint32_t visual, uint32_t nav, zfb_vec3_t a, zfb_vec3_t b) {
  array_dyn_t<zfb_map_point_t> points;
  points.append(point(visual, nav, {0, 0, 0}, {1, 2}));
  points.append(point(0, 0, a, {0}));
  points.append(point(0, 0, b, {0}));
  const array_dyn_t<zfb_node_t> no_nodes;
  EXPECT_TRUE(finish_map_points(points, no_nodes));
  return points[0].visual_flags;
}

// The expected values fit 255 times the tangent of half the bend away from straight on, cut to a
// whole number and capped at 255. Neighbours 120 degrees apart bend by 60: 255 * tan 30 = 147 =
// 0x93. An earlier 0x40 is smaller and stays, 0xC8 is larger and gives way, and the 0 of a
// straight pass does not count as smaller.
TEST(map_points, the_low_byte_keeps_the_sharpest_non_zero_turn) {
  const float half = 0.8660254f;  // sin 60
  struct case_t {
    const char* what;
    uint32_t visual, nav;
    zfb_vec3_t a, b;
    uint32_t result;
  } cases[] = {
      {"straight on", 0xE00, 0, {0, 0, -5}, {0, 0, 7}, 0xE00},
      {"120 degrees apart", 0xE00, 0, {0, 0, -5}, {5 * half, 0, 2.5f}, 0xE93},
      {"60 degrees apart", 0xE00, 0, {0, 0, -5}, {5 * half, 0, -2.5f}, 0xEFF},
      {"a smaller earlier value stays", 0xE40, 0, {0, 0, -5}, {5 * half, 0, 2.5f}, 0xE40},
      {"a larger earlier value gives way", 0xEC8, 0, {0, 0, -5}, {5 * half, 0, 2.5f}, 0xE93},
      {"a straight pass leaves an earlier value", 0xE40, 0, {0, 0, -5}, {0, 0, 5}, 0xE40},
      {"0x100 keeps the file's low byte", 0xE07, 0x100, {0, 0, -5}, {5 * half, 0, -2.5f}, 0xE07},
      // A neighbour on the point itself has no direction: the pair gives no
      // value, and nothing lands in the high bits.
      {"a neighbour on the point", 0xE00, 0, {0, 0, 0}, {5, 0, 0}, 0xE00},
      {"a neighbour that is not a number", 0xE00, 0, {0, 0, -5}, {NAN, 0, 0}, 0xE00},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(turn_flags(c.visual, c.nav, c.a, c.b), c.result);
  }
}

}  // namespace
}  // namespace zarun
