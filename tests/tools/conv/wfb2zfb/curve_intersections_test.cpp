/*
 * Feeds small, hand-built sets of linked curves to the intersection search and to the walks and
 * checks it builds on, and compares the results with values worked out from the geometry. Most
 * tests pass through make_curves and intersections_of, then compare curve indexes and cluster
 * words; the first record of a cluster holds its kind and record count, the others hold 0. The
 * tests near the end compare the search bit for bit with a plain second implementation in
 * namespace reference, on generated prefabs. That implementation has no step limits, so its input
 * must be free of curve cycles.
 */
#include "curve_intersections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "curve_fixtures.h"
#include "curve_geometry.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

using test::link_curves;
using test::straight_curve;
using test::walked_after;

struct link_t {
  uint32_t from, to;
};

// Links are applied after all curves are in the list, so a link may name a later curve or close a
// cycle. Their order matters: the walks go on along the first next or previous curve, and places
// list their curves in link order.
array_dyn_t<zfb_curve_t> make_curves(std::initializer_list<zfb_curve_t> curves, std::initializer_list<link_t> links = {}) {
  array_dyn_t<zfb_curve_t> list;
  for (const zfb_curve_t& curve : curves) list.append(curve);
  for (const link_t& link : links) link_curves(list, link.from, link.to);
  return list;
}

// A refused search is reported here without ending the test, so callers check the record count
// before they index into the result.
std::vector<zfb_intersection_t> intersections_of(const array_t<zfb_curve_t>& curves) {
  array_dyn_t<zfb_intersection_t> out;
  EXPECT_TRUE(compute_curve_intersections(out, curves));
  return std::vector<zfb_intersection_t>(out.begin(), out.end());
}

std::vector<uint32_t> curves_of(const std::vector<zfb_intersection_t>& records) {
  std::vector<uint32_t> curves;
  for (const zfb_intersection_t& r : records) curves.push_back(r.curve);
  return curves;
}

// Shows the cluster borders as well as the kinds: {split | (2 << 4), 0, split | (2 << 4), 0} is
// two clusters of two records, while {split | (3 << 4), 0, 0} is one of three.
std::vector<uint32_t> cluster_words(const std::vector<zfb_intersection_t>& records) {
  std::vector<uint32_t> words;
  for (const zfb_intersection_t& r : records) words.push_back(r.cluster);
  return words;
}

// The cluster words of the crossing clusters, skipping split and join
// clusters by the counts in their first words.
std::vector<uint32_t> crossing_words(const std::vector<zfb_intersection_t>& records) {
  std::vector<uint32_t> words;
  for (size_t k = 0; k < records.size();) {
    // The count occupies bits 4 to 15 and the kind flags lie above it, so intersection_split | (3
    // << 4) gives 3 here.
    const uint32_t count = (records[k].cluster >> 4) & 0xFFF;
    EXPECT_GT(count, 0u);
    // A count of 0 would leave k where it is and repeat the loop for ever; the expectation above
    // has already recorded the failure.
    if (count == 0) break;
    const bool crossing = (records[k].cluster & (intersection_split | intersection_join)) == 0;
    // The second bound keeps a count that is too large from reading past the records.
    for (size_t i = k; i < k + count && i < records.size(); ++i) {
      if (crossing) words.push_back(records[i].cluster);
    }
    k += count;
  }
  return words;
}

// The 45-degree crossing: curve 0 along +X through the origin, curve 1 along
// (1, 0, -1) through it, both 9 from their starts to the origin.
array_dyn_t<zfb_curve_t> crossing_at_45_degrees() {
  // 6.3639612 is 9 / sqrt(2) and 7.7781744 is 11 / sqrt(2), so both curves run from 9 before the
  // origin to 11 beyond it. The rotations turn -Z by 90 and by 45 degrees towards +X, which makes
  // the handles lie along the curves and keeps them straight.
  zfb_curve_t a, b;
  a.start = {-9, 0, 0};
  a.end = {11, 0, 0};
  a.start_rotation = a.end_rotation = {0.70710677f, 0, -0.70710677f, 0};
  a.length = 20;
  b.start = {-6.3639612f, 0, 6.3639612f};
  b.end = {7.7781744f, 0, -7.7781744f};
  b.start_rotation = b.end_rotation = {0.9238795f, 0, -0.38268343f, 0};
  b.length = 20;
  return make_curves({a, b});
}

// The flag depends on the dot product of the tangents at the crossing: cos 45 = 0.707 lies above
// the limit of about 0.5, so curves up to about 60 degrees apart get it.
TEST(ComputeCurveIntersections, CrossingAt45DegreesIsNearParallel) {
  const array_dyn_t<zfb_curve_t> curves = crossing_at_45_degrees();
  zfb_vec3_t point;
  ASSERT_TRUE(intersect_curve_pair(point, curves[0], curves[1]));
  EXPECT_NEAR(point.x, 0.0f, 1e-5f);
  EXPECT_NEAR(point.y, 0.0f, 1e-5f);
  EXPECT_NEAR(point.z, 0.0f, 1e-5f);

  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  ASSERT_EQ(records.size(), 2u);
  // The points part by more than 4 after 53 steps of 0.1 either way
  // (2 s sin 22.5 > 4 from s = 5.23 on).
  const uint32_t extent_bits = 0x40A99994u;
  // Adding 0.1 in single precision 53 times ends slightly below 5.3f, whose bits are 0x40A9999A.
  // Pinning the sum here tells a changed helper from a changed search.
  ASSERT_EQ(std::bit_cast<uint32_t>(walked_after(53)), extent_bits);
  const uint32_t expected_words[2] = {intersection_near_parallel | (2 << 4), 0};
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(records[k].curve, k);
    EXPECT_NEAR(records[k].distance, 9.0f, 1e-5f);
    EXPECT_EQ(std::bit_cast<uint32_t>(records[k].extent), extent_bits);
    EXPECT_EQ(records[k].cluster, expected_words[k]);
  }
}

