// The compiled geometry builder: the bytes of a whole file, the header,
// the tables and the messages of every refusal.

#include "zgo_builder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_meta.h"
#include "qvcore/ufs/ufs_test_support.h"
#include "support/countdown_file.h"
#include "zgo_fixtures.h"

namespace zarun {
namespace {

using test::basic_piece;
using test::build;
using test::built_t;
using test::geometry_desc_t;
using test::parsed_t;
using test::part_desc_t;

// Builds geometries from short descriptions, converts them and reads the resulting bytes back at
// fixed offsets. One test compares a complete file with a hex dump; the table-driven ones go
// through run_cases, which expects either a silent success or a single exact message. The header
// points to the tables, so checks first read an offset from it, such as the piece table at 84 or
// the vertices at 96, and then look inside the records. Later tests cover bounds, texture
// coordinate maps, failing writes and reading the file through the engine's metadata reader.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/wgm2zgo/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns a dump with an offset before each colon into bytes. A line without a colon is read from
// its start, because npos + 1 wraps to 0, and an empty line adds nothing.
std::vector<uint8_t> hex_bytes(const std::string& dump) {
  std::vector<uint8_t> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return out;
}

// Any change to the layout shows up here first. The capture also requires that a clean conversion
// prints nothing.
TEST(ZgoBuilder, BuildsTheTriangleByteForByte) {
  parsed_t parsed(fixture("tri.wgm"));
  ASSERT_TRUE(parsed.parsed_ok);
  test::message_capture_t capture;
  auto_ptr_t<mem_file_t> out;
  ASSERT_TRUE(mem_file_create(out));
  ASSERT_TRUE(check_geometry(*parsed.geometry, nullptr));
  ASSERT_TRUE(convert_to_zgo(*parsed.geometry, nullptr, *out));
  EXPECT_TRUE(capture.messages.empty());
  // The size is known once the conversion has finished, so the buffer is made after it.
  std::vector<uint8_t> bytes(out->file_size);
  ASSERT_TRUE(out->read_block(bytes.data(), bytes.size(), 0));
  // The pieces add up: a 112-byte header, one part of 24, one piece record of 100, three vertices
  // of 36 and 6 bytes of indices padded to 8. The tables thus start at 112, 136, 236 and 344, and
  // the file ends at 352.
  const std::vector<uint8_t> expected = hex_bytes(R"(
0000: 15 6F 67 5A 01 00 00 00 01 00 00 00 00 00 00 00
0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0020: 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F
0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40
0040: 00 00 00 00 00 00 80 3F 70 00 00 00 70 00 00 00
0050: 88 00 00 00 88 00 00 00 EC 00 00 00 00 00 00 00
0060: EC 00 00 00 6C 00 00 00 58 01 00 00 08 00 00 00
0070: C2 A0 1D 00 00 00 00 00 01 00 00 00 00 00 00 00
0080: 00 00 00 00 00 00 00 00 03 00 00 00 03 00 00 00
0090: F0 FF FF FF 01 00 00 00 00 00 00 00 00 00 80 3F
00a0: 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00
00b0: 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00
00c0: 00 00 80 3F 24 00 00 00 EC 00 00 00 F8 00 00 00
00d0: 08 01 00 00 04 01 00 00 FF FF FF FF FF FF FF FF
00e0: FF FF FF FF FF FF FF FF 58 01 00 00 00 00 00 00
00f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F
0100: 00 00 00 00 80 40 00 FF 00 00 00 00 00 00 00 00
0110: 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00
0120: 00 00 80 3F 00 00 00 00 FF 7F 00 80 00 00 80 3F
0130: 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 80 3F
0140: 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00
0150: 00 00 00 3F 00 00 80 3F 00 00 01 00 02 00 00 00
)");
  // Guards the dump itself, so a lost or doubled row is reported as such and not as a difference
  // in the builder's output.
  ASSERT_EQ(expected.size(), 352u);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace zarun

namespace zarun {
namespace {

using test::bone_desc_t;
using test::bone_names;
using test::flat_bones;
using test::skin_item_desc_t;
using test::stream_desc_t;
using test::uniform_stream;

const std::string no_errors;

// One skinned piece of 3 vertices on bone 0, in one part.
geometry_desc_t skinned(uint32_t bones) {
  // Bone 0 carries all three vertices whatever the bone count, so tests can vary the number of
  // bones without changing the vertex data.
  geometry_desc_t g;
  g.pieces = {basic_piece(0, 3)};
  g.parts = {{"body", {0}, {}}};
  g.bones = bone_names(bones);
  g.skin = {{{{0, 1.0f}}, {{0, 0}, {0, 1}, {0, 2}}}};
  return g;
}

// The pieces have three vertices each and are listed in one part in geometry order. Tests about
// ordering or assignment overwrite the part's list.
geometry_desc_t plain(uint32_t pieces = 1) {
  geometry_desc_t g;
  part_desc_t part{"body", {}, {}};
  for (uint32_t i = 0; i < pieces; ++i) {
    g.pieces.push_back(basic_piece(i, 3));
    part.pieces.push_back(i);
  }
  g.parts = {part};
  return g;
}

// Lets tests compare stored names as 64-bit values. A text that is no token fails the expectation
// but still returns, so the calling check goes on.
uint64_t token_of(const char* text) {
  token_t t;
  EXPECT_TRUE(text_to_token(t, text)) << text;
  return t.value();
}

// The low word comes first in the file. The high word is widened before the shift, since shifting
// a 32-bit value by 32 is undefined.
uint64_t u64(const built_t& r, uint64_t offset) { return r.u32(offset) | uint64_t{r.u32(offset + 4)} << 32; }

// Each case builds, then states its outcome: the error (or none) and, when
// built, a check of the bytes.
struct build_case_t {
  // Geometry and skeleton are functions, so each case builds fresh data when it runs. Options come
  // last, so cases without special options can omit them.
  const char* name;
  std::function<geometry_desc_t()> geometry;
  std::function<std::vector<bone_desc_t>()> skeleton;  // null: none
  std::string error;                                   // empty: built without messages
  std::function<void(const built_t&)> check = nullptr;
  zgo_build_options_t options = {};
};

void run_cases(const std::vector<build_case_t>& cases) {
  for (const build_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry_desc_t g = c.geometry();
    std::vector<bone_desc_t> bones;
    if (c.skeleton) bones = c.skeleton();
    // A case without a skeleton function passes a null pointer, which is not the same as passing a
    // skeleton with no bones.
    const built_t r = build(g, c.skeleton ? &bones : nullptr, c.options);
    // A failure here returns from run_cases, so the cases after it in the list are not run.
    ASSERT_TRUE(r.checked);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.texts(), std::vector<std::string>{});
      // The check reads offsets out of the built file, so it is run only after a successful build.
      if (r.ok && c.check) c.check(r);
    } else {
      EXPECT_FALSE(r.ok);
      // Comparing the whole list also demands that a refusal prints one message and no follow-up
      // errors.
      EXPECT_EQ(r.texts(), std::vector<std::string>{c.error});
    }
  }
}

// Limits, parent order and name mapping between geometry and skeleton. Where several checks could
// fail, the expected text also fixes which comes first: 256 geometry bones against a 3-bone
// skeleton must report the limit, not the mismatch.
TEST(ZgoBuilder, Bones) {
  const auto with_names = [](std::vector<std::string> names) {
    std::vector<bone_desc_t> bones;
    for (const auto& n : names) bones.push_back({n, "", {0, 0, 0}});
    return bones;
  };
  run_cases({
      {"255 bones", [] { return skinned(255); }, [] { return flat_bones(255); }, no_errors,
       [](const built_t& r) {
         EXPECT_EQ(r.u32(12), 255u);
         // The parts table begins right after the bones: the 112-byte header plus 200 bytes for
         // each bone, here 51112.
         EXPECT_EQ(r.u32(76), 112u + 200u * 255u);
       }},
      {"256 geometry bones, before any skeleton check", [] { return skinned(256); }, [] { return flat_bones(3); },
       "[wgm2zgo] g.wgm: bone count 256 exceeds the max amount of supported bones (255)"},
      {"256 skeleton bones", [] { return skinned(255); }, [] { return flat_bones(256); },
       "[wgm2zgo] g.wsk: Too many bones in skeleton (256, max. allowed bone count is 255)"},
      {"skeleton of another bone count", [] { return skinned(2); }, [] { return flat_bones(3); },
       "[wgm2zgo] g.wgm: Mismatched number of bones (2) with skeleton file 'g.wsk' bones (3). Probably result of a "
       "partial commit (.wgm without .wsk or vice versa), check log."},
      {"a bone naming a later bone as parent", [] { return skinned(3); },
       [] {
         // b1 at index 1 names b2 at index 2. A parent has to come before its children in the
         // list, and the message gives both indices.
         return std::vector<bone_desc_t>{{"b0", "", {}}, {"b1", "b2", {}}, {"b2", "b0", {}}};
       },
       "[wgm2zgo] g.wsk: incorrect bone ordering - bone: 'b1' (1) < parent: 'b2' (2)"},
      {"a bone naming itself as parent", [] { return skinned(2); },
       [] {
         // A bone that is its own parent gets its own message, apart from the one for a parent
         // that comes later.
         return std::vector<bone_desc_t>{{"b0", "", {}}, {"b1", "b1", {}}};
       },
       "[wgm2zgo] g.wsk: circular parentship ordering - bone: 'b1' parent: 'b1' index: 1"},
      {"a parent the skeleton lacks", [] { return skinned(2); },
       [] {
         return std::vector<bone_desc_t>{{"b0", "", {}}, {"b1", "hip", {}}};
       },
       "[wgm2zgo] g.wsk: cannot match parent bone 'hip' with skeleton"},
      {"a geometry bone the skeleton lacks",
       [] {
         // The counts agree at 2, so the count check passes and the failure comes from looking up
         // the bone by name.
         geometry_desc_t g = skinned(2);
         g.bones[1] = "tail";
         return g;
       },
       [] { return flat_bones(2); }, "[wgm2zgo] g.wgm: cannot find mapping for wgm bone 'tail'"},
      {"bone 5 named Left-Arm is stored as unnamed_005",
       [] {
         // The hyphen is not allowed in a token. Geometry and skeleton still match on the full
         // name; only the stored name is replaced, using the bone's index in three digits.
         geometry_desc_t g = skinned(7);
         g.bones[5] = "Left-Arm";
         g.bones[6] = "Bone_6";
         return g;
       },
       [=] { return with_names({"b0", "b1", "b2", "b3", "b4", "Left-Arm", "Bone_6"}); }, no_errors,
       [](const built_t& r) {
         EXPECT_EQ(u64(r, 112 + 200 * 5), token_of("unnamed_005"));
         // The token of Bone_6 equals that of bone_6, so case is folded when a name becomes a
         // token.
         EXPECT_EQ(u64(r, 112 + 200 * 6), token_of("bone_6"));
       }},
      {"a skinned geometry without its skeleton", [] { return skinned(2); }, nullptr,
       "[wgm2zgo] g.wgm: a skinned geometry needs its skeleton"},
      {"a skin without a _POSITION stream",
       [] {
         geometry_desc_t g = skinned(2);
         g.skin_tag = "_NORMAL";
         return g;
       },
       [] { return flat_bones(2); }, "[wgm2zgo] g.wgm: missing skinstream"},
  });
}

// Root at the identity, bone 1 moved by (0, 1, 0), bone 2 at (0, 2, 0) in
// model space under bone 1: every local transform is a pure translation.
TEST(ZgoBuilder, SkinnedFixtureBoneRecords) {
  // Translations are given in model space, so the builder has to derive the local ones from the
  // parents.
  const std::vector<bone_desc_t> skeleton = {
      {"root", "", {0, 0, 0}}, {"spine", "root", {0, 1, 0}}, {"neck", "spine", {0, 2, 0}}};
  geometry_desc_t g = skinned(3);
  g.bones = {"root", "spine", "neck"};
  const built_t r = build(g, &skeleton);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.u32(12), 3u);
  EXPECT_EQ(r.u32(16), 4u);
  // 255 marks a bone without a parent. This is why a file can hold at most 255 bones, with indices
  // 0 to 254.
  const uint8_t parents[] = {255, 0, 1};
  // The neck lies at y = 2 in model space and its parent at y = 1, so its local y is 2 - 1 = 1.
  const float local_y[] = {0, 1, 1};
  const char* names[] = {"root", "spine", "neck"};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    // A record is an 8-byte name, two matrices of 64 bytes, 60 bytes of local transform, the
    // parent and three zero bytes, 200 in all.
    const uint32_t at = 112 + 200 * i;
    EXPECT_EQ(u64(r, at), token_of(names[i]));
    const float model_y = skeleton[i].translation[1];
    for (uint32_t k = 0; k < 16; ++k) {
      // Identity with the translation in column 3; the inverse moves back.
      const float identity = k % 5 == 0 ? 1.0f : 0.0f;
      // k % 5 == 0 picks the diagonal of a 4x4 matrix, and k = 7 is row 1, column 3, where the y
      // translation sits. The second matrix is the inverse, so it has the sign turned.
      EXPECT_FLOAT_EQ(r.f32(at + 8 + 4 * k), k == 7 ? model_y : identity) << k;
      EXPECT_FLOAT_EQ(r.f32(at + 72 + 4 * k), k == 7 ? -model_y : identity) << k;
    }
    // The local y is entry 9, at byte 136 + 36 = 172 of the record. The tolerance is for the
    // decomposition, which need not return exact ones and zeros.
    const float expected[] = {1, 0, 0, 0,  1, 0, 0, 0,  0, local_y[i], 0,  1, 1, 1,  1};
    for (uint32_t k = 0; k < 15; ++k) EXPECT_NEAR(r.f32(at + 136 + 4 * k), expected[k], 1e-6f) << k;
    EXPECT_EQ(r.u8(at + 196), parents[i]);
    EXPECT_EQ(r.u8(at + 197) | r.u8(at + 198) | r.u8(at + 199), 0);
  }
}

// Covers names, scale, records and the shared pool of hookup texts. A token takes 12 characters,
// so the 12- and 13-character names lie on either side of the limit.
TEST(ZgoBuilder, Locators) {
  const auto with_locators = [](std::vector<test::locator_desc_t> locators) {
    geometry_desc_t g = plain();
    // Part 0 lists the locators in the given order, so record k in the file belongs to entry k.
    for (uint32_t i = 0; i < locators.size(); ++i) g.parts[0].locators.push_back(i);
    g.locators = std::move(locators);
    return g;
  };
  run_cases({
      {"a 13-character name", [=] { return with_locators({{"abcdefghijklm", ""}}); }, nullptr,
       "[wgm2zgo] g.wgm: locator name 'abcdefghijklm' invalid (cannot be token)"},
      {"a 12-character name", [=] { return with_locators({{"abcdefghijkl", ""}}); }, nullptr, no_errors},
      {"scale (1, 0, 1)", [=] { return with_locators({{"a", "", {0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1}}}); }, nullptr,
       "[wgm2zgo] g.wgm: locator name 'a' has invalid (negative or zero) scale"},
      {"negative scale", [=] { return with_locators({{"a", "", {0, 0, 0}, {1, 0, 0, 0}, {1, 1, -2}}}); }, nullptr,
       "[wgm2zgo] g.wgm: locator name 'a' has invalid (negative or zero) scale"},
      {"record: token, position, scale 1, rotation as given, no hookup",
       [=] { return with_locators({{"Lamp_1", "", {1, 2, 3}, {0.5f, -0.5f, 0.25f, 2}, {3, 4, 5}}}); }, nullptr,
       no_errors,
       [](const built_t& r) {
         const uint32_t at = r.u32(80);
         EXPECT_EQ(u64(r, at), token_of("lamp_1"));
         // The given scale (3, 4, 5) is replaced by 1, and the rotation is stored as given
         // although its length is not 1.
         const float expected[] = {1, 2, 3, 1, 0.5f, -0.5f, 0.25f, 2};
         for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(r.f32(at + 8 + 4 * k), expected[k]) << k;
         // All bits set means no hookup. Zero cannot serve for that, because it is the offset of
         // the first text in the pool.
         EXPECT_EQ(r.u32(at + 40), 0xFFFFFFFFu);
         EXPECT_EQ(r.u32(92), 0u);  // no pool
       }},
      {"equal hookups share one pool entry",
       [=] { return with_locators({{"a", "lamp"}, {"b", "x"}, {"c", "lamp"}}); }, nullptr, no_errors,
       [](const built_t& r) {
         const uint32_t at = r.u32(80);
         EXPECT_EQ(r.u32(at + 40), 0u);
         // Records are 44 bytes apart. "lamp" with its terminator takes bytes 0 to 4, so "x"
         // starts at 5, and the third locator reuses offset 0.
         EXPECT_EQ(r.u32(at + 44 + 40), 5u);
         EXPECT_EQ(r.u32(at + 88 + 40), 0u);
         EXPECT_EQ(r.u32(92), 8u);
         // The two texts take 7 bytes and one zero pads them to 8. The explicit length keeps the
         // embedded zeros in the expected string.
         EXPECT_EQ(r.bytes.substr(r.u32(88), 8), std::string("lamp\0x\0\0", 8));
         EXPECT_EQ(r.u32(96), r.u32(88) + 8);
       }},
      {"a part name that is no token",
       [] {
         geometry_desc_t g = plain();
         g.parts[0].name = "left arm";
         return g;
       },
       nullptr, "[wgm2zgo] g.wgm: part name 'left arm' invalid (cannot be token)"},
      {"locators in part order, fewer entries leave zero records",
       [] {
         geometry_desc_t g = plain(2);
         g.locators = {{"l0", "h"}, {"l1", ""}, {"l2", ""}};
         // The part lists give locator 2, then 0, and leave out 1. The table still has room for
         // three records, so the last one stays zero.
         g.parts = {{"p0", {1}, {2}}, {"p1", {0}, {0}}};
         return g;
       },
       nullptr, no_errors,
       [](const built_t& r) {
         const uint32_t parts = r.u32(76), locators = r.u32(80);
         EXPECT_EQ(u64(r, locators), token_of("l2"));
         EXPECT_EQ(u64(r, locators + 44), token_of("l0"));
         EXPECT_EQ(r.bytes.substr(locators + 88, 44), std::string(44, '\0'));
         // A part record is 24 bytes: the name token, then two pairs of count and first index.
         // Each part owns one piece and one locator, so the second part starts at index 1 in both
         // tables.
         const uint32_t expected_parts[] = {1, 0, 1, 0, 1, 1, 1, 1};  // counts and first indices
         for (uint32_t p = 0; p < 2; ++p) {
           for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(r.u32(parts + 24 * p + 8 + 4 * k), expected_parts[4 * p + k]);
         }
       }},
  });
}

// Checks piece assignment, vertex limits, required streams and their formats, the tangent option,
// and the order of the piece table.
TEST(ZgoBuilder, Pieces) {
  const auto big = [](uint32_t n) {
    geometry_desc_t g = plain();
    g.pieces[0] = basic_piece(0, n);
    return g;
  };
  const auto with_stream = [](stream_desc_t stream) {
    geometry_desc_t g = plain();
    g.pieces[0].streams.push_back(std::move(stream));
    return g;
  };
  // Swaps a stream in place. Giving the replacement another tag is how a case removes a required
  // stream while the piece keeps the same number of streams.
  const auto replaced = [](const char* tag, stream_desc_t stream) {
    geometry_desc_t g = plain();
    for (auto& s : g.pieces[0].streams) {
      if (s.tag == tag) s = stream;
    }
    return g;
  };
  zgo_build_options_t tangents;
  tangents.tangents = true;
  run_cases({
      {"parts list 3 of 4 pieces",
       [] {
         geometry_desc_t g = plain(4);
         // Piece 2 belongs to no part: 3 entries for 4 pieces is refused.
         g.parts[0].pieces = {0, 1, 3};
         return g;
       },
       nullptr, "[wgm2zgo] g.wgm: incomplete piece <-> part assignment! Re-export!"},
      {"a piece listed twice instead of another",
       [] {
         geometry_desc_t g = plain(2);
         // The assignment check goes by the number of entries, and 2 entries for 2 pieces pass it.
         g.parts[0].pieces = {0, 0};
         return g;
       },
       nullptr, no_errors},
      {"65535 vertices", [=] { return big(65535); }, nullptr, no_errors,
       [](const built_t& r) { EXPECT_EQ(r.u32(r.u32(84) + 4), 65535u); }},
      {"65536 vertices", [=] { return big(65536); }, nullptr,
       "[wgm2zgo] g.wgm: piece 0 has more than allowed number of vertices (65535)"},
      {"no vertices",
       [] {
         geometry_desc_t g = plain();
         g.pieces[0] = basic_piece(0, 0, 0);
         return g;
       },
       nullptr, "[wgm2zgo] g.wgm: piece 0 has zero vertex count !"},
      {"no _POSITION", [=] { return replaced("_POSITION", uniform_stream("FLOAT3", "_P", 3, {0, 0, 0})); }, nullptr,
       "[wgm2zgo] g.wgm: unavailable/incorrect _POSITION stream on piece 0"},
      {"_POSITION of FLOAT4",
       [=] { return replaced("_POSITION", uniform_stream("FLOAT4", "_POSITION", 3, {0, 0, 0, 1})); }, nullptr,
       "[wgm2zgo] g.wgm: unavailable/incorrect _POSITION stream on piece 0"},
      {"no _NORMAL", [=] { return replaced("_NORMAL", uniform_stream("FLOAT3", "_N", 3, {0, 1, 0})); }, nullptr,
       "[wgm2zgo] g.wgm: unavailable/incorrect format _NORMAL stream in piece 0."},
      {"_RGBA of FLOAT3", [=] { return replaced("_RGBA", uniform_stream("FLOAT3", "_RGBA", 3, {1, 1, 1})); }, nullptr,
       "[wgm2zgo] g.wgm: unavailable/incorrect format _RGBA stream in piece 0."},
      {"_UV1 of FLOAT3",
       [] {
         geometry_desc_t g = plain();
         // _UV0 has to be present and valid for _UV1 to be looked at, since the sets are taken in
         // sequence from 0.
         g.pieces[0].streams.push_back(uniform_stream("FLOAT2", "_UV0", 3, {0, 0}));
         g.pieces[0].streams.push_back(uniform_stream("FLOAT3", "_UV1", 3, {0, 0, 0}));
         return g;
       },
       nullptr, "[wgm2zgo] g.wgm: unavailable/incorrect format _UV1 stream in piece 0."},
      {"_FACTOR of FLOAT2", [=] { return with_stream(uniform_stream("FLOAT2", "_FACTOR", 3, {1, 2})); }, nullptr,
       "[wgm2zgo] g.wgm: unavailable/incorrect format _FACTOR stream in piece 0."},
      {"-tangent with a _TANGENT of FLOAT3",
       [=] { return with_stream(uniform_stream("FLOAT3", "_TANGENT", 3, {1, 0, 0})); }, nullptr,
       "[wgm2zgo] g.wgm: incorrect _TANGENT stream format in piece 0.", nullptr, tangents},
      {"without -tangent a _TANGENT stream is ignored",
       [=] { return with_stream(uniform_stream("FLOAT3", "_TANGENT", 3, {1, 0, 0})); }, nullptr, no_errors,
       [](const built_t& r) {
         // 28 is the stride without optional attributes: 12 bytes of position, 12 of normal and 4
         // of colour. All bits set in the tangent field below marks it as absent.
         EXPECT_EQ(r.u32(r.u32(84) + 60), 28u);
         EXPECT_EQ(r.u32(r.u32(84) + 84), 0xFFFFFFFFu);
       }},
      {"-tangent without a _TANGENT stream", [] { return plain(); }, nullptr, no_errors,
       [](const built_t& r) {
         EXPECT_EQ(r.u32(r.u32(84) + 60), 28u);
         EXPECT_EQ(r.u32(r.u32(84) + 84), 0xFFFFFFFFu);
       },
       tangents},
      {"-tangent with a _TANGENT stream",
       [=] { return with_stream(uniform_stream("FLOAT4", "_TANGENT", 3, {1, 0, 0, -1})); }, nullptr, no_errors,
       [](const built_t& r) {
         const uint32_t piece = r.u32(84), vertices = r.u32(96);
         // The tangent adds 16 bytes, 28 + 16 = 44. It sits at 24, straight after the normal, and
         // moves the colour to 40.
         EXPECT_EQ(r.u32(piece + 60), 44u);
         EXPECT_EQ(r.u32(piece + 84), vertices + 24);
         EXPECT_EQ(r.u32(piece + 76), vertices + 40);
         // Vertex 1 starts at 44, its tangent 24 further on and w 12 after that. The value -1
         // shows that the sign in w is kept.
         EXPECT_EQ(r.f32(vertices + 44 + 24 + 12), -1.0f);  // vertex 1's tangent w
       },
       tangents},
      {"piece table in part order, material and index data follow it",
       [] {
         geometry_desc_t g = plain(2);
         g.pieces[1] = basic_piece(1, 4, 3);
         g.pieces[1].material = 7;
         // The part lists piece 1 first, so the file's piece table differs from the geometry
         // order, and the larger piece is written ahead of the smaller.
         g.parts[0].pieces = {1, 0};
         return g;
       },
       nullptr, no_errors,
       [](const built_t& r) {
         const uint32_t pieces = r.u32(84);
         EXPECT_EQ(r.u32(pieces), 9u);           // the 3-triangle piece first
         EXPECT_EQ(r.u32(pieces + 16), 7u);
         EXPECT_EQ(r.u32(pieces + 100), 3u);
         EXPECT_EQ(r.u32(pieces + 96), r.u32(104));
         // Piece records are 100 bytes apart. The first piece's 9 indices of 2 bytes take 18,
         // padded to 20, so the second piece's indices start there.
         EXPECT_EQ(r.u32(pieces + 100 + 96), r.u32(104) + 20);  // 18 bytes of indices take 20
         // The second piece's vertices follow the first piece's 4 vertices of 28 bytes each.
         EXPECT_EQ(r.u32(pieces + 100 + 64), r.u32(96) + 4 * 28);
       }},
  });
}

TEST(ZgoBuilder, NoPartsAreRefused) {
  test::parsed_t parsed(test::to_text(plain()));
  ASSERT_TRUE(parsed.parsed_ok);
  // The parts are removed after parsing, so the refusal comes from the builder and not from the
  // parser.
  parsed.geometry->parts.clear();
  const built_t r = build(parsed);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.texts(), std::vector<std::string>{"[wgm2zgo] g.wgm: no parts present!"});
}

