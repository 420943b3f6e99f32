/*
 * Compiles small prefabs written as text and checks the resulting bytes, messages and verdict.
 * Each test changes a prefab_text_t; build() parses it, runs build_compiled_prefab into a memory
 * file and returns the outcome, which the tests read back as little-endian words. Sections are
 * found through the header: words 1 to 11 hold the counts, words 12 to 23 the byte offsets. Some
 * failures still leave bytes behind and others leave none, and the tests pin down which.
 */
#include "zfb_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "prefab_text.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/strings/token.h"
#include "support/memory_device.h"
#include "support/message_capture.h"
#include "zfb_layout.h"

namespace zarun {
namespace {

using test::prefab_text_t;

// What one build leaves behind. With ok false the bytes may still hold a header and sections, so
// tests look at both.
struct build_t {
  bool ok = false;
  std::string bytes;
  std::vector<std::string> messages;

  // An offset past the end fails the test and yields 0 instead of reading outside the string. The
  // 64-bit parameter keeps at + 4 from wrapping when the offset itself came from a 32-bit word of
  // the file.
  uint32_t u32(uint64_t at) const {
    EXPECT_LE(at + 4, bytes.size());
    return at + 4 <= bytes.size() ? load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + at) : 0;
  }
  // The low word comes first in the file.
  uint64_t u64(uint64_t at) const { return u32(at) | uint64_t{u32(at + 4)} << 32; }
  uint32_t header(uint32_t word) const { return u32(4 * word); }
};

// A text that does not parse gives a default result: not ok, no bytes and no messages.
build_t build(const prefab_text_t& prefab) {
  wyn_owner_list_t owners;
  build_t result;
  wfb_t* root = test::parse_prefab(prefab.text(), owners);
  if (root == nullptr) return result;
  // Capturing starts after the parse, so the messages collected are those of the build alone.
  test::message_capture_t capture;
  test::memory_file_t out("/out.zfb", "");
  result.ok = build_compiled_prefab(&out, *root, "/p/t.wfb");
  result.bytes = out.contents;
  for (const auto& m : capture.messages) result.messages.push_back(m.text);
  // The parsed objects are released once the builder is done with root; the result holds copies
  // and outlives them.
  owners.destroy_all();
  return result;
}

// Fails the test when the text is no token, so that a mistyped expectation does not pass as some
// default value.
uint64_t token_of(const char* text) {
  token_t t;
  EXPECT_TRUE(text_to_token(t, text)) << text;
  return t.value();
}

// Two nodes joined by one curve from node 0's lane to node 1.
prefab_text_t two_nodes() {
  prefab_text_t p;
  // Node 0 names curve 0, but no curve is added here: a test that wants the graph to build has to
  // add curve 0 itself.
  p.node(0, {0});
  p.node(1, {}, {}, {}, 0, -10);
  return p;
}

// Names fall in two groups. Curve, sign, semaphore profile and trigger action names are cut to
// their last 12 characters, and a curve name that still does not convert becomes token 0 without a
// message. Models, parts and semaphore variants are not cut: one that does not convert is reported
// and fails the build, though the file is still written with 0 in that field.
TEST(zfb_builder, stores_names_as_tokens_and_reports_those_that_must_convert) {
  struct case_t {
    const char* what;
    std::function<void(prefab_text_t&)> add;
    bool ok;
    std::vector<std::string> messages;
    uint32_t header_word;  // the offset of the section checked
    // Counted from the start of the section, so it falls in the first record: 44 in the sign
    // section is the part, 36 the model.
    uint32_t at;           // within the section
    uint64_t token;
  };
  const std::vector<case_t> cases = {
      {"a curve name with a character no token has", [](prefab_text_t& p) { p.curve(0, "lane-1", 2); }, true, {}, 13,
       0, 0},
      {"a curve name of 16 characters keeps its last 12",
       [](prefab_text_t& p) { p.curve(0, "abcdefghijklmnop", 2); }, true, {}, 13, 0, token_of("efghijklmnop")},
      {"a sign name of 13 characters is cut",
       [](prefab_text_t& p) {
         // Node 0 refers to curve 0; without it the navigation graph would fail and add messages
         // of its own.
         p.curve(0, "c", 2);
         p.sign("abcdefghijklm", "post", "arm");
       },
       true, {}, 14, 0, token_of("bcdefghijklm")},
      {"a sign's part", [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.sign("s", "post", "arm");
       },
       true, {}, 14, 44, token_of("arm")},
      {"a sign model of 13 characters",
       [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.sign("s", "abcdefghijklm");
       },
       false, {"Wrong model name (abcdefghijklm)"}, 14, 36, 0},
      {"a sign part with a slash",
       [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.sign("s", "post", "a/b");
       },
       false, {"Wrong part name (a/b)"}, 14, 44, 0},
      {"a semaphore profile of 22 characters is cut",
       [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.semaphore("abcdefghij_klmnopqrstu");
       },
       true, {}, 15, 56, token_of("_klmnopqrstu")},
      {"a semaphore variant of 13 characters",
       [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.semaphore("lights", "abcdefghijklm");
       },
       false, {"Wrong traffic semaphore variant name (abcdefghijklm)"}, 15, 72, 0},
      {"a semaphore model with a dot",
       [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.semaphore("lights", "", "a.b");
       },
       false, {"Wrong traffic semaphore model name (a.b)"}, 15, 64, 0},
      {"a trigger action of 14 characters is cut",
       [](prefab_text_t& p) {
         p.curve(0, "c", 2);
         p.trigger_point(0, "hud_abcdefghij");
       },
       true, {}, 21, 4, token_of("d_abcdefghij")},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    prefab_text_t p = two_nodes();
    c.add(p);
    const build_t b = build(p);
    EXPECT_EQ(b.ok, c.ok);
    EXPECT_EQ(b.messages, c.messages);
    // The section is found through its header offset, which holds in the failing rows too, as the
    // header is written there.
    EXPECT_EQ(b.u64(b.header(c.header_word) + c.at), c.token);
  }
}

// The two points are compared as (0, 1) and again as (1, 0), so one close pair gives two equal
// messages. The limit lies between the distances 0.05 and 0.2.
TEST(zfb_builder, reports_each_overlapping_pair_of_spawn_points_once_per_order) {
  struct case_t {
    float second_x;
    size_t messages;
  } cases[] = {{0.05f, 2}, {0.2f, 0}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.second_x);
    prefab_text_t p = two_nodes();
    p.curve(0, "c", 2);
    p.spawn_point(0);
    p.spawn_point(c.second_x);
    const build_t b = build(p);
    EXPECT_EQ(b.ok, c.messages == 0);
    // A count of 0 makes an empty vector, so the same line also checks that nothing was reported.
    EXPECT_EQ(b.messages, std::vector<std::string>(c.messages, "Spawn points overlapping detected! (/p/t.wfb)"));
  }
}