// Only the curves that leave the split get records; curve 0, which leads into it, gets none.
TEST(ComputeCurveIntersections, SplitRecordsStartAtTheStartOfEachCurve) {
  // Curve 0 runs along -Z into the origin, where curves 1 (on along -Z) and
  // 2 (off along (0.6, 0, -0.8)) leave it.
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({0, 0, 10}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, -10}),
       straight_curve({0, 0, 0}, {6, 0, -8})},
      {{0, 1}, {0, 2}});
  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  ASSERT_EQ(records.size(), 2u);
  // The search halves towards t = 0 all 30 times: t = 2^-31 exactly. The
  // branches part by more than 4 once 0.4 s^2 > 16: after 64 steps.
  const float extent = walked_after(64);
  // The distance is the parameter times the curve's length. Both 2^-31 and its product with 10 are
  // exact in single precision, so the comparison below needs no tolerance.
  const zfb_intersection_t expected[2] = {
      {1, 0x1p-31f * 10.0f, extent, intersection_split | (2 << 4)},
      {2, 0x1p-31f * 10.0f, extent, 0},
  };
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(records[k].curve, expected[k].curve);
    EXPECT_EQ(records[k].distance, expected[k].distance);
    EXPECT_EQ(records[k].extent, expected[k].extent);
    EXPECT_EQ(records[k].cluster, expected[k].cluster);
  }
}

// A join mirrors a split: the records belong to the curves that run in, their distances lie at the
// far ends (10 of 10), and the extent is walked backward.
TEST(ComputeCurveIntersections, JoinRecordsCarryTheJoinKind) {
  // Curves 0 (from +Z) and 1 (from (-6, 0, 8)) both run into curve 2 at the
  // origin.
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({0, 0, 10}, {0, 0, 0}), straight_curve({-6, 0, 8}, {0, 0, 0}),
       straight_curve({0, 0, 0}, {0, 0, -10})},
      {{0, 2}, {1, 2}});
  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  EXPECT_EQ(curves_of(records), std::vector<uint32_t>({0, 1}));
  EXPECT_EQ(cluster_words(records), std::vector<uint32_t>({intersection_join | (2 << 4), 0}));
  for (const zfb_intersection_t& r : records) EXPECT_NEAR(r.distance, 10.0f, 1e-5f);
  // Backward from the origin they part by more than 4 after 64 steps.
  EXPECT_EQ(records[0].extent, walked_after(64));
}

// Two splits one after the other: curve 0 splits into 1 and 2 at the
// origin; curve 1 (the connector, of the given length) splits into 3 and 4.
array_dyn_t<zfb_curve_t> two_splits(float connector) {
  // Curve 3 is linked before curve 4, which makes it the first curve of the second split. The
  // search looks for the connector through that first curve.
  return make_curves({straight_curve({0, 0, 10}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, -connector}),
                      straight_curve({0, 0, 0}, {10, 0, 0}), straight_curve({0, 0, -connector}, {0, 0, -connector - 10}),
                      straight_curve({0, 0, -connector}, {10, 0, -connector})},
                     {{0, 1}, {0, 2}, {1, 3}, {1, 4}});
}

TEST(ComputeCurveIntersections, SplitsCloseBehindEachOtherFormOneCluster) {
  struct case_t {
    const char* name;
    float connector;
    std::vector<uint32_t> curves;
    std::vector<uint32_t> words;
  };
  // The connector may be at most 5.0 long, the limit included. When the splits are joined, curve 1
  // gets no record of its own, since the three records of the cluster are those of 2, 3 and 4; at
  // 5.1 it is back and there are two clusters of two.
  const case_t cases[] = {
      // The upstream split is the root; its slot of the connector leads on.
      {"connector of 5.0", 5.0f, {2, 3, 4}, {intersection_split | (3 << 4), 0, 0}},
      {"connector of 5.1", 5.1f, {1, 2, 3, 4}, {intersection_split | (2 << 4), 0, intersection_split | (2 << 4), 0}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<zfb_intersection_t> records = intersections_of(two_splits(c.connector));
    EXPECT_EQ(curves_of(records), c.curves);
    EXPECT_EQ(cluster_words(records), c.words);
  }
  // The downstream split lies 5 ahead of the root: its records start 5
  // before their curves, and their extent grows by 5.
  const std::vector<zfb_intersection_t> joined = intersections_of(two_splits(5.0f));
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_NEAR(joined[1].distance, -5.0f, 1e-5f);
  EXPECT_NEAR(joined[2].distance, -5.0f, 1e-5f);
  const std::vector<zfb_intersection_t> apart = intersections_of(two_splits(5.1f));
  // Both indexes name the record of curve 3: joined lists curves 2, 3, 4 and apart lists 1, 2, 3,
  // 4.
  EXPECT_EQ(joined[1].extent, apart[2].extent + 5.0f);
}

TEST(ComputeCurveIntersections, JoinsCloseAheadOfEachOtherFormOneCluster) {
  // Curves 0 and 1 (of different classes) join into 2 at the origin; 2 and
  // 3 join into 4 at (0, 0, -3).
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({-10, 0, 10}, {0, 0, 0}), straight_curve({10, 0, 10}, {0, 0, 0}),
       straight_curve({0, 0, 0}, {0, 0, -3}), straight_curve({-10, 0, -3}, {0, 0, -3}),
       straight_curve({0, 0, -3}, {0, 0, -13})},
      {{0, 2}, {1, 2}, {2, 4}, {3, 4}});
  // Joins stay apart only when both have curves of a single class. Classes 1 and 2 running into
  // curve 2 make the first join a mixed one, and that is enough to let the two link.
  test::set_class(curves[0], 1);
  test::set_class(curves[1], 2);
  test::set_class(curves[2], 1);
  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  // The join at (0, 0, -3) is the root; its slot of curve 2 leads to the
  // first join, whose records lie 3 further along their curves.
  EXPECT_EQ(curves_of(records), std::vector<uint32_t>({3, 0, 1}));
  EXPECT_EQ(cluster_words(records), std::vector<uint32_t>({intersection_join | (3 << 4), 0, 0}));
  ASSERT_EQ(records.size(), 3u);
  // Curve 0 is sqrt(200) = 14.14 long, so its record lies at about 17.14, past its own end.
  // Distances in a cluster of joins are measured to the root's position, not to the member's.
  EXPECT_NEAR(records[1].distance, curves[0].length + 3.0f, 1e-4f);
  EXPECT_NEAR(records[2].distance, curves[1].length + 3.0f, 1e-4f);

  // Of one class each, the joins stay apart.
  test::set_class(curves[1], 1);
  test::set_class(curves[3], 1);
  test::set_class(curves[2], 1);
  const std::vector<zfb_intersection_t> apart = intersections_of(curves);
  // Joins are found in the order of the curves they run into, 2 before 4. Curve 2 has a record
  // again because its slot no longer leads to another join.
  EXPECT_EQ(curves_of(apart), std::vector<uint32_t>({0, 1, 2, 3}));
}