// Fixes the order of attributes in a vertex: position, normal, colour, factor, texture
// coordinates, then bone indices and weights. An absent attribute takes no room, so those after it
// move forward.
TEST(ZgoBuilder, Layouts) {
  const auto with_uv = [](uint32_t sets, bool factor) {
    geometry_desc_t g = plain();
    for (uint32_t j = 0; j < sets; ++j) {
      g.pieces[0].streams.push_back(uniform_stream("FLOAT2", "_UV" + std::to_string(j), 3, {0.25f, float(j)}));
    }
    // These values pack to 3, 44, 0 and 1: 3.7 is cut and 300 keeps its low byte.
    if (factor) g.pieces[0].streams.push_back(uniform_stream("FLOAT4", "_FACTOR", 3, {3.7f, 300, 0, 1}));
    return g;
  };
  // Relative offsets of the first piece: position, normal, first UV, colour, factor, stride.
  const auto offsets = [](std::vector<uint32_t> expected) {
    // The expected list is captured by copy, because the check runs after this helper has
    // returned.
    return [expected](const built_t& r) {
      const uint32_t piece = r.u32(84), base = r.u32(96);
      std::vector<uint32_t> got;
      for (uint32_t field : {64u, 68u, 72u, 76u, 80u}) {
        const uint32_t v = r.u32(piece + field);
        // Files hold absolute offsets. Taking off the start of the vertex data makes the expected
        // numbers independent of the table sizes, while the marker for an absent attribute is
        // passed through untouched.
        got.push_back(v == 0xFFFFFFFFu ? v : v - base);
      }
      got.push_back(r.u32(piece + 60));
      EXPECT_EQ(got, expected);
    };
  };
  constexpr uint32_t none = 0xFFFFFFFFu;
  run_cases({
      {"two UV sets: stride 44", [=] { return with_uv(2, false); }, nullptr, no_errors,
       offsets({0, 12, 28, 24, none, 44})},
      {"no UV set", [=] { return with_uv(0, false); }, nullptr, no_errors, offsets({0, 12, none, 24, none, 28})},
      {"factor before the UV sets", [=] { return with_uv(1, true); }, nullptr, no_errors,
       [=](const built_t& r) {
         // With the factor at 28, the texture coordinates move to 32 and the stride becomes 28 + 4
         // + 8 = 40.
         offsets({0, 12, 32, 24, 28, 40})(r);
         const uint32_t factor = r.u32(r.u32(84) + 80);
         EXPECT_EQ(r.bytes.substr(factor, 4), std::string("\x03\x2c\x00\x01", 4));
       }},
      {"without skeleton: no bone attributes, no bones",
       [=] { return with_uv(0, false); }, nullptr, no_errors,
       [](const built_t& r) {
         EXPECT_EQ(r.u32(12), 0u);
         EXPECT_EQ(r.u32(16), 0u);
         EXPECT_EQ(u64(r, 24), 0u);
         EXPECT_EQ(r.u32(76), 112u);
         EXPECT_EQ(r.u32(r.u32(84) + 88), 0xFFFFFFFFu);
         EXPECT_EQ(r.u32(r.u32(84) + 92), 0xFFFFFFFFu);
       }},
      {"skinned: bone indices and weights last", [] { return skinned(1); }, [] { return flat_bones(1); }, no_errors,
       [](const built_t& r) {
         const uint32_t piece = r.u32(84), base = r.u32(96);
         // Bone indices and weights add 4 bytes each, so 28 becomes 36.
         EXPECT_EQ(r.u32(piece + 60), 36u);
         EXPECT_EQ(r.u32(piece + 88), base + 28);
         EXPECT_EQ(r.u32(piece + 92), base + 32);
       }},
      {"3 and 5 triangles: 20 and 32 bytes of indices",
       [] {
         geometry_desc_t g = plain(2);
         g.pieces[0] = basic_piece(0, 5, 3);
         g.pieces[1] = basic_piece(1, 6, 5);
         return g;
       },
       nullptr, no_errors,
       [](const built_t& r) {
         const uint32_t pieces = r.u32(84), indices = r.u32(104);
         EXPECT_EQ(r.u32(pieces + 96), indices);
         EXPECT_EQ(r.u32(pieces + 100 + 96), indices + 20);
         // The size includes the padding of both blocks: 18 bytes become 20 and 30 become 32,
         // together 52.
         EXPECT_EQ(r.u32(108), 52u);
         EXPECT_EQ(r.bytes.size(), indices + 52u);
         EXPECT_EQ(r.bytes.substr(indices + 18, 2), std::string(2, '\0'));
         EXPECT_EQ(r.bytes.substr(indices + 20 + 30, 2), std::string(2, '\0'));
       }},
  });
}

