/*
 * Builds small prefabs from nodes and linked curves, has generate_navigation_nodes turn them into
 * a graph, and compares that graph, the curve table and the messages with hand-worked results.
 * graph_of copies the output into plain vectors, so that a whole graph can be compared and printed
 * at once. Further tests call register_connection and pack_navigation_nodes directly, for the
 * rules on replacing a connection and for the narrowing to the packed form.
 */
#include "navigation_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curve_fixtures.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

using test::link_curves;
using test::straight_curve;

// A prefab node with input lanes.
zfb_node_t node_with_lanes(std::initializer_list<uint32_t> lanes) {
  zfb_node_t node;
  // All slots are cleared first, so that lane 0 stays distinct from an unused slot. The list must
  // not be longer than input_lanes.
  for (uint32_t& lane : node.input_lanes) lane = zfb_none;
  uint32_t k = 0;
  for (uint32_t lane : lanes) node.input_lanes[k++] = lane;
  return node;
}

array_dyn_t<zfb_node_t> nodes_of(std::initializer_list<zfb_node_t> list) {
  array_dyn_t<zfb_node_t> nodes;
  for (const zfb_node_t& n : list) nodes.append(n);
  return nodes;
}

// `count` straight curves of length 10 along -Z, one after the other, with
// their masks.
array_dyn_t<zfb_curve_t> chain_of(uint32_t count, uint32_t mask) {
  array_dyn_t<zfb_curve_t> curves;
  for (uint32_t i = 0; i < count; ++i) {
    zfb_curve_t c = straight_curve({0, 0, -10.0f * i}, {0, 0, -10.0f * (i + 1)});
    // Every curve gets the mask, not just the last one, so a caller that cuts the chain up has to
    // set the masks again where they should differ.
    c.leads_to_nodes = mask;
    curves.append(c);
  }
  // Linking waits until all curves are in the list, as each link names two of them. Writing i + 1
  // < count rather than i < count - 1 keeps a count of 0 from wrapping round.
  for (uint32_t i = 0; i + 1 < count; ++i) link_curves(curves, i, i + 1);
  return curves;
}

struct connection_t {
  uint32_t target;
  float length;
  std::vector<uint32_t> curves;
  bool operator==(const connection_t&) const = default;
};