TEST(ComputeCurveIntersections, ASecondCurveIntoATakenCurveAddsNoSplit) {
  // Curve 0 splits into 1 and 2; curve 3 leads into 1 and 4 as well, so 1
  // has two previous curves: one join, and still one split.
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({0, 0, 10}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, -10}),
       straight_curve({0, 0, 0}, {10, 0, 0}), straight_curve({-10, 0, 0}, {0, 0, 0}),
       straight_curve({0, 0, 0}, {-7, 0, -7})},
      {{0, 1}, {0, 2}, {3, 1}, {3, 4}});
  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  // A branching is dropped as a whole once one of its curves belongs to an earlier one. Curve 3
  // shares curve 1 with the first split, so curve 4 gets no record at all.
  EXPECT_EQ(curves_of(records), std::vector<uint32_t>({1, 2, 0, 3}));
  EXPECT_EQ(cluster_words(records),
            std::vector<uint32_t>({intersection_split | (2 << 4), 0, intersection_join | (2 << 4), 0}));
}

// Split and join records are filtered out by crossing_words, so a case states just its crossings:
// {2 << 4, 0} is one crossing without the near-parallel flag, and {} is none.
TEST(ComputeCurveIntersections, WhichPairsCross) {
  struct case_t {
    const char* name;
    array_dyn_t<zfb_curve_t> curves;
    std::vector<uint32_t> words;  // of the crossing records
  };
  std::vector<case_t> cases;
  cases.push_back({"right angle, same height",
                   make_curves({straight_curve({-10, 0, 0}, {10, 0, 0}), straight_curve({0, 0, 10}, {0, 0, -10})}),
                   {2 << 4, 0}});
  // The heights of 3.9 and 4.5 bracket the vertical gap up to which two curves still count as
  // crossing.
  cases.push_back({"right angle, 3.9 higher",
                   make_curves({straight_curve({-10, 0, 0}, {10, 0, 0}), straight_curve({0, 3.9f, 10}, {0, 3.9f, -10})}),
                   {2 << 4, 0}});
  cases.push_back({"right angle, 4.5 higher",
                   make_curves({straight_curve({-10, 0, 0}, {10, 0, 0}), straight_curve({0, 4.5f, 10}, {0, 4.5f, -10})}),
                   {}});
  // Unconnected curves from one point: the pair at the start decides.
  cases.push_back({"same start",
                   make_curves({straight_curve({0, 0, 0}, {20, 0, 0}), straight_curve({0, 0, 0}, {10, 0, -10})}), {}});
  cases.push_back({"end on the other's start",
                   make_curves({straight_curve({-10, 0, 0}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, -10})}), {}});
  // Curve 2 comes back over curve 0: never tested while 0 leads to 2.
  const zfb_curve_t out = straight_curve({-10, 0, 0}, {10, 0, 0});
  // The way back runs from (10, 0, -10) to (0, 0, 10) and so passes over curve 0 at (5, 0, 0),
  // halfway along.
  const zfb_curve_t turn = straight_curve({10, 0, 0}, {10, 0, -10});
  const zfb_curve_t back = straight_curve({10, 0, -10}, {0, 0, 10});
  cases.push_back({"successor crossing back", make_curves({out, turn, back}, {{0, 1}, {1, 2}}), {}});
  // Without links the pair of 0 and 2 is tested and gives the one crossing. The places where one
  // curve merely ends on the start of the next give nothing, as in the case above.
  cases.push_back({"unlinked, the same curves", make_curves({out, turn, back}), {2 << 4, 0}});
  // The branches of one split cross each other (their starts are apart).
  cases.push_back({"branches of one split",
                   make_curves({straight_curve({0, 0, 20}, {0, 0, 10}), straight_curve({-10, 0, 0}, {10, 0, 0}),
                                straight_curve({0, 0, 10}, {0, 0, -10})},
                               {{0, 1}, {0, 2}}),
                   {}});
  // Eight single links ahead the chain ends: curve 8 is tested against 0.
  array_dyn_t<zfb_curve_t> long_chain;
  long_chain.append(straight_curve({-10, 0, 0}, {10, 0, 0}));
  // The seven curves in between stand at z = 20, far from both long ones, so the one expected
  // crossing can only be that of 0 and 8.
  for (uint32_t k = 1; k < 8; ++k) long_chain.append(straight_curve({10.0f + k, 0, 20}, {11.0f + k, 0, 20}));
  long_chain.append(straight_curve({0, 0, 10}, {0, 0, -10}));
  // Chains are compared over 7 links. Forward from 0 they end at curve 7 and backward from 8 at
  // curve 1, so neither reaches the other end; with one link fewer the pair would be skipped.
  for (uint32_t k = 0; k < 8; ++k) link_curves(long_chain, k, k + 1);
  cases.push_back({"eight links apart", std::move(long_chain), {2 << 4, 0}});
  for (case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crossing_words(intersections_of(c.curves)), c.words);
  }
}

TEST(ComputeCurveIntersections, CurvesRunningIntoOneCurveReachOverTheLongerLength) {
  // Curve 0 splits into 1 and 2, which both run into 3 and stay within 4 of
  // each other on the way: the walk meets on curve 3.
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({0, 0, 10}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, -10}),
       straight_curve({0, 0, 0}, {2, 0, -10}), straight_curve({0, 0, -10}, {0, 0, -20})},
      {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  ASSERT_EQ(cluster_words(records),
            std::vector<uint32_t>({intersection_split | (2 << 4), 0, intersection_join | (2 << 4), 0}));
  // Once both walkers stand on the same curve, the extent is the longer of the two starting
  // curves, max(10, sqrt(104)) = 10.198, and not the distance walked. Forward they meet on curve
  // 3, backward on curve 0, so the split and the join get the same value.
  EXPECT_EQ(records[0].extent, curves[2].length);
  EXPECT_EQ(records[2].extent, curves[2].length);
}

// An empty list is a success and not an error. The record put in beforehand shows that the output
// is not even cleared.
TEST(ComputeCurveIntersections, NoCurvesLeaveTheOutputAlone) {
  array_dyn_t<zfb_curve_t> none;
  array_dyn_t<zfb_intersection_t> out;
  out.append({7, 1, 2, 3});
  EXPECT_TRUE(compute_curve_intersections(out, none));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].curve, 7u);
  // With curves, earlier contents go.
  const array_dyn_t<zfb_curve_t> one = make_curves({straight_curve({0, 0, 0}, {0, 0, -5})});
  EXPECT_TRUE(compute_curve_intersections(out, one));
  EXPECT_TRUE(out.empty());
}