// The part lists the pieces in reverse to tell geometry order from part order. The box does not
// depend on that order, but a sphere grown point by point does.
TEST(ZgoBuilder, HeaderBoundsCoverEveryPiece) {
  geometry_desc_t g = plain(2);
  g.pieces[1].streams[0].values = {{-4, 0, 0}, {4, 0, 0}, {0, 3, -2}};
  g.parts[0].pieces = {1, 0};
  const built_t r = build(g);
  ASSERT_TRUE(r.ok);
  // Box: the union of both pieces' positions.
  const float box[] = {-4, 0, -2, 4, 3, 0};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(r.f32(48 + 4 * k), box[k]) << k;
  // Sphere: grown over the pieces in geometry order, from (0, 0, 0).
  bounding_sphere_t s{{0, 0, 0}, 0};
  // Exact comparison works because the same function is fed the points in the same order. Starting
  // at radius 0 on (0, 0, 0) accounts for the first vertex, so the list begins with the second.
  for (vec_t<float, 3> p : {vec_t<float, 3>{1, 1, 0}, {2, 0, 0}, {-4, 0, 0}, {4, 0, 0}, {0, 3, -2}}) {
    grow_bounding_sphere(s, p);
  }
  EXPECT_EQ(r.f32(32), s.centre.x);
  EXPECT_EQ(r.f32(36), s.centre.y);
  EXPECT_EQ(r.f32(40), s.centre.z);
  EXPECT_EQ(r.f32(44), s.radius);
}