// The index counts prefab nodes or curves, depending on at_curve_end. Connection targets are
// different: they are positions in the graph's own list, where the prefab nodes come first and the
// curve ends follow.
struct nav_node_t {
  bool at_curve_end;
  uint32_t index;
  std::vector<connection_t> connections;
  bool operator==(const nav_node_t&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a graph that differs, so
// it has to stay in the namespace of nav_node_t.
void PrintTo(const nav_node_t& n, std::ostream* os) {
  *os << "{" << (n.at_curve_end ? "curve " : "node ") << n.index << ":";
  for (const connection_t& c : n.connections) {
    *os << " ->" << c.target << " " << c.length << " [";
    for (uint32_t k : c.curves) *os << k << " ";
    *os << "]";
  }
  *os << "}";
}

struct graph_t {
  bool ok = false;
  std::vector<nav_node_t> nodes;
  std::vector<uint32_t> curve_nav_nodes;
  std::vector<std::string> messages;
};

graph_t graph_of(const array_t<zfb_node_t>& nodes, const array_t<zfb_curve_t>& curves) {
  // Has to exist before the generator runs, so that its messages end up in the result.
  test::message_capture_t capture;
  array_dyn_t<prefab_navigational_node_t> nav;
  array_dyn_t<uint32_t> table;
  graph_t g;
  g.ok = generate_navigation_nodes(nav, table, nodes, curves);
  for (const prefab_navigational_node_t& n : nav) {
    nav_node_t out{n.at_curve_end, n.index, {}};
    // Copies the used connections and curves only; what unused slots hold plays no part in a
    // comparison.
    for (uint32_t j = 0; j < n.connection_count; ++j) {
      const prefab_node_connection_t& c = n.connections[j];
      out.connections.push_back({c.target, c.length, std::vector<uint32_t>(c.curves, c.curves + c.curve_count)});
    }
    g.nodes.push_back(out);
  }
  g.curve_nav_nodes.assign(table.begin(), table.end());
  for (const auto& m : capture.messages) g.messages.push_back(m.text);
  return g;
}

constexpr uint32_t none = zfb_none;

TEST(navigation_graph, walks_the_lanes_depth_first_and_numbers_the_curve_ends_in_that_order) {
  struct case_t {
    const char* what;
    array_dyn_t<zfb_node_t> nodes;
    array_dyn_t<zfb_curve_t> curves;
    std::vector<nav_node_t> graph;
    // For each curve the navigation node that its stretch leads to, or none. In the chain of ten,
    // curves 0 to 7 fill one connection of length 80 to the curve end at position 2, and 8 and 9
    // go on to node 1, which gives eight 2s and two 1s.
    std::vector<uint32_t> curve_nav_nodes;
  };
  std::vector<case_t> cases;
  {
    // Node 0's lane enters curve 3, which splits into 4 (to node 1) and 5
    // (to node 2); curves 0 to 2 lead nowhere.
    array_dyn_t<zfb_curve_t> curves = chain_of(6, 0);
    // Takes the chain's links out again. Slot 0 is enough, as a chain gives a curve at most one
    // next and one previous curve.
    for (zfb_curve_t& c : curves) c.next_count = c.previous_count = 0, c.next[0] = c.previous[0] = none;
    link_curves(curves, 3, 4);
    link_curves(curves, 3, 5);
    curves[3].leads_to_nodes = 6;
    curves[4].leads_to_nodes = 2;
    curves[5].leads_to_nodes = 4;
    cases.push_back({"a split",
                     nodes_of({node_with_lanes({3}), node_with_lanes({}), node_with_lanes({})}),
                     std::move(curves),
                     {{false, 0, {{3, 10, {3}}}},
                      {false, 1, {}},
                      {false, 2, {}},
                      {true, 3, {{2, 10, {5}}, {1, 10, {4}}}}},
                     {none, none, none, 3, 1, 2}});
  }
  // Ten curves from node 0 to node 1: a connection holds at most 8.
  cases.push_back({"a chain of ten",
                   nodes_of({node_with_lanes({0}), node_with_lanes({})}),
                   chain_of(10, 2),
                   {{false, 0, {{2, 80, {0, 1, 2, 3, 4, 5, 6, 7}}}}, {false, 1, {}}, {true, 7, {{1, 20, {8, 9}}}}},
                   {2, 2, 2, 2, 2, 2, 2, 2, 1, 1}});
  {
    // A diamond: curve 0 splits into 1 and 2, which both run into 3 towards
    // node 1. Curve 3 stands on both paths; neither path has a loop.
    array_dyn_t<zfb_curve_t> curves = chain_of(4, 2);
    for (zfb_curve_t& c : curves) {
      c.next_count = c.previous_count = 0;
      for (uint32_t k = 0; k < 4; ++k) c.next[k] = c.previous[k] = none;
    }
    link_curves(curves, 0, 1);
    link_curves(curves, 0, 2);
    link_curves(curves, 1, 3);
    link_curves(curves, 2, 3);
    // Makes the two ways from the split differ: 10 + 10 = 20 through curve 1 against 11 + 10 = 21
    // through curve 2. The connection keeps curves 1 and 3, yet curve 2 still gets node 1 in the
    // table.
    curves[2].length = 11;
    cases.push_back({"a diamond",
                     nodes_of({node_with_lanes({0}), node_with_lanes({})}),
                     std::move(curves),
                     {{false, 0, {{2, 10, {0}}}}, {false, 1, {}}, {true, 0, {{1, 20, {1, 3}}}}},
                     {2, 1, 1, 1}});
  }
  {
    // A loop 0 -> 1 -> 0 ends the walk without a message; so does a curve
    // whose mask has bits above 7 only.
    array_dyn_t<zfb_curve_t> curves = chain_of(2, 1);
    // With this link neither curve is a final one, so the walk from lane 0 reaches no node and
    // makes no connection.
    link_curves(curves, 1, 0);
    zfb_curve_t high = straight_curve({5, 0, 0}, {5, 0, -10});
    high.leads_to_nodes = 0x100;
    curves.append(high);
    cases.push_back({"a loop and a mask above bit 7",
                     nodes_of({node_with_lanes({0, 2})}),
                     std::move(curves),
                     {{false, 0, {}}},
                     {none, none, none}});
  }
  {
    // A final curve whose mask names only bit 6 or 7 leads to node 0; a curve
    // as long as its chord counts the chord.
    array_dyn_t<zfb_curve_t> curves = chain_of(2, 0x40);
    // Cuts the chain into two final curves, each entered by its own lane of node 1.
    curves[0].next_count = 0;
    curves[0].next[0] = none;
    curves[1].previous_count = 0;
    curves[1].previous[0] = none;
    curves[1].leads_to_nodes = 0x80;
    // The chord is 10, so the curve counts 10 and only ties with curve 0, whose connection stays.
    // Counted as 4 it would be the shorter one and replace it.
    curves[1].length = 4;
    cases.push_back({"bits 6 and 7",
                     nodes_of({node_with_lanes({}), node_with_lanes({0, 1})}),
                     std::move(curves),
                     {{false, 0, {}}, {false, 1, {{0, 10, {0}}}}},
                     {0, 0}});
  }
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const graph_t g = graph_of(c.nodes, c.curves);
    EXPECT_TRUE(g.ok);
    EXPECT_TRUE(g.messages.empty());
    EXPECT_EQ(g.nodes, c.graph);
    EXPECT_EQ(g.curve_nav_nodes, c.curve_nav_nodes);
  }
}

// The two curve lists differ in content and size, so the stored list shows which offer won. An
// offer that loses still returns true: false means there was no room. With all 8 slots taken,
// known target 3 can still get a shorter connection, while a ninth target is refused.
TEST(navigation_graph, a_connection_to_a_known_target_is_replaced_only_by_a_strictly_shorter_one) {
  const uint32_t first[] = {1}, second[] = {2, 3};
  struct case_t {
    float existing, offered;
    float length;
    std::vector<uint32_t> curves;
  } cases[] = {
      {10, 9, 9, {2, 3}},
      {10, 10, 10, {1}},
      {10, 11, 10, {1}},
  };
  for (const case_t& c : cases) {
    prefab_navigational_node_t node;
    ASSERT_TRUE(node.register_connection(7, c.existing, first, 1));
    EXPECT_TRUE(node.register_connection(7, c.offered, second, 2));
    ASSERT_EQ(node.connection_count, 1u);
    EXPECT_EQ(node.connections[0].length, c.length);
    EXPECT_EQ(std::vector<uint32_t>(node.connections[0].curves, node.connections[0].curves + node.connections[0].curve_count),
              c.curves);
  }
  prefab_navigational_node_t node;
  for (uint32_t target = 0; target < 8; ++target) EXPECT_TRUE(node.register_connection(target, 1, first, 1));
  EXPECT_TRUE(node.register_connection(3, 0.5f, first, 1));
  EXPECT_FALSE(node.register_connection(8, 1, first, 1));
  EXPECT_EQ(node.connection_count, 8u);
}

TEST(navigation_graph, refuses_what_has_no_graph) {
  struct case_t {
    const char* what;
    array_dyn_t<zfb_node_t> nodes;
    array_dyn_t<zfb_curve_t> curves;
    std::vector<std::string> messages;
  };
  std::vector<case_t> cases;
  cases.push_back({"a lane naming a curve when there are none",
                   nodes_of({node_with_lanes({0})}),
                   {},
                   {"Encountered invalid index of nav curve 0 >= 0"}});
  {
    array_dyn_t<zfb_curve_t> curves = chain_of(2, 1);
    // Written by hand, as there is no curve 5 to link to.
    curves[1].next[0] = 5;
    curves[1].next_count = 1;
    cases.push_back({"a next curve past the list",
                     nodes_of({node_with_lanes({0})}),
                     std::move(curves),
                     {"Encountered invalid index of nav curve 5 >= 2"}});
  }
  // Mask 3 has bits 0 and 1 set, and the single curve has no next curve to settle which node is
  // meant.
  cases.push_back({"a final curve naming two nodes",
                   nodes_of({node_with_lanes({0}), node_with_lanes({})}),
                   chain_of(1, 3),
                   {"A final curve 0 leads to more than one node"}});
  // Mask 0x20 is bit 5, and unlike bits 6 and 7, which lead to node 0, it is taken as a node
  // index.
  cases.push_back({"a final curve naming a node the prefab lacks",
                   nodes_of({node_with_lanes({0}), node_with_lanes({})}),
                   chain_of(1, 0x20),
                   {"[prefab] A final curve 0 leads to node 5, but the prefab has 2 nodes"}});
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const graph_t g = graph_of(c.nodes, c.curves);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.messages, c.messages);
  }
}

