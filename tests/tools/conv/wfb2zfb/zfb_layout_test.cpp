/*
 * Checks the compiled prefab's binary layout apart from the builder: the section offsets computed
 * from the counts, the count of used link slots, the bytes each record writer produces, and the
 * cutting of long names. The writers share one test, which takes its records from record_cases():
 * each gives a size, a closure that writes the record and the fields expected in it. The test then
 * demands that those fields tile the record exactly, so a changed record needs its size, writer
 * and field list changed together.
 */
#include "zfb_layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/strings/mstring.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

// Each offset is the previous one plus count times record size. In the row with all sections, 1
// node of 104 bytes moves the curves to 96 + 104 = 200, and 2 curves of 132 move the signs to 464.
// The count of 6 terrain points is used twice, for positions and for normals. The count of
// navigation nodes moves nothing, as they come last.
TEST(ZfbHeaderInit, OffsetsFollowTheCountsOfEachSection) {
  struct case_t {
    const char* name;
    zfb_counts_t counts;
    zfb_offsets_t expected;
  };
  const case_t cases[] = {
      // 2 nodes, 3 curves, the two map points of the nodes and the two
      // records of one split.
      {"two nodes, three curves", {2, 3, 0, 0, 0, 0, 0, 2, 0, 2, 0},
       {96, 304, 700, 700, 700, 700, 700, 700, 700, 796, 796, 828}},
      // Every count different, so that a count used for the wrong section,
      // or a wrong record size, moves some offset.
      {"all sections", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {96, 200, 464, 620, 956, 1136, 1208, 1280, 1336, 1720, 2152, 2312}},
      {"empty", {}, {96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    zfb_header_t header;
    // The offsets are worth comparing only after success, so a refusal ends the test here.
    ASSERT_TRUE(zfb_header_init(header, c.counts));
    const zfb_offsets_t& o = header.offsets;
    const zfb_offsets_t& e = c.expected;
    // Comparing whole lists shows all twelve offsets in one failure, which makes it plain where a
    // shift begins.
    EXPECT_EQ(std::vector<uint32_t>({o.nodes, o.curves, o.signs, o.semaphores, o.spawn_points, o.terrain_positions,
                                     o.terrain_normals, o.terrain_variants, o.map_points, o.trigger_points,
                                     o.intersections, o.nav_nodes}),
              std::vector<uint32_t>({e.nodes, e.curves, e.signs, e.semaphores, e.spawn_points, e.terrain_positions,
                                     e.terrain_normals, e.terrain_variants, e.map_points, e.trigger_points,
                                     e.intersections, e.nav_nodes}));
  }
}

// An offset has to stay below 2^32 to fit its header word. With 268435450 intersections of 16
// bytes the next section would start at 96 + 4294967200 = 4294967296, one past the largest value;
// one record fewer ends at 4294967280 and passes.
TEST(ZfbHeaderInit, AnOffsetPast32BitsIsRefused) {
  struct case_t {
    const char* name;
    zfb_counts_t counts;
    bool fits;
    std::string message;
  };
  const case_t cases[] = {
      // (2^32 - 96) / 16 - 1 records end 16 bytes before 4 GiB.
      {"last offset just fits", {0, 0, 0, 0, 0, 0, 0, 0, 0, 268435449, 0}, true, ""},
      {"last offset at 4 GiB", {0, 0, 0, 0, 0, 0, 0, 0, 0, 268435450, 0}, false,
       "[prefab] The compiled prefab is too large: its navigation nodes would start at byte 4294967296."},
      // 32-bit arithmetic would wrap to a small offset here.
      {"a huge node count", {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false,
       "[prefab] The compiled prefab is too large: its curves would start at byte 446676598776."},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    test::message_capture_t capture;
    zfb_header_t header;
    EXPECT_EQ(zfb_header_init(header, c.counts), c.fits);
    if (c.fits) {
      EXPECT_TRUE(capture.messages.empty());
    } else {
      // One message is expected even when later sections would not fit either: the huge node count
      // pushes all that follows past the limit, but just the curves are named.
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].text, c.message);
    }
  }
}

// Entries other than zfb_none count wherever they stand, so a gap does not end the count: {0,
// none, 7, none} gives 2. The value 0 is a real index and counts as used.
TEST(ZfbUsedCount, CountsTheEntriesInUse) {
  struct case_t {
    uint32_t values[4];
    uint32_t expected;
  };
  const case_t cases[] = {
      {{5, zfb_none, zfb_none, zfb_none}, 1},
      {{zfb_none, zfb_none, zfb_none, zfb_none}, 0},
      {{0, 1, 2, 3}, 4},
      {{0, zfb_none, 7, zfb_none}, 2},
  };
  for (const case_t& c : cases) EXPECT_EQ(zfb_used_count(c.values), c.expected);
}

// One field of a written record: where it lies, its width, its value.
struct field_t {
  uint32_t at;
  uint32_t width;
  uint64_t value;
};

// Floats are compared by their bit patterns, so a value has to be stored exactly and no tolerance
// applies.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// One writer to check. The size bounds the record and the fields have to account for each of its
// bytes.
struct record_case_t {
  const char* name;
  uint32_t size;
  // Gets a buffer with room past the record and writes from its start.
  std::function<void(uint8_t*)> write;
  std::vector<field_t> fields;
};

std::vector<field_t> vec3_fields(uint32_t at, float x, float y, float z) {
  return {{at, 4, bits(x)}, {at + 4, 4, bits(y)}, {at + 8, 4, bits(z)}};
}
// The w component is stored first, then x, y and z.
std::vector<field_t> quat_fields(uint32_t at, float w, float x, float y, float z) {
  return {{at, 4, bits(w)}, {at + 4, 4, bits(x)}, {at + 8, 4, bits(y)}, {at + 12, 4, bits(z)}};
}
// Consecutive 32-bit words: each value moves the offset on by 4, so a list given at 76 with 11
// values ends at 120.
std::vector<field_t> u32_fields(uint32_t at, std::initializer_list<uint32_t> values) {
  std::vector<field_t> fields;
  for (uint32_t value : values) {
    fields.push_back({at, 4, value});
    at += 4;
  }
  return fields;
}
// Strings field lists together without checking them; overlaps and gaps come to light when the
// record is tested.
std::vector<field_t> join(std::initializer_list<std::vector<field_t>> parts) {
  std::vector<field_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Values within a record mostly differ, so two fields written in each other's place show up. The
// closures capture their record by copy because they run after this function has returned and its
// locals are gone.
std::vector<record_case_t> record_cases() {
  std::vector<record_case_t> cases;

  zfb_header_t header;
  header.counts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  header.offsets = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  // The leading 25 is in neither counts nor offsets: the writer supplies it. With 11 counts and 12
  // offsets that makes 24 words, or 96 bytes.
  cases.push_back({"header", zfb_header_size, [=](uint8_t* out) { zfb_write_header(out, header); },
                   u32_fields(0, {25, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                  23})});

  zfb_node_t node;
  node.first_terrain_point = 1;
  node.terrain_point_count = 2;
  node.first_terrain_variant = 3;
  node.terrain_variant_count = 4;
  node.position = {5.5f, 6.5f, 7.5f};
  node.direction = {0.25f, 0.5f, 0.75f};
  // Input lanes count from 100 and output lanes from 200, so swapped lists or shifted slots give a
  // wrong value.
  for (uint32_t i = 0; i < 8; ++i) {
    node.input_lanes[i] = 100 + i;
    node.output_lanes[i] = 200 + i;
  }
  cases.push_back({"node", zfb_node_size, [=](uint8_t* out) { zfb_write_node(out, node); },
                   join({u32_fields(0, {1, 2, 3, 4}), vec3_fields(16, 5.5f, 6.5f, 7.5f),
                         vec3_fields(28, 0.25f, 0.5f, 0.75f),
                         u32_fields(40, {100, 101, 102, 103, 104, 105, 106, 107}),
                         u32_fields(72, {200, 201, 202, 203, 204, 205, 206, 207})})});

  zfb_curve_t curve;
  // Each byte of the token is different, which exposes a wrong byte order or swapped halves.
  curve.name = token_t(0x0102030405060708ull);
  curve.flags = 0x00030011;
  curve.leads_to_nodes = 0x5;
  curve.start = {1.0f, 2.0f, 3.0f};
  curve.end = {4.0f, 5.0f, 6.0f};
  curve.start_rotation = {0.1f, 0.2f, 0.3f, 0.4f};
  curve.end_rotation = {0.5f, 0.6f, 0.7f, 0.8f};
  curve.length = 12.5f;
  const uint32_t next[4] = {7, 8, zfb_none, zfb_none};
  const uint32_t previous[4] = {9, zfb_none, zfb_none, zfb_none};
  std::memcpy(curve.next, next, sizeof next);
  std::memcpy(curve.previous, previous, sizeof previous);
  curve.next_count = 2;
  curve.previous_count = 1;
  curve.semaphore_id = 33;
  curve.traffic_rule = token_t(0x1112131415161718ull);
  curve.nav_node = 44;
  // The run of 11 words at 76 holds four next links, four previous links, the two counts and the
  // semaphore id. The rule token follows at 120 and the navigation node at 128, ending the record
  // at 132.
  cases.push_back({"curve", zfb_curve_size, [=](uint8_t* out) { zfb_write_curve(out, curve); },
                   join({{{0, 8, 0x0102030405060708ull}}, u32_fields(8, {0x00030011, 0x5}),
                         vec3_fields(16, 1, 2, 3), vec3_fields(28, 4, 5, 6), quat_fields(40, 0.1f, 0.2f, 0.3f, 0.4f),
                         quat_fields(56, 0.5f, 0.6f, 0.7f, 0.8f), {{72, 4, bits(12.5f)}},
                         u32_fields(76, {7, 8, zfb_none, zfb_none, 9, zfb_none, zfb_none, zfb_none, 2, 1, 33}),
                         {{120, 8, 0x1112131415161718ull}, {128, 4, 44}}})});

  zfb_sign_t sign;
  sign.name = token_t(11);
  sign.position = {1, 2, 3};
  sign.rotation = {4, 5, 6, 7};
  sign.model = token_t(0xAABBCCDDEEull);
  sign.part = token_t(0x123456789ull);
  // Fields are packed without padding: the model token starts at 36, which is no multiple of 8, so
  // the 8-byte values cannot be assumed aligned.
  cases.push_back({"sign", zfb_sign_size, [=](uint8_t* out) { zfb_write_sign(out, sign); },
                   join({{{0, 8, 11}}, vec3_fields(8, 1, 2, 3), quat_fields(20, 4, 5, 6, 7),
                         {{36, 8, 0xAABBCCDDEEull}, {44, 8, 0x123456789ull}}})});

  zfb_semaphore_t semaphore;
  semaphore.position = {1, 2, 3};
  semaphore.rotation = {4, 5, 6, 7};
  semaphore.type = 8;
  semaphore.id = 9;
  const float intervals[4] = {10, 11, 12, 13};
  std::memcpy(semaphore.intervals, intervals, sizeof intervals);
  semaphore.cycle = 14;
  semaphore.profile = token_t(15);
  semaphore.model = token_t(16);
  semaphore.variant = token_t(17);
  semaphore.flags = 18;
  // The helper for rotations serves for the four intervals too, as both are four floats in a row.
  cases.push_back({"semaphore", zfb_semaphore_size, [=](uint8_t* out) { zfb_write_semaphore(out, semaphore); },
                   join({vec3_fields(0, 1, 2, 3), quat_fields(12, 4, 5, 6, 7), u32_fields(28, {8, 9}),
                         quat_fields(36, 10, 11, 12, 13), {{52, 4, bits(14)}, {56, 8, 15}, {64, 8, 16}, {72, 8, 17}},
                         u32_fields(80, {18})})});

  zfb_spawn_t spawn;
  spawn.position = {1, 2, 3};
  spawn.rotation = {4, 5, 6, 7};
  spawn.type = 8;
  spawn.flags = 9;
  cases.push_back({"spawn point", zfb_spawn_size, [=](uint8_t* out) { zfb_write_spawn(out, spawn); },
                   join({vec3_fields(0, 1, 2, 3), quat_fields(12, 4, 5, 6, 7), u32_fields(28, {8, 9})})});

  cases.push_back({"terrain position", zfb_terrain_position_size,
                   [=](uint8_t* out) { zfb_write_terrain_vector(out, {1.5f, 2.5f, 3.5f}); },
                   vec3_fields(0, 1.5f, 2.5f, 3.5f)});
  // The two arguments are stored in the order given, 4 bytes each.
  cases.push_back({"terrain variant", zfb_terrain_variant_size,
                   [=](uint8_t* out) { zfb_write_terrain_variant(out, 3, 4); }, u32_fields(0, {3, 4})});

  zfb_map_point_t map_point;
  map_point.visual_flags = 1;
  map_point.nav_flags = 2;
  map_point.position = {3, 4, 5};
  const uint32_t neighbours[6] = {6, 7, 8, 9, 10, 11};
  std::memcpy(map_point.neighbours, neighbours, sizeof neighbours);
  // A count of 12 is more than the six slots, which shows that the writer stores the number as it
  // is and does not derive it from the neighbours.
  map_point.neighbour_count = 12;
  cases.push_back({"map point", zfb_map_point_size, [=](uint8_t* out) { zfb_write_map_point(out, map_point); },
                   join({u32_fields(0, {1, 2}), vec3_fields(8, 3, 4, 5), u32_fields(20, {6, 7, 8, 9, 10, 11, 12})})});

  zfb_trigger_point_t trigger;
  trigger.trigger_id = 1;
  trigger.action = token_t(0x0A0B0C0D0E0Full);
  trigger.range = 2;
  trigger.reset_delay = 3;
  trigger.reset_distance = 4;
  trigger.flags = 5;
  trigger.position = {6, 7, 8};
  trigger.neighbours[0] = 9;
  trigger.neighbours[1] = 10;
  // The action token starts at 4, right after the id, again without padding. Three floats, the
  // flags, the position and two neighbours bring the record to 48 bytes.
  cases.push_back({"trigger point", zfb_trigger_point_size,
                   [=](uint8_t* out) { zfb_write_trigger_point(out, trigger); },
                   join({u32_fields(0, {1}), {{4, 8, 0x0A0B0C0D0E0Full}},
                         {{12, 4, bits(2)}, {16, 4, bits(3)}, {20, 4, bits(4)}}, u32_fields(24, {5}),
                         vec3_fields(28, 6, 7, 8), u32_fields(40, {9, 10})})});

  // The last value has bits set in both 16-bit halves, so a writer that stored half of it would be
  // noticed.
  const zfb_intersection_t intersection = {1, 2.5f, 3.5f, 0x10020};
  cases.push_back({"intersection", zfb_intersection_size,
                   [=](uint8_t* out) { zfb_write_intersection(out, intersection); },
                   {{0, 4, 1}, {4, 4, bits(2.5f)}, {8, 4, bits(3.5f)}, {12, 4, 0x10020}}});

  // Two used connections (the second with fewer curves than slots), six
  // unused ones whose record contents must not show.
  zfb_nav_node_t nav;
  nav.kind = 1;
  nav.index = 0x1234;
  nav.connection_count = 2;
  nav.connections[0] = {0x0102, 7.5f, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The count is 2, yet all eight slots hold numbers: 13 to 18 are leftovers, and the file has to
  // show 0xFFFF in their place.
  nav.connections[1] = {0x0304, 9.5f, 2, {11, 12, 13, 14, 15, 16, 17, 18}};
  for (uint32_t j = 2; j < 8; ++j) nav.connections[j] = {0x5555, 1.0f, 3, {1, 1, 1, 1, 1, 1, 1, 1}};
  // The index is two bytes wide and starts at the odd offset 1, between the single bytes of kind
  // and connection count.
  std::vector<field_t> nav_fields = {{0, 1, 1}, {1, 2, 0x1234}, {3, 1, 2}};
  auto add_connection = [&](uint32_t j, uint16_t target, uint32_t length, uint8_t count,
                            std::initializer_list<uint16_t> curves) {
    // A connection takes 23 bytes: 2 for the target, 4 for the length, 1 for the count and 8 curve
    // slots of 2. Connection 1 thus starts at 27, and the eighth ends at 4 + 8 * 23 = 188, the
    // size of the record.
    const uint32_t at = 4 + 23 * j;
    nav_fields.push_back({at, 2, target});
    nav_fields.push_back({at + 2, 4, length});
    nav_fields.push_back({at + 6, 1, count});
    uint32_t slot = at + 7;
    for (uint16_t c : curves) {
      nav_fields.push_back({slot, 2, c});
      slot += 2;
    }
  };
  add_connection(0, 0x0102, bits(7.5f), 8, {1, 2, 3, 4, 5, 6, 7, 8});
  add_connection(1, 0x0304, bits(9.5f), 2, {11, 12, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  for (uint32_t j = 2; j < 8; ++j) {
    // An unused connection has no target, no curves and the largest finite float as its length,
    // given here as bits.
    add_connection(j, 0xFFFF, 0x7F7FFFFF, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  }
  cases.push_back({"navigation node", zfb_nav_node_size, [=](uint8_t* out) { zfb_write_nav_node(out, nav); },
                   nav_fields});
  return cases;
}

// Fields are read back byte by byte and ticked off. A byte claimed twice or by nobody fails, so
// neither the field list nor the record size can drift from what the writer does.
TEST(ZfbRecordWriters, EachFieldLandsAtItsOffset) {
  for (const record_case_t& c : record_cases()) {
    SCOPED_TRACE(c.name);
    // A guard byte pattern around the record shows a write past its size.
    std::vector<uint8_t> buffer(c.size + 16, 0xCD);
    c.write(buffer.data());
    std::vector<bool> covered(c.size, false);
    for (const field_t& field : c.fields) {
      SCOPED_TRACE("offset " + std::to_string(field.at));
      // Checked before the loop, which would otherwise index past the end of covered.
      ASSERT_LE(field.at + field.width, c.size);
      uint64_t value = 0;
      for (uint32_t i = 0; i < field.width; ++i) {
        // Puts the value together with the lowest byte first, whatever the byte order of the
        // machine: 0x34 followed by 0x12 gives 0x1234.
        value |= uint64_t{buffer[field.at + i]} << (8 * i);
        EXPECT_FALSE(covered[field.at + i]) << "two fields claim one byte";
        covered[field.at + i] = true;
      }
      EXPECT_EQ(value, field.value);
    }
    for (uint32_t i = 0; i < c.size; ++i) EXPECT_TRUE(covered[i]) << "byte " << i << " belongs to no field";
    for (uint32_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xCD) << "written past the record";
  }
}

// The function shortens the name in place and then converts what is left. A name of 16 characters
// loses its first 4; one of 12 or fewer stays whole. Cutting comes first, so a bad character in
// the dropped part does no harm, while one in the kept part makes the conversion fail.
TEST(ZfbCutNameToken, KeepsTheLast12Characters) {
  struct case_t {
    const char* name;
    const char* kept;  // the text afterwards, whose token is expected
    bool converts;
  };
  const case_t cases[] = {
      {"lane_left_turn_1", "_left_turn_1", true},
      {"exactly12chr", "exactly12chr", true},
      {"Short", "Short", true},
      {"", "", true},
      // A character no token has goes with the cut part.
      {"x-yabcdefghijkl", "abcdefghijkl", true},
      // The cut stays when the conversion fails.
      {"long_name_with-dash", "me_with-dash", false},
      {"lane.left", "lane.left", false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    string_dyn_t name(c.name);
    // Starts from a recognisable value, so that a failed conversion can be seen to leave the token
    // as it was.
    token_t token(12345);
    EXPECT_EQ(zfb_cut_name_token(token, name), c.converts);
    EXPECT_STREQ(name.c_str(), c.kept);
    token_t expected(12345);
    // On failure expected keeps 12345, so the comparison below covers both outcomes.
    if (c.converts) {
      ASSERT_TRUE(text_to_token(expected, c.kept));
    }
    EXPECT_EQ(token, expected);
  }
}

}  // namespace
}  // namespace zarun