TEST(CollectCurveChain, FollowsSingleLinksUpToTheFirstBranch) {
  // 0 -> 1 -> 2 -> {3, 4}; 5 -> 6 -> ... -> 14, a line of ten.
  array_dyn_t<zfb_curve_t> curves;
  // Chains follow links alone, so the positions of these curves have no bearing on the results.
  for (uint32_t k = 0; k < 15; ++k) curves.append(straight_curve({float(k), 0, 0}, {float(k), 0, -1}));
  for (link_t link : {link_t{0, 1}, {1, 2}, {2, 3}, {2, 4}}) link_curves(curves, link.from, link.to);
  for (uint32_t k = 5; k < 14; ++k) link_curves(curves, k, k + 1);
  struct case_t {
    uint32_t curve;
    int32_t steps;
    std::vector<uint32_t> chain;
  };
  // The chain begins with the curve itself, and the sign of the steps gives the direction. At a
  // branch all the branching curves are added, but none is followed: from 0 by 7 the chain stops
  // after 3 and 4 with steps to spare. Without a branch, 7 steps give 8 entries.
  const case_t cases[] = {
      {0, 7, {0, 1, 2, 3, 4}},
      {0, 2, {0, 1, 2}},
      {0, 0, {0}},
      {4, -7, {4, 2, 1, 0}},
      {5, 7, {5, 6, 7, 8, 9, 10, 11, 12}},
      {14, -7, {14, 13, 12, 11, 10, 9, 8, 7}},
      {3, 7, {3}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.curve) + " by " + std::to_string(c.steps));
    array_dyn_t<uint32_t> chain;
    collect_curve_chain(chain, curves, c.curve, c.steps);
    EXPECT_EQ(std::vector<uint32_t>(chain.begin(), chain.end()), c.chain);
  }
  EXPECT_TRUE(curves_share_chain(curves, 3, 4, -7));  // siblings meet at 2
  EXPECT_FALSE(curves_share_chain(curves, 3, 4, 7));
  EXPECT_TRUE(curves_share_chain(curves, 6, 6, 0));
  // Seven steps from 5 end at 12, so 12 is the last curve that shares a chain with it and 13 is
  // the first that does not.
  EXPECT_TRUE(curves_share_chain(curves, 5, 12, 7));
  EXPECT_FALSE(curves_share_chain(curves, 5, 13, 7));
}

TEST(CheckCurveLinks, RefusesListsTheSearchCannotUse) {
  struct case_t {
    const char* name;
    uint32_t next[4];
    uint32_t next_count;
    const char* message;  // null: accepted
  };
  // The two test curves make 2 the first index out of range. Unused entries hold zfb_none, except
  // in a fully zeroed record: its zeros would otherwise read as four links to curve 0 and clash
  // with the count of 0.
  const case_t cases[] = {
      {"one next curve", {1, zfb_none, zfb_none, zfb_none}, 1, nullptr},
      {"none", {zfb_none, zfb_none, zfb_none, zfb_none}, 0, nullptr},
      {"the zeroed record of an unused index", {0, 0, 0, 0}, 0, nullptr},
      {"past the records", {2, zfb_none, zfb_none, zfb_none}, 1,
       "[prefab] Curve 0: next curve 2 is not below the curve count 2."},
      {"a gap before a used entry", {zfb_none, 1, zfb_none, zfb_none}, 1,
       "[prefab] Curve 0 lists an unused next curve before a used one."},
      {"count too small", {1, 1, zfb_none, zfb_none}, 1, "[prefab] Curve 0 has 2 next curves but a count of 1."},
      {"count past the list", {1, 1, 1, 1}, 5, "[prefab] Curve 0 has 4 next curves but a count of 5."},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    array_dyn_t<zfb_curve_t> curves = make_curves({straight_curve({0, 0, 0}, {0, 0, -1}), straight_curve({0, 0, -1}, {0, 0, -2})});
    // The list is written directly, without link_curves, because the cases need lists that it
    // would not build. Curve 1's previous list is not updated to match, and the first case is
    // accepted all the same.
    std::memcpy(curves[0].next, c.next, sizeof c.next);
    curves[0].next_count = c.next_count;
    // A new capture for each case keeps one case's messages from counting in the next.
    test::message_capture_t capture;
    EXPECT_EQ(check_curve_links(curves), c.message == nullptr);
    if (c.message == nullptr) {
      EXPECT_TRUE(capture.messages.empty());
    } else {
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].text, c.message);
    }
  }
  // The previous lists are checked the same way.
  array_dyn_t<zfb_curve_t> curves = make_curves({straight_curve({0, 0, 0}, {0, 0, -1})});
  // Index 0 is in range for a list of one curve and the count matches the one used entry, so the
  // gap before it is all there is to refuse.
  curves[0].previous[1] = 0;
  curves[0].previous_count = 1;
  test::message_capture_t capture;
  EXPECT_FALSE(check_curve_links(curves));
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "[prefab] Curve 0 lists an unused previous curve before a used one.");
}