// The map holds one hex digit per slot, slot 0 lowest, naming the set that feeds it; F means none.
// 0xFFFFFF10 sends set 0 to slot 0 and set 1 to slot 1.
TEST(ZgoBuilder, TexcoordMaps) {
  struct uv_t {
    const char* tag;
    std::vector<const char*> aliases;
  };
  struct case_t {
    const char* name;
    std::vector<uv_t> streams;
    // Once a set has aliases, they decide its slots in place of its own tag: _UV0 with _TEXCOORD3
    // fills slot 3 and leaves slot 0 at F. Slot 8 does not exist and lower-case _uv1 is not
    // recognised, so both are ignored.
    uint32_t map;
    uint32_t count;
  } cases[] = {
      {"_UV0 and _UV1 without aliases", {{"_UV0", {}}, {"_UV1", {}}}, 0xFFFFFF10u, 2},
      {"_UV0 aliased _TEXCOORD3 alone", {{"_UV0", {"_TEXCOORD3"}}}, 0xFFFF0FFFu, 1},
      {"_UV1 without _UV0", {{"_UV1", {}}}, 0xFFFFFFFFu, 0},
      {"an alias per slot it feeds", {{"_UV0", {"_UV2", "_TEXCOORD5", "_TEXCOORD8", "_uv1"}}}, 0xFF0FF0FFu, 1},
      {"a later set overwrites a slot", {{"_UV0", {"_TEXCOORD0"}}, {"_UV1", {"_TEXCOORD0", "_UV1"}}}, 0xFFFFFF11u, 2},
      {"eight sets", {{"_UV0", {}}, {"_UV1", {}}, {"_UV2", {}}, {"_UV3", {}}, {"_UV4", {}}, {"_UV5", {}}, {"_UV6", {}},
                      {"_UV7", {}}},
       0x76543210u, 8},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the streams for the length of the case, since the array handed to the function holds
    // bare pointers.
    std::vector<std::unique_ptr<wyn_stream_t>> owned;
    array_dyn_t<wyn_stream_t*> streams;
    for (const uv_t& uv : c.streams) {
      owned.push_back(std::make_unique<wyn_stream_t>());
      owned.back()->tag.assign_cstr(uv.tag);
      for (const char* alias : uv.aliases) {
        string_local_t<256> text;
        text.assign_cstr(alias);
        owned.back()->aliases.append(text);
      }
      streams.append(owned.back().get());
    }
    const texcoord_map_t result = map_texcoord_sets(streams);
    EXPECT_EQ(result.map, c.map);
    EXPECT_EQ(result.count, c.count);
  }
}

}  // namespace
}  // namespace zarun

