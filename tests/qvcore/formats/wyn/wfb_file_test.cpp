// The prefab grammar: nodes and their terrain streams, curves with both
// Bezier forms, signs, spawn points, both semaphore forms, map and trigger
// points, intersections.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/math/angles.h"
#include "wyn_parse_run.h"

namespace zarun {
namespace {

using test::header;
using test::parse;
using test::parse_result_t;

// NodeCount is 5 whatever the body holds; the root test relies on this to show that the count is
// stored without being matched against the nodes present.
const std::string global =
    "Global { NodeCount: 5 TerrainPointCount: 0 NavCurveCount: 0 SignCount: 0 SpawnPointCount: 0 "
    "SemaphoreCount: 0 }\n";

std::string prefab(const std::string& body) { return header(2) + global + body; }

// A node on one line: counts, then `streams` verbatim.
std::string node(const std::string& counts, const std::string& streams = "") {
  // Input lanes are numbered 0 to 7 so that a misplaced element shows, and output lanes are all -1
  // to show how a negative index is stored.
  return "Node { Index: 0 Position: ( 0.0 0.0 0.0 ) Direction: ( 0.0 0.0 -1.0 ) InputLanes: ( 0 1 2 3 4 5 6 7 ) "
         "OutputLanes: ( -1 -1 -1 -1 -1 -1 -1 -1 ) " +
         counts + " " + streams + " }\n";
}

// Adds no line break, so an error in any stream of a node is still reported on the node's line.
std::string stream(const std::string& format, const std::string& tag, const std::string& items) {
  return "Stream { Format: " + format + " Tag: \"" + tag + "\" " + items + " } ";
}

// Each item is its index followed by a bracketed element. The first point is all zeros and the
// second has three different values, so swapped components are noticed.
const std::string two_points = "0 ( 0.0 0.0 0.0 ) 1 ( 1.0 2.0 3.0 )";
const std::string terrain =
    stream("FLOAT3", "_POSITION", two_points) + stream("FLOAT3", "_NORMAL", two_points);

// `length` is text rather than a number, so a case can choose between "30" and "20.0". `extra`
// lands between LeadsToNodes and NextCurves, the place where the root test puts TrafficRule and
// SemaphoreId.
std::string curve(const std::string& bezier, const std::string& length = "20.0", const std::string& extra = "") {
  return "Curve { Index: 0 Name: \"c\" Flags: 0 LeadsToNodes: 0 " + extra +
         "NextCurves: ( -1 -1 -1 -1 ) PrevCurves: ( -1 -1 -1 -1 ) Length: " + length + " Bezier { " + bezier +
         " } }\n";
}

// Rotations are written w first: the start is the identity and the end, with only y set, is a half
// turn about the y axis.
const std::string rotation_bezier =
    "Start { Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) } "
    "End { Position: ( 0.0 0.0 -20.0 ) Rotation: ( 0.0 0.0 1.0 0.0 ) }";

// Both arguments are pasted in as text, which lets cases vary the number of intervals and write
// the cycle as an integer or a real.
std::string semaphore(const std::string& intervals, const std::string& cycle = "30.0") {
  return "Semaphore { Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Type: 1 Intervals: ( " + intervals +
         " ) Cycle: " + cycle + " Model: \"m\" }\n";
}

// Each case changes one detail of an otherwise acceptable prefab. With streams present StreamCount
// must be 2 or 3, but a node with one stream and a count of 2 passes; without streams only 0 is
// shown to pass. Items are checked against the count for their tag: two variant items satisfy a
// variant count of 2 although TerrainPointCount is 4. The bracketed token is the one the parser
// had reached when the check fired, so errors found after a whole stream or node name the closing
// brace.
TEST(WfbFile, ParagraphsAcceptedAndRefused) {
  struct case_t {
    const char* name;
    std::string text;
    std::vector<std::string> messages;  // empty: accepted
  } cases[] = {
      {"StreamCount 0 without streams", prefab(node("TerrainPointCount: 2 StreamCount: 0")), {}},
      {"StreamCount 3 without streams", prefab(node("TerrainPointCount: 2 StreamCount: 3")),
       {"3: mismatching StreamCount and the number of streams actually provided [ token '}' ]"}},
      {"StreamCount 1 followed by a stream", prefab(node("TerrainPointCount: 2 StreamCount: 1", terrain)),
       {"3: mismatching StreamCount and the number of streams actually provided, must be equal to 2 or 3 "
        "[ token 'Stream' ]"}},
      {"StreamCount 0 followed by a stream", prefab(node("TerrainPointCount: 2 StreamCount: 0", terrain)),
       {"3: mismatching StreamCount and the number of streams actually provided, must be equal to 2 or 3 "
        "[ token 'Stream' ]"}},
      // The number of streams is not compared with a StreamCount of 2 or 3.
      {"StreamCount 3 with two streams", prefab(node("TerrainPointCount: 2 StreamCount: 3", terrain)), {}},
      {"variant stream sized by the larger count",
       prefab(node("TerrainPointCount: 4 TerrainPointVariantCount: 2 StreamCount: 2",
                   stream("INT2", "_VARIANT_BLOCK", "0 ( 0 2 ) 1 ( 2 2 )"))),
       {}},
      {"FLOAT2 variant block", prefab(node("TerrainPointCount: 0 TerrainPointVariantCount: 1 StreamCount: 2",
                                           stream("FLOAT2", "_VARIANT_BLOCK", "0 ( 1.0 2.0 )"))),
       {}},
      {"lower-case tag", prefab(node("TerrainPointCount: 2 StreamCount: 2", stream("FLOAT3", "_position", two_points))),
       {"3: Stream with unrecognized tag encountered in wfb node [ token '}' ]"}},
      {"positions fewer than TerrainPointCount",
       prefab(node("TerrainPointCount: 3 StreamCount: 2", stream("FLOAT3", "_NORMAL", two_points))),
       {"3: mismatching Stream item count and VertexCount [ token '}' ]"}},
      {"variants fewer than the variant count",
       prefab(node("TerrainPointCount: 0 TerrainPointVariantCount: 2 StreamCount: 2",
                   stream("INT2", "_VARIANT_BLOCK", "0 ( 0 2 )"))),
       {"3: mismatching Stream item count and variant count [ token '}' ]"}},
      // Element sizes other than 12 (points) and 8 (variant blocks).
      {"FLOAT2 positions",
       prefab(node("TerrainPointCount: 1 StreamCount: 2", stream("FLOAT2", "_POSITION", "0 ( 1.0 2.0 )"))),
       {"3: Stream with unsupported Format encountered in wfb node [ token '}' ]"}},
      {"FLOAT4 normals",
       prefab(node("TerrainPointCount: 1 StreamCount: 2", stream("FLOAT4", "_NORMAL", "0 ( 1.0 2.0 3.0 4.0 )"))),
       {"3: Stream with unsupported Format encountered in wfb node [ token '}' ]"}},
      {"INT variant block",
       prefab(node("TerrainPointCount: 0 TerrainPointVariantCount: 1 StreamCount: 2",
                   stream("INT", "_VARIANT_BLOCK", "0 ( 1 )"))),
       {"3: Stream with unsupported Format encountered in wfb node [ token '}' ]"}},
      {"FLOAT3 variant block",
       prefab(node("TerrainPointCount: 0 TerrainPointVariantCount: 1 StreamCount: 2",
                   stream("FLOAT3", "_VARIANT_BLOCK", "0 ( 1.0 2.0 3.0 )"))),
       {"3: Stream with unsupported Format encountered in wfb node [ token '}' ]"}},
      {"Length written as an integer", prefab(curve(rotation_bezier, "30")), {}},
      {"Cycle written as an integer", prefab(semaphore("10.0 3.0 20.0", "30")), {"3: syntax error [ token '30' ]"}},
      {"five intervals", prefab(semaphore("1.0 2.0 3.0 4.0 5.0")), {"3: syntax error [ token '5.0' ]"}},
      {"two intervals", prefab(semaphore("1.0 2.0")), {"3: syntax error [ token ')' ]"}},
      {"Bezier ends of two forms",
       prefab(curve("Start { Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) } "
                    "End { Position: ( 0.0 0.0 -20.0 ) Direction: ( 0.0 0.0 -1.0 ) }")),
       {"3: syntax error [ token 'Direction' ]"}},
      {"no paragraph", prefab(""), {"3: syntax error [ token '' ]"}},
      {"FormatVersion 1 fails", header(1) + global + node("TerrainPointCount: 0 StreamCount: 0"),
       {"1: unsupported FormatVersion [ token '}' ]"}},
      {"intersection only", prefab("Intersection { InterCurveId: 0 InterPosition: 0.5 InterRadius: 1.0 Flags: 0 }\n"),
       {}},
  };
  for (const case_t& c : cases) {
    // The cases share the assertions below, so the trace adds the case name to a failure.
    SCOPED_TRACE(c.name);
    wyn_owner_list_t owners;
    const parse_result_t r = parse(c.text, wyn_token_start_prefab, owners);
    // An empty message list doubles as the expected success, so a refusal without a message and a
    // message without a refusal both fail.
    EXPECT_EQ(r.ok, c.messages.empty());
    EXPECT_EQ(r.messages, c.messages);
  }
}

// The first node has all three streams, with the variants as INT2. The second has no normals and
// gives its variants as FLOAT2, which is also 8 bytes per element.
TEST(WfbFile, NodeTerrainArraysHoldTheStreamElements) {
  wyn_owner_list_t owners;
  const std::string text =
      prefab(node("TerrainPointCount: 2 TerrainPointVariantCount: 1 StreamCount: 3",
                  terrain + stream("INT2", "_VARIANT_BLOCK", "0 ( 1 2 )")) +
             node("TerrainPointCount: 1 TerrainPointVariantCount: 1 StreamCount: 2",
                  stream("FLOAT3", "_POSITION", "0 ( 4.0 5.0 6.0 )") +
                      stream("FLOAT2", "_VARIANT_BLOCK", "0 ( 1.0 2.0 )")));
  ASSERT_TRUE(parse(text, wyn_token_start_prefab, owners).ok);
  // The parsed tree is fetched through wyn_current_roots(), which takes no argument, and not from
  // the result of parse(), so each test reads it before it parses again.
  const wfb_t* root = wyn_current_roots().wfb;
  ASSERT_EQ(root->nodes.size(), 2u);
  const wfb_node_t& n = *root->nodes[0];
  EXPECT_EQ(n.input_lanes[7], 7u);
  // The lanes are unsigned, so the written -1 reads back as 0xFFFFFFFF.
  EXPECT_EQ(n.output_lanes[0], 0xFFFFFFFFu);
  // Sizes are asserted fatally before indexing, so a short array stops the test instead of being
  // read past its end.
  ASSERT_EQ(n.terrain_positions.size(), 2u);
  EXPECT_EQ(n.terrain_positions[1].x, 1.0f);
  EXPECT_EQ(n.terrain_positions[1].z, 3.0f);
  ASSERT_EQ(n.terrain_normals.size(), 2u);
  EXPECT_EQ(n.terrain_normals[1].y, 2.0f);
  ASSERT_EQ(n.terrain_variants.size(), 1u);
  EXPECT_EQ(n.terrain_variants[0].first_point, 1u);
  EXPECT_EQ(n.terrain_variants[0].point_count, 2u);
  const wfb_node_t& m = *root->nodes[1];
  ASSERT_EQ(m.terrain_positions.size(), 1u);
  EXPECT_EQ(m.terrain_positions[0].y, 5.0f);
  // No _NORMAL stream was given, so the array stays empty; it is not padded to the
  // TerrainPointCount of 1.
  EXPECT_EQ(m.terrain_normals.size(), 0u);
  // An 8-byte element of another type is kept as its two words.
  ASSERT_EQ(m.terrain_variants.size(), 1u);
  // These are the IEEE bit patterns of 1.0 and 2.0: the words are copied as they are, not
  // converted to the integers 1 and 2.
  EXPECT_EQ(m.terrain_variants[0].first_point, 0x3F800000u);
  EXPECT_EQ(m.terrain_variants[0].point_count, 0x40000000u);
}

// A curve end may give a direction and an optional roll instead of a quaternion. The expected
// rotation is computed with the same math helpers, so this test checks how the reader combines
// them and not the helpers themselves. The directions include ones that are not unit length, such
// as (3, -2, 5), and the zero vector.
TEST(WfbFile, BezierDirectionFormTurnsDirectionAndRollIntoRotations) {
  struct case_t {
    float direction[3];
    const char* roll;  // null: no Roll field
    float roll_value;
  } cases[] = {
      {{0, 0, -1}, nullptr, 0},
      {{1, 0, 0}, "0.5", 0.5f},
      {{0, 1, 1}, "-1.25", -1.25f},
      {{3, -2, 5}, nullptr, 0},
      {{0, 0, 0}, "1.0", 1.0f},
  };
  for (const case_t& c : cases) {
    // Writes one curve end. std::to_string prints six decimals, so a component of -1 appears as
    // "-1.000000", a real and not an integer.
    auto end = [&](const char* which, const char* position) {
      std::string s = std::string(which) + " { Position: ( " + position + " ) Direction: ( " +
                      std::to_string(c.direction[0]) + " " + std::to_string(c.direction[1]) + " " +
                      std::to_string(c.direction[2]) + " )";
      // Leaves the field out altogether, which must have the same effect as a roll of 0.
      if (c.roll != nullptr) s += std::string(" Roll: ") + c.roll;
      return s + " } ";
    };
    wyn_owner_list_t owners;
    const parse_result_t r =
        parse(prefab(curve(end("Start", "1.0 2.0 3.0") + end("End", "4.0 5.0 6.0"))), wyn_token_start_prefab, owners);
    // A failed parse might bring no message, so the list is checked before its first entry is
    // used.
    ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0]);
    vec_t<float, 3> angles;
    direction_to_angles(angles, vec_t<float, 3>{c.direction[0], c.direction[1], c.direction[2]});
    // The roll replaces the z angle after the direction has been converted; setting it earlier
    // would let the conversion overwrite it.
    angles.z = c.roll_value;
    quat_t q;
    euler_to_quaternion(angles, q);
    // The curve stores its rotation as w, x, y, z, in the order it is written in the file.
    const float expected[4] = {q.w, q.x, q.y, q.z};
    const wfb_curve_t& curve_read = *wyn_current_roots().wfb->curves[0];
    for (int i = 0; i < 4; ++i) {
      // Both ends were written with the same direction and roll, so one expected value serves for
      // the two.
      EXPECT_NEAR(curve_read.start_rotation[i], expected[i], 1e-6) << i;
      EXPECT_NEAR(curve_read.end_rotation[i], expected[i], 1e-6) << i;
    }
    // The positions differ between the ends, so these two lines catch a swap that the equal
    // rotations would hide.
    EXPECT_EQ(curve_read.start_position[2], 3.0f);
    EXPECT_EQ(curve_read.end_position[0], 4.0f);
  }
}