TEST(AdvanceAlongCurves, MovesThroughLinksAndStopsAtTheEnds) {
  // 0 -> 1 -> 2, lengths 3, 0 and 4.
  array_dyn_t<zfb_curve_t> line =
      make_curves({straight_curve({0, 0, 0}, {0, 0, -3}), straight_curve({0, 0, -3}, {0, 0, -3}),
                   straight_curve({0, 0, -3}, {0, 0, -7})},
                  {{0, 1}, {1, 2}});
  // 0 -> 1 -> 0, both of length 0.
  array_dyn_t<zfb_curve_t> zero_cycle =
      make_curves({straight_curve({0, 0, 0}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, 0})}, {{0, 1}, {1, 0}});
  struct case_t {
    const char* name;
    // The cases refer to the two lists above instead of copying them, so the lists must outlive
    // the table.
    const array_dyn_t<zfb_curve_t>& curves;
    uint32_t curve;
    float distance, delta;
    bool moved;
    uint32_t end_curve;
    float end_distance;
  };
  // Traced for the zero-length curve: 2.5 + 1.0 = 3.5 lies past length 3, leaving 0.5 on curve 1;
  // that lies past length 0, leaving 0.5 on curve 2. At an open end the distance is clamped to the
  // curve's length or to 0, and the result is false. A distance that is not a number ends like a
  // run off the start.
  const case_t cases[] = {
      {"within a curve", line, 0, 1.0f, 0.5f, true, 0, 1.5f},
      {"over a zero-length curve", line, 0, 2.5f, 1.0f, true, 2, 0.5f},
      {"back onto the first", line, 2, 0.5f, -1.0f, true, 0, 2.5f},
      {"off the end", line, 2, 3.5f, 1.0f, false, 2, 4.0f},
      {"off the start", line, 0, 0.5f, -1.0f, false, 0, 0.0f},
      // The cycle never gains length: the advance runs off after passing
      // every curve once.
      {"forward around a zero-length cycle", zero_cycle, 0, 0.0f, 0.1f, false, 0, 0.0f},
      {"backward around a zero-length cycle", zero_cycle, 0, 0.0f, -0.1f, false, 0, 0.0f},
      {"a distance that is not a number", line, 1, std::nanf(""), 0.1f, false, 0, 0.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are updated in place by the call, so it gets copies and the table stays as it is.
    uint32_t curve = c.curve;
    float distance = c.distance;
    EXPECT_EQ(advance_along_curves(curve, distance, c.curves, c.delta), c.moved);
    EXPECT_EQ(curve, c.end_curve);
    EXPECT_EQ(distance, c.end_distance);
  }
}

TEST(CurveSeparationStepLimit, CoversTheFiniteLengthsOnce) {
  struct case_t {
    const char* name;
    std::vector<float> lengths;
    float step;
    uint32_t expected;
  };
  // The limit is the total finite length divided by the size of the step, plus the number of
  // curves, plus 1. Curves whose length is not finite still add to the number of curves: (1 + 2) /
  // 0.1 + 4 + 1 = 35. The sum is capped at separation_max_steps, as in the last case, where 3e6 /
  // 0.1 would be 30 million.
  const case_t cases[] = {
      {"three lanes", {1, 2, 3}, 0.1f, 60 + 3 + 1},
      {"not finite lengths count nothing", {1, 2, INFINITY, NAN}, 0.1f, 30 + 4 + 1},
      {"backward", {5}, -0.5f, 10 + 1 + 1},
      {"zero lengths", {0, 0}, 0.1f, 2 + 1},
      {"huge", {3e6f}, 0.1f, separation_max_steps},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    array_dyn_t<zfb_curve_t> curves;
    for (float length : c.lengths) {
      zfb_curve_t curve = straight_curve({0, 0, 0}, {0, 0, -1});
      // The walks use the recorded length and not the geometry, so setting the field is enough;
      // the curve itself still spans 1.
      curve.length = length;
      curves.append(curve);
    }
    const uint32_t limit = curve_separation_step_limit(curves, c.step);
    // 0.1 is not exact: the quotient may round either way by one step.
    EXPECT_LE(limit, c.expected);
    // For the first case this lets 63 and 64 pass.
    EXPECT_GE(limit + 1, c.expected);
  }
}

// Two roundabout lanes, 20 and 23 from the centre, each of four quarter
// circles of the same recorded length, so that the walk keeps them 3 apart
// for ever. `entry` leads into both at their first quarter.
array_dyn_t<zfb_curve_t> two_lane_ring() {
  array_dyn_t<zfb_curve_t> curves;
  // This is a quarter of the inner circle, 20 * pi / 2. The outer lane would really measure 36.13,
  // but with the same recorded length equal distances give equal parameters, and so equal angles
  // on both lanes.
  const float quarter = 31.415926f;
  for (float radius : {20.0f, 23.0f}) {
    for (uint32_t k = 0; k < 4; ++k) {
      const float a0 = 1.5707964f * k, a1 = 1.5707964f * (k + 1);
      zfb_curve_t curve;
      curve.start = {radius * std::cos(a0), 0, radius * std::sin(a0)};
      curve.end = {radius * std::cos(a1), 0, radius * std::sin(a1)};
      // (-sin a, 0, cos a) is the direction of travel at angle a, so both lanes run towards
      // growing angles.
      curve.start_rotation = test::rotation_towards({-std::sin(a0), 0, std::cos(a0)});
      curve.end_rotation = test::rotation_towards({-std::sin(a1), 0, std::cos(a1)});
      curve.length = quarter;
      // An entry of 0 would name curve 0, so the lists have to start out as unused before
      // link_curves fills them.
      for (uint32_t s = 0; s < 4; ++s) curve.next[s] = curve.previous[s] = zfb_none;
      curves.append(curve);
    }
  }
  for (uint32_t lane = 0; lane < 2; ++lane) {
    // Curves 0 to 3 are the inner lane and 4 to 7 the outer one; the remainder links the last
    // quarter back to the first and closes each ring.
    for (uint32_t k = 0; k < 4; ++k) link_curves(curves, 4 * lane + k, 4 * lane + (k + 1) % 4);
  }
  // The entry is curve 8. It ends between the lanes, heading +Z as both first quarters do.
  curves.append(straight_curve({21.5f, 0, -30}, {21.5f, 0, 0}));
  link_curves(curves, 8, 0);
  link_curves(curves, 8, 4);
  return curves;
}

TEST(CurvePairSeparation, WalksOnLoopsEndAtTheStepLimit) {
  const array_dyn_t<zfb_curve_t> ring = two_lane_ring();
  ASSERT_TRUE(check_curve_links(ring));
  const uint32_t limit = curve_separation_step_limit(ring, separation_step);
  // The lanes never part by more than 4, never share a curve and never reach an end, so nothing
  // but the limit stops this walk. The total length is about 281.3, which gives around 2823 steps.
  EXPECT_EQ(curve_pair_separation(ring, 0, 4, 0.0f, 0.0f, separation_step), walked_after(limit));
  // The split of the entry into both lanes measures the same walk.
  const std::vector<zfb_intersection_t> records = intersections_of(ring);
  // Curve 0 also has two previous curves, 3 and 8, so join records may follow the two of the
  // split.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(curves_of(records)[0], 0u);
  EXPECT_EQ(records[0].cluster, intersection_split | (2 << 4));
  EXPECT_EQ(records[0].extent, walked_after(limit));

  // A length too large for a step of 0.1 to change a distance along it: the
  // walk stands still until the limit.
  // (Without rotations the handles vanish, and the points stay 1 apart.)
  array_dyn_t<zfb_curve_t> stuck =
      make_curves({straight_curve({0, 0, 0}, {0, 0, -10}, 1e30f), straight_curve({1, 0, 0}, {1, 0, -10}, 1e30f)});
  for (zfb_curve_t& curve : stuck) curve.start_rotation = curve.end_rotation = {0, 0, 0, 0};
  EXPECT_EQ(curve_pair_separation(stuck, 0, 1, 5e29f, 5e29f, separation_step), walked_after(separation_max_steps));
}