// k split/join diamonds in a row: every path through the first i diamonds
// reaches the split of diamond i, so the graph has 2^k - 1 curve ends.
array_dyn_t<zfb_curve_t> diamonds(uint32_t k) {
  // Diamond i takes curves 3i (the split), 3i + 1 and 3i + 2 (the arms); its join is curve 3(i +
  // 1), the split of the next diamond. The arms lie one behind the other in space and are parallel
  // through their links only.
  array_dyn_t<zfb_curve_t> curves;
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t j = 0; j < 3; ++j) {
      zfb_curve_t c = straight_curve({0, 0, -1.0f * (3 * i + j)}, {0, 0, -1.0f * (3 * i + j + 1)});
      c.leads_to_nodes = 2;
      curves.append(c);
    }
  }
  // Curve 3k, the join of the last diamond. It has to be in the list before the links are made,
  // since split + 3 names it.
  zfb_curve_t last = straight_curve({0, 0, -3.0f * k}, {0, 0, -3.0f * k - 1});
  last.leads_to_nodes = 2;
  curves.append(last);
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t split = 3 * i;
    link_curves(curves, split, split + 1);
    link_curves(curves, split, split + 2);
    link_curves(curves, split + 1, split + 3);
    link_curves(curves, split + 2, split + 3);
  }
  return curves;
}