// One prefab holds several kinds of paragraph, with optional fields given in some and left out in
// others. It shows that each kind goes to its own list in written order, and what a missing field
// becomes.
TEST(WfbFile, RootHoldsEveryParagraphInWrittenOrder) {
  wyn_owner_list_t owners;
  const std::string text = prefab(
      curve(rotation_bezier, "30", "TrafficRule: \"r\" SemaphoreId: 4 ") + curve(rotation_bezier) +
      "Sign { Name: \"s\" Position: ( 1.0 2.0 3.0 ) Rotation: ( 0.0 1.0 0.0 0.0 ) Model: \"m\" Part: \"p\" }\n" +
      "SpawnPoint { Name: \"sp\" Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Type: 2 Flags: 9 }\n" +
      "Semaphore { Name: \"x\" Position: ( 5.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Type: 6 }\n" +
      semaphore("10.0 3.0 20.0") + semaphore("1.0 2.0 3.0 4.0") +
      "Semaphore { Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Type: 1 SemaphoreId: 8 Intervals: ( 1.0 "
      "2.0 3.0 ) Cycle: 6.0 Profile: \"pr\" ModelOverride: \"mo\" SemaphoreVariant: \"sv\" Flags: 3 }\n" +
      "MapPoint { Index: 7 MapVisualFlags: 1 MapNavFlags: 2 Position: ( 0.0 0.0 0.0 ) Neighbours: ( 1 2 3 4 5 6 ) }\n"
      "MapPoint { MapVisualFlags: 0 MapNavFlags: 0 Position: ( 0.0 0.0 0.0 ) Neighbours: ( 1 2 3 4 5 6 ) }\n"
      "Intersection { InterCurveId: 0 InterPosition: 0.5 InterRadius: 1.0 Flags: 0 }\n"
      "TriggerPoint { TriggerId: 5 TriggerAction: \"a\" TriggerRange: 2.5 TriggerResetDelay: 1.0 TriggerResetDist: "
      "3.0 Flags: 1 Position: ( 0.0 0.0 0.0 ) Neighbours: ( 3 4 ) }\n"
      "TriggerPoint { Index: 9 TriggerId: 6 TriggerAction: \"b\" TriggerRange: 1.0 TriggerResetDelay: 1.0 "
      "TriggerResetDist: 1.0 Flags: 0 Position: ( 0.0 0.0 0.0 ) Neighbours: ( 0 0 ) }\n"
      "TriggerPoint { TriggerId: 7 TriggerAction: \"c\" TriggerRange: 1.0 TriggerResetDelay: 1.0 "
      "TriggerResetDist: 1.0 Flags: 0 Position: ( 0.0 0.0 0.0 ) Neighbours: ( 0 0 ) }\n");
  ASSERT_TRUE(parse(text, wyn_token_start_prefab, owners).ok);
  const wfb_t* root = wyn_current_roots().wfb;
  // The Global count is kept as written, 5, though the body has no nodes.
  EXPECT_EQ(root->global->node_count, 5u);
  EXPECT_EQ(root->nodes.size(), 0u);
  ASSERT_EQ(root->curves.size(), 2u);
  // Length was written as the integer "30" and is stored as a real.
  EXPECT_EQ(root->curves[0]->length, 30.0f);
  EXPECT_EQ(root->curves[0]->semaphore_id, 4u);
  EXPECT_STREQ(root->curves[0]->traffic_rule.c_str(), "r");
  // The second curve has no SemaphoreId, and an absent id is stored as all ones, the same value a
  // written -1 gives.
  EXPECT_EQ(root->curves[1]->semaphore_id, 0xFFFFFFFFu);
  EXPECT_EQ(root->curves[1]->end_rotation[2], 1.0f);
  ASSERT_EQ(root->signs.size(), 1u);
  EXPECT_STREQ(root->signs[0]->part.c_str(), "p");
  EXPECT_EQ(root->signs[0]->rotation[1], 1.0f);
  EXPECT_EQ(root->spawn_points[0]->flags, 9u);
  ASSERT_EQ(root->semaphores.size(), 4u);
  // This semaphore ends after its type, without intervals or a cycle; the cycle then reads 0 and
  // the model is empty.
  const wfb_semaphore_t& short_form = *root->semaphores[0];
  EXPECT_EQ(short_form.type, 6u);
  EXPECT_EQ(short_form.id, 0xFFFFFFFFu);
  EXPECT_EQ(short_form.cycle, 0.0f);
  EXPECT_STREQ(short_form.model.c_str(), "");
  // With three intervals the fourth repeats the second: 10 3 20 becomes 10 3 20 3, and 1 2 3
  // becomes 1 2 3 2. Four written values are kept as they are.
  const float intervals[3][4] = {{10, 3, 20, 3}, {1, 2, 3, 4}, {1, 2, 3, 2}};
  // The offset of 1 skips the short form at position 0, which has no intervals to compare.
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(root->semaphores[s + 1]->intervals[i], intervals[s][i]) << s << " " << i;
  const wfb_semaphore_t& full = *root->semaphores[3];
  EXPECT_EQ(full.id, 8u);
  // The value written as Profile lands in the same member as Model.
  EXPECT_STREQ(full.model.c_str(), "pr");
  EXPECT_STREQ(full.model_override.c_str(), "mo");
  EXPECT_STREQ(full.semaphore_variant.c_str(), "sv");
  EXPECT_EQ(full.flags, 3u);
  ASSERT_EQ(root->map_points.size(), 2u);
  EXPECT_EQ(root->map_points[0]->index, 7u);
  // A map point without an Index takes its position in the list, here 1; it does not count on from
  // the 7 before it.
  EXPECT_EQ(root->map_points[1]->index, 1u);
  EXPECT_EQ(root->map_points[1]->neighbours[5], 6u);
  ASSERT_EQ(root->trigger_points.size(), 3u);
  EXPECT_EQ(root->trigger_points[0]->index, 0u);
  EXPECT_EQ(root->trigger_points[1]->index, 9u);
  // The same rule for trigger points: the third gets its position 2, not 10, although the one
  // before it has an explicit 9.
  EXPECT_EQ(root->trigger_points[2]->index, 2u);
  EXPECT_EQ(root->trigger_points[0]->neighbours[1], 4u);
  EXPECT_EQ(root->trigger_points[0]->range, 2.5f);
}

}  // namespace
}  // namespace zarun