TEST(ComputeCurveIntersections, AllWalksShareOneBudget) {
  // Curve 0 splits into three curves a billion long that stand still (no
  // handles, start on end): every pair's walk would run to the 10 million
  // steps of its limit; together they stop at the budget.
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({0, 0, 10}, {0, 0, 0}), straight_curve({0, 0, 0}, {0, 0, 0}, 1e9f),
       straight_curve({0, 0, 0}, {0, 0, 0}, 1e9f), straight_curve({0, 0, 0}, {0, 0, 0}, 1e9f)},
      {{0, 1}, {0, 2}, {0, 3}});
  // With zero rotations the handles vanish, and as start and end coincide, every parameter gives
  // the same point. Curve 0 keeps its rotations; it only leads into the split and is not walked.
  for (uint32_t k = 1; k < 4; ++k) curves[k].start_rotation = curves[k].end_rotation = {0, 0, 0, 0};
  ASSERT_EQ(curve_separation_step_limit(curves, separation_step), separation_max_steps);
  const std::vector<zfb_intersection_t> records = intersections_of(curves);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].cluster, intersection_split | (3 << 4));
  // The extent is the longest walk among the three pairs, so this value means that one pair used
  // up the whole budget. It can only hold while the budget does not exceed the limit of a single
  // walk.
  EXPECT_EQ(records[0].extent, walked_after(uint32_t(intersection_walk_budget)));
}

TEST(CollectLinkedIntersections, VisitsEachPlaceOnce) {
  struct case_t {
    const char* name;
    std::vector<std::vector<uint32_t>> links;  // per place
    std::vector<uint32_t> expected;            // below place 0
  };
  const uint32_t x = zfb_none;
  // The starting place is never listed, not even when a link leads back to it. In the tree, 3
  // comes before 2 because the places below 1 are finished first; in the lower cycle, 2 is reached
  // through 1 and then skipped as a direct link of the root.
  const case_t cases[] = {
      {"tree, pre-order", {{1, 2}, {x, 3}, {x, x}, {x, x}}, {1, 3, 2}},
      {"no links", {{x, x}}, {}},
      {"cycle back to the root", {{1, x}, {0, x}}, {1}},
      {"cycle below", {{1, 2}, {2, x}, {1, x}}, {1, 2}},
      {"self link", {{0, 0}}, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    array_dyn_t<inter_struct_t> places;
    for (const std::vector<uint32_t>& links : c.links) {
      inter_struct_t* place = places.append_move(inter_struct_t{});
      for (uint32_t link : links) {
        // A place keeps one link per curve, so a filler curve goes in with each link to keep the
        // two lists the same length.
        place->curves.append(0);
        place->links.append(link);
      }
    }
    array_dyn_t<uint32_t> list;
    collect_linked_intersections(list, places, 0);
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), c.expected);
  }
}

TEST(ComputeCurveIntersections, SplitsLinkedInACycleHaveNoRoot) {
  // Curves 0 and 1 split into each other: each split's first curve comes
  // from a short curve of the other, so each is the other's parent.
  array_dyn_t<zfb_curve_t> curves = make_curves(
      {straight_curve({0, 0, 0}, {0, 0, -2}), straight_curve({0, 0, -2}, {0, 0, 0}),
       straight_curve({0, 0, 0}, {5, 0, 0}), straight_curve({0, 0, -2}, {-5, 0, -2})},
      {{0, 1}, {0, 3}, {1, 0}, {1, 2}});
  ASSERT_TRUE(check_curve_links(curves));
  // Records are written starting from places without a parent. Curve 1 comes from curve 0, which
  // is 2 long and belongs to the other split, and the reverse holds for curve 0, so both splits
  // have a parent and neither is ever reached.
  EXPECT_TRUE(intersections_of(curves).empty());
}

// ---- the search as written, without bounds or indexes, as a reference ----