TEST(zfb_builder, lays_out_the_sections_after_the_header) {
  // Two nodes, three curves (two leading nowhere), no other object: the two
  // node map points, one navigation node per prefab node and none at a
  // curve end.
  prefab_text_t p = two_nodes();
  p.curve(0, "c", 2);
  p.curve(1, "d", 0, {}, {}, -20);
  p.curve(2, "e", 0, {}, {}, -40);
  const build_t b = build(p);
  EXPECT_TRUE(b.ok);
  // The offsets add up from the 96-byte header: 2 nodes of 104 bytes end at 304, 3 curves of 132
  // at 700, 2 map points of 48 at 796. An empty section takes no room and shares its offset with
  // the next one.
  const std::vector<uint32_t> expected = {25,  2,   3,   0,   0,   0,   0,   0,   2,   0,   0,   2,
                                          96,  304, 700, 700, 700, 700, 700, 700, 700, 796, 796, 796};
  for (uint32_t w = 0; w < expected.size(); ++w) EXPECT_EQ(b.header(w), expected[w]) << "word " << w;
  EXPECT_EQ(b.bytes.size(), 796u + 2 * 188);
  // Curve 0 maps to navigation node 1, the others to none.
  EXPECT_EQ(b.u32(304 + 128), 1u);
  // Curve 1's record starts 132 bytes after curve 0's, and its last word, at 128, is the
  // navigation node.
  EXPECT_EQ(b.u32(304 + 132 + 128), zfb_none);
}