namespace zarun {
namespace {

using test::countdown_file_t;

// Writes in file order: header, bones, parts, locators, pieces, one pool
// text, its padding, the vertices, the indices and their padding.
TEST(ZgoBuilder, EveryWriteFailureIsReported) {
  // The geometry is chosen so that each of the ten writes has something to do. The hookup "ab"
  // with its terminator is 3 bytes and needs 1 of padding, and the 6 bytes of indices need 2.
  geometry_desc_t g = skinned(1);
  g.locators = {{"a", "ab"}};
  g.parts[0].locators = {0};
  test::parsed_t parsed(test::to_text(g), test::skeleton_text(flat_bones(1)));
  ASSERT_TRUE(parsed.parsed_ok);
  const char* const errors[] = {
      "error writing header",         "error writing bone data",     "error writing parts data",
      "error writing locators data",  "error writing piece data",    "error writing string pool data",
      "Failed to write the padding.", "error writing piece attributes", "error writing index data",
      "Failed to write the padding.",
  };
  // Each round converts afresh into a new file whose n-th write fails, and expects the message for
  // that step alone. The conversion must therefore stop at the first failure.
  for (uint32_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(errors[n - 1]);
    test::message_capture_t capture;
    countdown_file_t out(n);
    EXPECT_FALSE(convert_to_zgo(*parsed.geometry, parsed.skeleton, out));
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text, std::string("[wgm2zgo] mem:/out.zgo: ") + errors[n - 1]);
  }
  // With the failure set to the eleventh write the conversion succeeds, which shows that there are
  // no more than the ten writes listed above.
  countdown_file_t out(11);
  EXPECT_TRUE(convert_to_zgo(*parsed.geometry, parsed.skeleton, out));
  // Integer division drops a remainder, so equality holds only for a size that is a multiple of
  // four.
  EXPECT_EQ(out.contents.size(), out.contents.size() / 4 * 4);
}

using peer_check_test = test::file_system_test;

// The engine's metadata reader finds the skeleton hash in a built file.
TEST_F(peer_check_test, MetadataReadsTheSkeletonHashOfABuiltFile) {
  geometry_desc_t g = skinned(2);
  test::parsed_t parsed(test::to_text(g), test::skeleton_text(flat_bones(2)));
  ASSERT_TRUE(parsed.parsed_ok);
  // Set after parsing and before converting. Its bytes are all different, so swapped words or
  // bytes would be noticed.
  parsed.skeleton->skeleton_hash = 0x0123456789ABCDEFull;
  test::memory_file_t built("/g.zgo", "");
  ASSERT_TRUE(convert_to_zgo(*parsed.geometry, parsed.skeleton, built));
  // The built bytes go through a real file, because the metadata reader is given a file opened
  // from the device.
  test::write_file(on_disk("/g.zgo"), built.contents);
  auto_ptr_t<file_t> file = device->open("/g.zgo", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  fs_mstat_t m;
  ASSERT_TRUE(fs_meta_read(&m, file.get(), 0, fs_compression_none));
  uint32_t words[2] = {};
  // The return value is the number of 32-bit words delivered. The 64-bit hash takes two, the low
  // word first.
  ASSERT_EQ(fs_meta_get(words, fs_meta_key_geometry, &m), 2);
  EXPECT_EQ(words[0], 0x89ABCDEFu);
  EXPECT_EQ(words[1], 0x01234567u);
}

}  // namespace
}  // namespace zarun