namespace reference {

// Going back, the length of the curve just entered is added; going forward, the length of the
// curve being left is subtracted first. A distance exactly equal to the length stays on its curve.
// Nothing ends a trip around a cycle of zero-length curves, so such input must not get here.
bool advance(uint32_t& c, float& d, const array_t<zfb_curve_t>& curves, float delta) {
  d = d + delta;
  // Written as a negation so that a distance that is not a number also enters the loop; it then
  // runs back to the first curve, where it is set to 0.
  while (!(d >= 0.0f)) {
    if (curves[c].previous_count == 0) {
      d = 0.0f;
      return false;
    }
    c = curves[c].previous[0];
    d = d + curves[c].length;
  }
  while (d > curves[c].length) {
    if (curves[c].next_count == 0) {
      d = curves[c].length;
      return false;
    }
    d = d - curves[c].length;
    c = curves[c].next[0];
  }
  return true;
}

// Returns how far the two points travel before they are more than 4 apart (16 squared) or both
// have reached an open end. If they come to share a curve, the result is a length and not a
// distance walked.
float separation(const array_t<zfb_curve_t>& curves, uint32_t a, uint32_t b, float da, float db, float h) {
  uint32_t ca = a, cb = b;
  float hb = h, walked = 0.0f;
  for (;;) {
    zfb_vec3_t pa, pb, ta, tb, d0, d1;
    curve_end_directions(curves[ca], d0, d1);
    evaluate_curve(pa, ta, curves[ca].start, d0, curves[ca].end, d1, da / curves[ca].length);
    curve_end_directions(curves[cb], d0, d1);
    evaluate_curve(pb, tb, curves[cb].start, d0, curves[cb].end, d1, db / curves[cb].length);
    // On the first pass, curves that run against each other get opposite steps, so that the two
    // points move the same way in space. Walked is 0 only then, which keeps the sign from flipping
    // again later.
    if (walked == 0.0f && vec3_dot(tb, ta) < 0.0f) hb = -hb;
    if (vec3_distance_squared(pa, pb) > 16.0f) return walked;
    // Both calls are made before either result is looked at; joined in one condition, the second
    // could be skipped and its point left behind.
    const bool ra = advance(ca, da, curves, h);
    const bool rb = advance(cb, db, curves, hb);
    // Compares the current curves but returns the lengths of the starting ones, a and b.
    if (ca == cb) return std::max(curves[a].length, curves[b].length);
    walked = walked + std::fabs(h);
    // The walk goes on while one point can still move; the other waits at its open end.
    if (!ra && !rb) return walked;
  }
}

// Curves and links run in parallel: links[k] is the place that takes over slot k, or zfb_none when
// the curve gets a record of its own. A place without a parent is a root. The flags serve
// crossings, the class serves joins.
struct place_t {
  zfb_vec3_t position;
  std::vector<uint32_t> curves, links;
  uint32_t parent = zfb_none, flags = 0, curve_class = zfb_none;
};

// The largest separation over all pairs of the place's curves and the directions asked for; three
// curves make three pairs. Each walk starts from the point of its curve that lies closest to the
// place.
float extent(const place_t& p, const array_t<zfb_curve_t>& curves, bool forward, bool backward) {
  float e = 0.0f;
  for (size_t i = 0; i < p.curves.size(); ++i) {
    for (size_t j = i + 1; j < p.curves.size(); ++j) {
      const zfb_curve_t& ci = curves[p.curves[i]];
      const zfb_curve_t& cj = curves[p.curves[j]];
      const float di = curve_closest_param(ci, p.position) * ci.length;
      const float dj = curve_closest_param(cj, p.position) * cj.length;
      if (forward) e = std::max(e, separation(curves, p.curves[i], p.curves[j], di, dj, 0.1f));
      if (backward) e = std::max(e, separation(curves, p.curves[i], p.curves[j], di, dj, -0.1f));
    }
  }
  return e;
}

// Lists the places below p in pre-order. There is no record of visited places, so this ends only
// when the links hold no cycle.
void collect(std::vector<uint32_t>& list, const std::vector<place_t>& places, uint32_t p) {
  for (uint32_t link : places[p].links) {
    if (link == zfb_none) continue;
    list.push_back(link);
    collect(list, places, link);
  }
}

// On success slot is the index of the match; otherwise it is left at the size of the list.
bool among(const std::vector<uint32_t>& list, uint32_t value, uint32_t& slot) {
  for (slot = 0; slot < list.size(); ++slot) {
    if (list[slot] == value) return true;
  }
  return false;
}

std::vector<place_t> branchings(const array_t<zfb_curve_t>& curves, bool splits) {
  std::vector<place_t> places;
  for (uint32_t c = 0; c < curves.size(); ++c) {
    const uint32_t count = splits ? curves[c].next_count : curves[c].previous_count;
    const uint32_t* list = splits ? curves[c].next : curves[c].previous;
    if (count <= 1) continue;
    // One curve shared with an earlier place is enough to drop the whole branching, so a curve
    // belongs to at most one split and at most one join.
    bool taken = false;
    uint32_t slot;
    for (const place_t& p : places) {
      for (uint32_t k = 0; k < count; ++k) taken = taken || among(p.curves, list[k], slot);
    }
    if (taken) continue;
    place_t p;
    p.position = splits ? curves[c].end : curves[c].start;
    p.curves.assign(list, list + count);
    p.links.assign(count, zfb_none);
    if (!splits) {
      bool same = true;
      for (uint32_t k = 1; k < count; ++k) same = same && curve_class(curves[list[k]]) == curve_class(curves[list[0]]);
      // zfb_none marks a join of mixed classes, which is what allows it to link to other joins.
      // Splits keep the default.
      p.curve_class = same ? curve_class(curves[list[0]]) : zfb_none;
    }
    places.push_back(p);
  }
  return places;
}

// Works in fixed stages: find the places, link splits and joins, flag the crossings, then write
// the clusters. Linking must be complete before writing, since a parent found late would turn a
// root into a member.
std::vector<zfb_intersection_t> compute(const array_t<zfb_curve_t>& curves) {
  std::vector<place_t> splits = branchings(curves, true), joins = branchings(curves, false), crossings;
  const uint32_t n = static_cast<uint32_t>(curves.size());
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      // Backward chains catch the branches of one split, forward ones the curves that run
      // together, and both catch curves that follow each other within 7 links.
      if (curves_share_chain(curves, i, j, -7) || curves_share_chain(curves, i, j, 7)) continue;
      zfb_vec3_t point;
      if (!intersect_curve_pair(point, curves[i], curves[j])) continue;
      crossings.push_back({point, {i, j}, {zfb_none, zfb_none}});
    }
  }
  for (uint32_t r = 0; r < splits.size(); ++r) {
    for (uint32_t s = 0; s < splits.size(); ++s) {
      const zfb_curve_t& c = curves[splits[r].curves[0]];
      uint32_t k;
      // Split r hangs below split s when the curve leading into r is one of s's branches and no
      // longer than 5. Looking at the first curve of r is enough to find that connector, provided
      // it has exactly one previous curve.
      if (c.previous_count == 1 && curves[c.previous[0]].length <= 5.0f && among(splits[s].curves, c.previous[0], k)) {
        splits[s].links[k] = r;
        splits[r].parent = s;
      }
    }
  }
  for (uint32_t r = 0; r < joins.size(); ++r) {
    for (uint32_t s = 0; s < joins.size(); ++s) {
      // Two joins of a single class each stay apart, even when the classes differ.
      if (joins[r].curve_class != zfb_none && joins[s].curve_class != zfb_none) continue;
      uint32_t c = joins[r].curves[0];
      // Looks up to four curves ahead of join r, along single links, for a curve that runs into
      // join s.
      for (uint32_t move = 0; move < 4; ++move) {
        if (curves[c].next_count != 1) break;
        uint32_t k;
        if (among(joins[s].curves, curves[c].next[0], k)) {
          joins[s].links[k] = r;
          joins[r].parent = s;
        }
        // The parent may come from this s or from an earlier one. As the test above runs first, a
        // later s is still tried once, with the curve right after the join.
        if (joins[r].parent != zfb_none) break;
        c = curves[c].next[0];
        if (curve_class(curves[c]) == 0) break;
        // The first move lands on the curve that the join itself runs into, which has several
        // previous curves by definition, so the check starts with the second move.
        if (move >= 1 && curves[c].previous_count != 1) break;
      }
    }
  }
  for (place_t& p : crossings) {
    zfb_vec3_t ta, tb;
    curve_closest_param(curves[p.curves[0]], p.position, &ta);
    curve_closest_param(curves[p.curves[1]], p.position, &tb);
    // The dot product is signed, so curves that meet nearly head-on are not flagged. The limit is
    // the float just below 0.5, the cosine of 60 degrees.
    if (vec3_dot(ta, tb) >= 0.49999997f) p.flags |= 0x40000;
  }
  std::vector<zfb_intersection_t> out;
  // The order of this table is the order of the output: splits, then joins, then crossings. Splits
  // are measured forward, joins backward and crossings both ways. The kinds are plain numbers, so
  // a changed constant in the header shows up as a mismatch.
  const struct {
    std::vector<place_t>* places;
    uint32_t kind;
    bool forward, backward;
  } lists[3] = {{&splits, 0x10000, true, false}, {&joins, 0x20000, false, true}, {&crossings, 0, true, true}};
  for (const auto& list : lists) {
    const std::vector<place_t>& places = *list.places;
    for (uint32_t r = 0; r < places.size(); ++r) {
      if (places[r].parent != zfb_none) continue;
      std::vector<uint32_t> members = {r};
      collect(members, places, r);
      const size_t first = out.size();
      uint32_t count = 0;
      for (uint32_t m : members) {
        const place_t& p = places[m];
        const float e = extent(p, curves, list.forward, list.backward);
        for (size_t k = 0; k < p.curves.size(); ++k) {
          // A slot with a link gets no record; the linked place, which is also among the members,
          // supplies the records instead.
          if (p.links[k] != zfb_none) continue;
          const zfb_curve_t& c = curves[p.curves[k]];
          zfb_intersection_t record = {p.curves[k], curve_closest_param(c, p.position) * c.length, e, 0};
          // The straight distance from the root to this place, 0 for the root itself. A split
          // further on starts d before its curves, a join further back ends d beyond its own, and
          // in both cases the extent grows by d.
          const float d = std::sqrt(vec3_distance_squared(p.position, places[r].position));
          if (d > 0.0f) {
            if (list.kind == 0x10000) record.distance -= d;
            if (list.kind == 0x20000) record.distance += d;
            record.extent += d;
          }
          out.push_back(record);
          ++count;
        }
      }
      // Written last because the count is known only now. With no cycle, some member has no links
      // and adds all its curves, so the entry at first exists.
      out[first].cluster = (count << 4) | (list.kind != 0 ? list.kind : places[r].flags);
    }
  }
  return out;
}

}  // namespace reference