TEST(zfb_builder, a_curve_index_that_no_curve_uses_keeps_a_zeroed_record) {
  // Both curves name index 0: the later one fills record 0, and record 1
  // stays zero but for its navigation node.
  prefab_text_t p = two_nodes();
  p.curve(0, "c", 2);
  p.curve(0, "d", 0, {}, {}, -20);
  const build_t b = build(p);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.messages, std::vector<std::string>{});
  // The count is that of the curves listed, not of the indices used, so a record nobody fills is
  // still part of the section.
  ASSERT_EQ(b.header(2), 2u);
  EXPECT_EQ(b.u64(304), token_of("d"));
  const uint32_t unused = 304 + 132;
  // The zeros cover the link slots as well, which hold zfb_none for an unused link in a filled
  // record.
  EXPECT_EQ(b.bytes.substr(unused, 128), std::string(128, '\0'));
  EXPECT_EQ(b.u32(unused + 128), zfb_none);
}

TEST(zfb_builder, without_curves_each_prefab_node_has_a_navigation_record_without_connections) {
  prefab_text_t p;
  p.node(0);
  p.node(1, {}, {}, {}, 0, -10);
  p.node(2, {}, {}, {}, 10, 0);
  const build_t b = build(p);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.header(10), 0u);  // no intersections
  ASSERT_EQ(b.header(11), 3u);
  const uint32_t nav = b.header(23);
  // Navigation records are the last section, so their end is the end of the file.
  EXPECT_EQ(b.bytes.size(), nav + 3u * 188);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t at = nav + 188 * i;
    EXPECT_EQ(static_cast<uint8_t>(b.bytes[at]), 0);
    // A record opens with one byte of kind, two of index and one of connection count. Read as one
    // little-endian word, the index sits in bits 8 to 23.
    EXPECT_EQ(b.u32(at) >> 8 & 0xFFFF, i);
    EXPECT_EQ(static_cast<uint8_t>(b.bytes[at + 3]), 0);
  }
}

// Terrain follows the order in which the nodes are listed, while node records stand at their
// node's index. Node 1 is listed first and owns point 0; node 0 comes second and owns points 1 and
// 2, yet its record is the first.
TEST(zfb_builder, writes_terrain_node_by_node_and_counts_them_in_the_node_records) {
  prefab_text_t p;
  p.node(1, {}, {{1, 0, 0}}, {}, 0, -10);
  p.node(0, {}, {{2, 0, 0}, {3, 0, 0}}, {{0, 1}, {1, 1}});
  const build_t b = build(p);
  EXPECT_TRUE(b.ok);
  // The record of node 0 (listed second) starts after node 1's point.
  EXPECT_EQ(b.u32(96 + 0), 1u);
  EXPECT_EQ(b.u32(96 + 4), 2u);
  EXPECT_EQ(b.u32(96 + 8), 0u);
  EXPECT_EQ(b.u32(96 + 12), 2u);
  // Node 1's record, 104 bytes further on, starts at point 0 with one point.
  EXPECT_EQ(b.u32(96 + 104), 0u);
  EXPECT_EQ(b.u32(96 + 104 + 4), 1u);
  const uint32_t positions = b.header(17), variants = b.header(19);
  EXPECT_EQ(std::bit_cast<float>(b.u32(positions)), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(b.u32(positions + 12)), 2.0f);
  EXPECT_EQ(std::bit_cast<float>(b.u32(positions + 24)), 3.0f);
  EXPECT_EQ(std::bit_cast<float>(b.u32(b.header(18) + 4)), 1.0f);  // a normal
  // A variant's first point counts from its own node's points: the second variant keeps the 1 it
  // was given, although that point is number 2 in the whole file.
  EXPECT_EQ(b.u32(variants + 8), 1u);
  EXPECT_EQ(b.u32(variants + 12), 1u);
}

TEST(zfb_builder, reports_a_graph_that_cannot_be_built_and_writes_no_navigation_records) {
  prefab_text_t p;
  p.node(0, {0});
  const build_t b = build(p);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.messages, (std::vector<std::string>{"Encountered invalid index of nav curve 0 >= 0",
                                                  "Failed to generate navigational nodes! (/p/t.wfb)"}));
  // The header still counts one navigation record while the file ends where that section would
  // start. A caller has to go by the result, not by the counts.
  EXPECT_EQ(b.header(11), 1u);
  EXPECT_EQ(b.bytes.size(), b.header(23));
}