// With 15 diamonds the splits give 1 + 2 + 4 + ... + 16384 = 32767 curve ends, which fit together
// with the two prefab nodes. With 16 there would be 65535 + 2 entries; the generator fails once
// the list holds 0xFFFF, so the highest index in use is 0xFFFE and 0xFFFF stays free to mark an
// unused slot.
TEST(navigation_graph, the_navigation_node_indices_end_below_0xffff) {
  const array_dyn_t<zfb_node_t> nodes = nodes_of({node_with_lanes({0}), node_with_lanes({})});
  const graph_t fits = graph_of(nodes, diamonds(15));
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.nodes.size(), 2u + 32767u);
  const graph_t too_many = graph_of(nodes, diamonds(16));
  EXPECT_FALSE(too_many.ok);
  EXPECT_EQ(too_many.messages, std::vector<std::string>{"Out of navigation_nodes entries, too many nodes"});
  EXPECT_EQ(too_many.nodes.size(), 0xFFFFu);
}

TEST(navigation_graph, packs_kinds_indices_and_unused_slots) {
  array_dyn_t<prefab_navigational_node_t> nav;
  prefab_navigational_node_t a;
  a.index = 2;
  const uint32_t curves[] = {0x12345, 7};
  // Values above 16 bits show that packing keeps the low 16 bits: target 0x10003 becomes 3, curve
  // 0x12345 becomes 0x2345, and index 0x10009 below becomes 9.
  ASSERT_TRUE(a.register_connection(0x10003, 2.5f, curves, 2));
  nav.append(a);
  prefab_navigational_node_t b;
  b.at_curve_end = true;
  b.index = 0x10009;
  nav.append(b);
  array_dyn_t<zfb_nav_node_t> packed;
  // The output gets its two entries, one for each navigation node, before the call.
  packed.append_default(2);
  EXPECT_TRUE(pack_navigation_nodes(packed, nav));
  EXPECT_EQ(packed[0].kind, 0);
  EXPECT_EQ(packed[0].index, 2);
  EXPECT_EQ(packed[0].connection_count, 1);
  EXPECT_EQ(packed[0].connections[0].target, 3);
  EXPECT_EQ(packed[0].connections[0].length, 2.5f);
  EXPECT_EQ(packed[0].connections[0].curve_count, 2);
  EXPECT_EQ(packed[0].connections[0].curves[0], 0x2345);
  EXPECT_EQ(packed[0].connections[0].curves[1], 7);
  EXPECT_EQ(packed[0].connections[0].curves[2], 0xFFFF);
  EXPECT_EQ(packed[1].kind, 1);
  EXPECT_EQ(packed[1].index, 9);
  EXPECT_EQ(packed[1].connection_count, 0);
}

}  // namespace
}  // namespace zarun