// A prefab of lanes in index order: each curve starts at the end of its first
// previous curve (or anywhere) and points anywhere, so that lanes split,
// join, cross and lie close; links only lead to later curves, so there is no
// curve cycle.
array_dyn_t<zfb_curve_t> generated_prefab(std::mt19937& random) {
  std::uniform_int_distribution<uint32_t> count_of(2, 36);
  std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831855f);
  std::uniform_real_distribution<float> length_of(1.0f, 25.0f);
  std::uniform_int_distribution<uint32_t> previous_of(0, 3);
  std::uniform_int_distribution<uint32_t> class_of(0, 2);
  std::uniform_int_distribution<uint32_t> height_of(0, 5);
  const uint32_t n = count_of(random);
  array_dyn_t<zfb_curve_t> curves;
  for (uint32_t j = 0; j < n; ++j) {
    std::vector<uint32_t> previous;
    // The first curve has nothing to link to, and j - 1 below would wrap around for it. For the
    // others, half of the draws (2 and 3) ask for two previous curves.
    const uint32_t wanted = j == 0 ? 0 : std::min(previous_of(random), 2u);
    // Tries are limited because there may be too few distinct curves with a free slot; the curve
    // then gets fewer links than wanted.
    for (uint32_t tries = 0; tries < 4 && previous.size() < wanted; ++tries) {
      const uint32_t i = std::uniform_int_distribution<uint32_t>(0, j - 1)(random);
      // A curve has four next slots, and the same curve must not be linked twice.
      if (curves[i].next_count < 4 && std::find(previous.begin(), previous.end(), i) == previous.end()) {
        previous.push_back(i);
      }
    }
    const zfb_vec3_t start =
        previous.empty() ? zfb_vec3_t{coordinate(random), float(height_of(random)), coordinate(random)}
                         : curves[previous[0]].end;
    // Short connectors now and then, so that splits and joins cluster.
    const float length = (random() % 4 == 0) ? 3.0f + float(random() % 3) : length_of(random);
    const float a = angle(random);
    const zfb_vec3_t end = {start.x + length * std::sin(a), start.y, start.z - length * std::cos(a)};
    zfb_curve_t curve = straight_curve(start, end);
    // Class 0 stops the search ahead of a join, and equal or mixed classes decide whether joins
    // may link; three classes bring up all of these.
    test::set_class(curve, class_of(random));
    curves.append(curve);
    for (uint32_t i : previous) link_curves(curves, i, j);
  }
  return curves;
}

TEST(ComputeCurveIntersections, BoundedSearchEqualsTheUnboundedReference) {
  // The seed fixes the generator's numbers, but the standard leaves the distributions to the
  // library, so a prefab number in a failure names the same prefab only with the same standard
  // library.
  std::mt19937 random(20261217);
  uint32_t places = 0;
  for (uint32_t prefab = 0; prefab < 200; ++prefab) {
    SCOPED_TRACE("prefab " + std::to_string(prefab));
    const array_dyn_t<zfb_curve_t> curves = generated_prefab(random);
    ASSERT_TRUE(check_curve_links(curves));
    const std::vector<zfb_intersection_t> expected = reference::compute(curves);
    const std::vector<zfb_intersection_t> actual = intersections_of(curves);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k) {
      SCOPED_TRACE("record " + std::to_string(k));
      EXPECT_EQ(actual[k].curve, expected[k].curve);
      // Comparing bits demands the same operations in the same order, and unlike == it also tells
      // 0 from -0.
      EXPECT_EQ(std::bit_cast<uint32_t>(actual[k].distance), std::bit_cast<uint32_t>(expected[k].distance));
      EXPECT_EQ(std::bit_cast<uint32_t>(actual[k].extent), std::bit_cast<uint32_t>(expected[k].extent));
      EXPECT_EQ(actual[k].cluster, expected[k].cluster);
    }
    // Only the first record of a cluster has a word other than 0, so this counts clusters.
    for (const zfb_intersection_t& r : actual) places += r.cluster != 0 ? 1 : 0;
  }
  // The prefabs hold enough places to mean something.
  EXPECT_GT(places, 400u);
}

}  // namespace
}  // namespace zarun