// These checks come before any output: a refused prefab leaves the file empty, unlike a bad name
// or a failed graph. They also do not stop at the first fault, so several rows expect more than
// one message.
TEST(zfb_builder, refuses_prefabs_whose_parts_do_not_hold_together) {
  const std::string file = "[prefab] /p/t.wfb: ";
  struct case_t {
    const char* what;
    std::function<void(prefab_text_t&)> change;
    std::vector<std::string> messages;
  };
  const std::vector<case_t> cases = {
      {"seven nodes",
       [](prefab_text_t& p) {
         // Indices 2 to 6 join the two nodes already there, which makes seven.
         for (uint32_t i = 2; i < 7; ++i) p.node(i);
       },
       {file + "the prefab has 7 nodes; at most 6 fit."}},
      {"more curves than 16 bits can name",
       [](prefab_text_t& p) { p.curve_count = 65536; },
       {file + "the prefab has 65536 curves; at most 65535 fit.",
        file + "the global record counts 65536 curves, but the file has 1."}},
      {"fewer nodes than counted", [](prefab_text_t& p) { p.node_count = 3; },
       {file + "the global record counts 3 nodes, but the file has 2."}},
      {"fewer signs, semaphores and spawn points than counted",
       [](prefab_text_t& p) {
         // Setting a count by hand changes what the global record declares and adds no object.
         p.sign_count = 1;
         p.semaphore_count = 2;
         p.spawn_count = 1;
       },
       {file + "the global record counts 1 signs, but the file has 0.",
        file + "the global record counts 2 semaphores, but the file has 0.",
        file + "the global record counts 1 spawn points, but the file has 0."}},
      {"fewer map and trigger points than counted",
       [](prefab_text_t& p) {
         p.map_point_count = 1;
         p.trigger_count = 1;
       },
       {file + "the global record counts 1 map points, but the file has 0.",
        file + "the global record counts 1 trigger points, but the file has 0."}},
      {"indices not below their counts",
       [](prefab_text_t& p) {
         p.node(2);
         p.node_count = 2;  // the third node is not read; node 1 now stands beyond
         // Each replacement is as long as the text it replaces, 8 characters here and 16 for the
         // curve, and changes just the index.
         p.nodes_text.replace(p.nodes_text.find("Index: 1"), 8, "Index: 2");
         p.others.replace(p.others.find("Curve { Index: 0"), 16, "Curve { Index: 1");
         p.map_point(1, 0, 0, {});
         p.trigger_point(4, "t");
       },
       {file + "node index 2 is not below the count 2.", file + "curve index 1 is not below the count 1.",
        file + "map point index 1 is not below the count 1.", file + "trigger point index 4 is not below the count 1."}},
      {"terrain counts other than the nodes' sums",
       [](prefab_text_t& p) {
         p.node(2, {}, {{1, 0, 0}}, {{0, 1}});
         // One count is set above the nodes' sum of 1 and the other below it, as a difference
         // either way is refused.
         p.terrain_point_count = 2;
         p.terrain_variant_count = 0;
       },
       {file + "the global record counts 2 terrain points, but the nodes have 1.",
        file + "the global record counts 0 terrain point variants, but the nodes have 1."}},
      {"map point neighbours",
       [](prefab_text_t& p) {
         // A neighbour of -1 is an unused slot, allowed at the end as in point 0. Point 1 has a
         // used slot after it, and point 2 names 3 where indices end at 2.
         p.map_point(0, 0, 0, {1, -1});
         p.map_point(1, 0, 0, {-1, 0});
         p.map_point(2, 0, 0, {0, 3});
       },
       {file + "map point 1 lists neighbour 0 after an unused one.",
        file + "map point 2 names neighbour 3, not below the map point count 3."}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    prefab_text_t p = two_nodes();
    // With curve 0 in place the prefab is sound, so the messages stem from the row's change alone.
    p.curve(0, "c", 2);
    c.change(p);
    const build_t b = build(p);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.messages, c.messages);
    EXPECT_EQ(b.bytes, "");
  }
}

TEST(zfb_builder, refuses_curve_links_that_the_intersections_cannot_follow) {
  prefab_text_t p = two_nodes();
  // The unused slot -1 stands before the link to curve 1, and used links have to come first.
  p.curve(0, "c", 2, {-1, 1});
  p.curve(1, "d", 2, {}, {0}, -10);
  const build_t b = build(p);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.messages, std::vector<std::string>{"[prefab] Curve 0 lists an unused next curve before a used one."});
  // Unlike the refusals above, this one comes with a header written, and it counts no
  // intersections.
  EXPECT_EQ(b.header(10), 0u);
}

}  // namespace
}  // namespace zarun
