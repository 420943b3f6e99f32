// The parse entry and the geometry and collision grammars: whole texts in,
// the result, the first message (line, text, token) and the filled roots out.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "wyn_parse_run.h"

namespace zarun {
namespace {

using test::header;
using test::memory_file_t;
using test::message_capture_t;
using test::parse;
using test::parse_result_t;

// A Global paragraph of a geometry file.
std::string global(uint32_t vertices, uint32_t triangles, uint32_t pieces, uint32_t parts = 1, uint32_t bones = 0,
                   uint32_t locators = 0, const std::string& tail = "", uint32_t materials = 1) {
  // The counts are only what the file announces; a test makes a mismatch by passing numbers that
  // the following paragraphs do not fulfil. `tail` lands after Skeleton and before the closing
  // brace, the place where cases add " PieceSkinCount: 1". The paragraph takes exactly one line of
  // text, which the expected line numbers in the messages rely on.
  return "Global { VertexCount: " + std::to_string(vertices) + " TriangleCount: " + std::to_string(triangles) +
         " MaterialCount: " + std::to_string(materials) + " PieceCount: " + std::to_string(pieces) +
         " PartCount: " + std::to_string(parts) + " BoneCount: " + std::to_string(bones) +
         " LocatorCount: " + std::to_string(locators) + " Skeleton: \"\"" + tail + " }\n";
}

// Each of these paragraphs except `skin` and `locator` is short, but all five take exactly one
// line. Adding or removing a line break here shifts the line number in every expected message that
// comes after it.
const std::string material = "Material { Alias: \"m\" Effect: \"e\" }\n";
const std::string part = "Part { Name: \"p\" PieceCount: 1 LocatorCount: 0 Pieces: 0 Locators: }\n";
const std::string locator =
    "Locator { Name: \"l\" Index: 0 Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) "
    "Scale: ( 1.0 1.0 1.0 ) }\n";
const std::string bones = "Bones { 0 ( \"root\" ) }\n";
// `Weights: 1 0 1.0` reads as a count of one and then one pair whose second number is the weight;
// `Clones: 0` is a count with no pairs after it. The item starts with its own index 0, just as the
// items of a piece stream do.
const std::string skin =
    "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 TotalWeightCount: 1 "
    "TotalCloneCount: 0 0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1.0 Clones: 0 ) } }\n";

// A piece of `vertices` _POSITION items and `triangles` triangles (0 0 0).
std::string piece(uint32_t index, uint32_t vertices, uint32_t triangles, const std::string& stream_extra = "") {
  std::string s = "Piece { Index: " + std::to_string(index) + " Material: 0 VertexCount: " +
                  std::to_string(vertices) + " TriangleCount: " + std::to_string(triangles) +
                  " StreamCount: 1\n Stream { Format: FLOAT3 Tag: \"_POSITION\"" + stream_extra;
  // Items are numbered from 0 without gaps, as the grammar demands; a jump from 0 to 2 is refused
  // as an inconsistent item order. With `vertices` 0 the stream has no items, which is valid when
  // VertexCount is 0 too.
  for (uint32_t i = 0; i < vertices; ++i) s += " " + std::to_string(i) + " ( 0.0 0.0 0.0 )";
  s += " }\n Triangles {";
  for (uint32_t i = 0; i < triangles; ++i) s += " " + std::to_string(i) + " ( 0 0 0 )";
  return s + " }\n}\n";
}

// A piece skin for `piece` with one item listing vertex 0.
std::string piece_skin(uint32_t piece_index, uint32_t stream_count = 1, const std::string& format = "FLOAT3") {
  // `stream_count` changes just the announced number, for the text holds one stream whatever it
  // says. A value of 2 is refused at the number itself, before any stream is read. The paragraph
  // takes three lines, so two of them in a row start three lines apart.
  return "PieceSkin { Piece: " + std::to_string(piece_index) + " StreamCount: " + std::to_string(stream_count) +
         "\n PieceSkinStream { Format: " + format +
         " Tag: \"_POSITION\" ItemCount: 1 TotalWeightCount: 1 TotalVertexIndexCount: 1\n"
         "  0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1 VertexIndices: 1 0 ) } }\n";
}

// The smallest valid geometry file: one piece of 3 vertices and 1 triangle.
std::string geometry(const std::string& tail = "", const std::string& global_tail = "", uint32_t bone_count = 0,
                     uint32_t locator_count = 0) {
  return header() + global(3, 1, 1, 1, bone_count, locator_count, global_tail) + material + piece(0, 3, 1) + part +
         tail;
}

// One row of a table: a label printed on failure, the whole text to parse, and the complete list
// of messages expected from it. The list is compared as a whole, so an extra message fails the row
// just as a missing one does.
struct case_t {
  const char* name;
  std::string text;
  std::vector<std::string> messages;  // empty: the parse succeeds
};

// Parses each text with the grammar chosen by `start` and an owner list of its own, so no row sees
// nodes made by another. The checks are EXPECT and not ASSERT, which lets the remaining rows run
// after one has failed.
void run_cases(const std::vector<case_t>& cases, int32_t start) {
  for (const case_t& c : cases) {
    wyn_owner_list_t owners;
    const parse_result_t r = parse(c.text, start, owners);
    // Success is derived from the message list, so a parse that fails silently or one that
    // succeeds with a message is caught here.
    EXPECT_EQ(r.ok, c.messages.empty()) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
  }
}

TEST(WynParse, GeometryFilesAcceptedAndRefused) {
  // The vertices of the pieces are summed against Global: 10 + 14 = 24 and 1 + 1 = 2 triangles
  // agree. The row that announces 25 differs in that number alone.
  const std::string two_pieces = header() + global(24, 2, 2) + material + piece(0, 10, 1) + piece(1, 14, 1) + part;
  const std::string skin_and_piece_skin = geometry(bones + skin + piece_skin(0), "", 1);
  const std::string skins_2 = header() + global(6, 2, 2, 1, 1, 0, " PieceSkinCount: 2") + material + piece(0, 3, 1) +
                              piece(1, 3, 1) + part + bones;
  // The two skin forms differ in strictness. A Skin item may give fewer weight pairs than it
  // announces, as `Weights: 2 0 -3` does, but a nonzero count with no pairs is refused. A
  // PieceSkin item must give exactly the announced weights and vertex indices, and its stream
  // exactly ItemCount items. MaterialCount is not compared with the paragraphs: 7 announced and
  // two present is accepted. A part may likewise announce 3 pieces and list 2.
  run_cases(
      {
          {"valid", geometry(), {}},
          {"three dependencies are read and dropped",
           "Header { FormatVersion: 5 Source: \"s\" Type: \"t\" Name: \"n\" Dependency: \"a\" Dependency: \"b\" "
           "Dependency: \"c\" }\n" +
               global(3, 1, 1) + material + piece(0, 3, 1) + part,
           {}},
          {"version 4", header(4) + global(3, 1, 1), {"1: unsupported FormatVersion [ token '}' ]"}},
          {"Source before FormatVersion",
           "Header { Source: \"s\" FormatVersion: 5 Type: \"t\" Name: \"n\" }",
           {"1: syntax error [ token 'Source' ]"}},
          {"piece stream without items, VertexCount 0", header() + global(0, 0, 1) + material + piece(0, 0, 0) + part,
           {}},
          {"piece stream without items, VertexCount 1",
           header() + global(1, 0, 1) + material +
               "Piece { Index: 0 Material: 0 VertexCount: 1 TriangleCount: 0 StreamCount: 1\n"
               " Stream { Format: FLOAT3 Tag: \"_POSITION\" }",
           {"5: mismatching Stream item count and VertexCount [ token '}' ]"}},
          {"vertex sum 10 + 14 = 24", two_pieces, {}},
          {"vertex sum 10 + 14 against 25",
           header() + global(25, 2, 2) + material + piece(0, 10, 1) + piece(1, 14, 1) + part,
           {"13: mismatching VertexCount count [ token '' ]"}},
          {"triangle sum", header() + global(3, 2, 1) + material + piece(0, 3, 1) + part,
           {"9: mismatching TriangleCount count [ token '' ]"}},
          {"piece count", header() + global(3, 1, 2) + material + piece(0, 3, 1) + part,
           {"9: mismatching Piece count [ token '' ]"}},
          {"part count", header() + global(3, 1, 1, 2) + material + piece(0, 3, 1) + part,
           {"9: mismatching Part count [ token '' ]"}},
          {"locator count", geometry(locator, "", 0, 2), {"10: mismatching Locator count [ token '' ]"}},
          {"piece skins 0 and 1", skins_2 + piece_skin(0) + piece_skin(1), {}},
          {"piece skins 1 and 0", skins_2 + piece_skin(1), {"14: invalid PieceIndex [ token '1' ]"}},
          {"piece skins 0 and 0", skins_2 + piece_skin(0) + piece_skin(0),
           {"17: multiple PieceSkin-s with the same piece index [ token '1' ]"}},
          {"two piece skin streams", geometry(bones + piece_skin(0, 2), " PieceSkinCount: 1", 1),
           {"10: only single piece skin stream is expected [ token '2' ]"}},
          {"piece skin stream of FLOAT2", geometry(bones + piece_skin(0, 1, "FLOAT2"), " PieceSkinCount: 1", 1),
           {"11: only FLOAT3 is allowed [ token '1' ]"}},
          {"piece skins of fewer pieces",
           header() + global(6, 2, 2, 1, 1, 0, " PieceSkinCount: 1") + material + piece(0, 3, 1) + piece(1, 3, 1) +
               part + bones + piece_skin(0),
           {"17: if defined PieceSkin, the paragraph count of PieceSkins and Pieces are expected to be the same "
            "[ token '' ]"}},
          {"Skin followed by PieceSkin", skin_and_piece_skin, {"11: syntax error [ token 'PieceSkin' ]"}},
          {"piece skins without PieceSkinCount", geometry(bones + piece_skin(0), "", 1),
           {"13: mismatching Piece Skin count [ token '' ]"}},
          {"Bones without Skin or PieceSkin", geometry(bones, "", 1), {"10: syntax error [ token '' ]"}},
          {"locators, Bones, Skin", geometry(locator + bones + skin, "", 1, 1), {}},
          {"MaterialCount 7 with two materials",
           header() + global(3, 1, 1, 1, 0, 0, "", 7) + material + material + piece(0, 3, 1) + part, {}},
          {"parts then locators, no materials or pieces", header() + global(0, 0, 0, 1, 0, 1) + part + locator, {}},
          {"parts without a tail", header() + global(0, 0, 0) + part, {"4: syntax error [ token '' ]"}},
          {"pieces without materials", header() + global(3, 1, 1) + piece(0, 3, 1),
           {"3: syntax error [ token 'Piece' ]"}},
          {"a part listing two of three pieces",
           header() + global(9, 3, 3) + material + piece(0, 3, 1) + piece(1, 3, 1) + piece(2, 3, 1) +
               "Part { Name: \"p\" PieceCount: 3 LocatorCount: 0 Pieces: 0 2 Locators: }\n",
           {}},
          {"a token after the body", geometry() + "}", {"9: syntax error [ token '}' ]"}},
          {"an unterminated string after the body", geometry() + "\"abc", {"9: unterminated string constant"}},
          {"Position of integers",
           geometry("Locator { Name: \"l\" Index: 0 Position: ( 0 0 0 )", "", 0, 1),
           {"9: syntax error [ token '0' ]"}},
          {"piece stream count", header() + global(3, 1, 1) + material +
               "Piece { Index: 0 Material: 0 VertexCount: 3 TriangleCount: 1 StreamCount: 2\n"
               " Stream { Format: FLOAT3 Tag: \"_POSITION\" 0 ( 0.0 0.0 0.0 ) 1 ( 0.0 0.0 0.0 ) 2 ( 0.0 0.0 0.0 ) }\n"
               " Triangles { 0 ( 0 1 2 ) }\n}",
           {"7: incorrect number of Piece streams [ token '}' ]"}},
          {"triangle count", header() + global(3, 1, 1) + material +
               "Piece { Index: 0 Material: 0 VertexCount: 3 TriangleCount: 1 StreamCount: 1\n"
               " Stream { Format: FLOAT3 Tag: \"_POSITION\" 0 ( 0.0 0.0 0.0 ) 1 ( 0.0 0.0 0.0 ) 2 ( 0.0 0.0 0.0 ) }\n"
               " Triangles { }",
           {"6: invalid number of Triangles elements [ token '}' ]"}},
          {"aliases fewer than AliasCount",
           header() + global(1, 0, 1) + material + piece(0, 1, 0, " AliasCount: 2 Aliases: \"a\""),
           {"5: incorrect number of Stream aliases [ token '0' ]"}},
          {"two aliases", header() + global(1, 0, 1) + material + piece(0, 1, 0, " AliasCount: 2 Aliases: \"a\" \"b\"") +
                              part,
           {}},
          {"items 0, 2", header() + global(3, 0, 1) + material +
               "Piece { Index: 0 Material: 0 VertexCount: 3 TriangleCount: 0 StreamCount: 1\n"
               " Stream { Format: FLOAT3 Tag: \"_POSITION\" 0 ( 0.0 0.0 0.0 ) 2 ( 0.0 0.0 0.0 )",
           {"5: inconsistent Stream item order [ token ')' ]"}},
          {"items of two forms", header() + global(3, 0, 1) + material +
               "Piece { Index: 0 Material: 0 VertexCount: 3 TriangleCount: 0 StreamCount: 1\n"
               " Stream { Format: FLOAT3 Tag: \"_POSITION\" 0 ( 0.0 0.0 0.0 ) 1 ( 0.0 0.0 )",
           {"5: syntax error [ token ')' ]"}},
          {"a FLOAT2 item in a FLOAT3 stream", header() + global(3, 0, 1) + material +
               "Piece { Index: 0 Material: 0 VertexCount: 3 TriangleCount: 0 StreamCount: 1\n"
               " Stream { Format: FLOAT3 Tag: \"_POSITION\" 0 ( 0.0 0.0 )",
           {"5: inconsistent Stream item type/count [ token ')' ]"}},
          {"fewer bones than BoneCount", geometry("Bones { 0 ( \"a\" ) }" + skin, "", 2),
           {"9: invalid number of Bones elements [ token '}' ]"}},
          {"more bones than BoneCount", geometry("Bones { 0 ( \"a\" ) 1 ( \"b\" ) }", "", 1),
           {"9: inconsistent Stream item type/count [ token ')' ]"}},
          {"skin stream count", geometry(bones + "Skin { StreamCount: 2" + skin.substr(skin.find(" SkinStream")), "", 1),
           {"10: incorrect number of Skin streams [ token '}' ]"}},
          {"skin item with more pairs than its count",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 "
                            "TotalWeightCount: 9 TotalCloneCount: 0 0 ( ( 0.0 0.0 0.0 ) Weights: 2 0 1 0 2 0 3",
                    "", 1),
           {"10: cannot add weight pair [ token '3' ]"}},
          {"skin item with fewer pairs than its count",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 "
                            "TotalWeightCount: 9 TotalCloneCount: 0 0 ( ( 0.0 0.0 0.0 ) Weights: 2 0 -3 Clones: 0 ) } }",
                    "", 1),
           {}},
          {"skin item with a count and no pairs",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 "
                            "TotalWeightCount: 9 TotalCloneCount: 9 0 ( ( 0.0 0.0 0.0 ) Weights: 1 Clones: 1 )",
                    "", 1),
           {"10: invalid Weights count [ token 'Clones' ]"}},
          {"skin item with a clone count and no pairs",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 "
                            "TotalWeightCount: 9 TotalCloneCount: 9 0 ( ( 0.0 0.0 0.0 ) Weights: 0 Clones: 1 )",
                    "", 1),
           {"10: invalid Clones count [ token ')' ]"}},
          {"piece skin item with fewer weights than its count",
           geometry(bones + "PieceSkin { Piece: 0 StreamCount: 1 PieceSkinStream { Format: FLOAT3 Tag: \"_POSITION\" "
                            "ItemCount: 1 TotalWeightCount: 2 TotalVertexIndexCount: 1 0 ( ( 0.0 0.0 0.0 ) "
                            "Weights: 2 0 1 VertexIndices: 1 0 ) } }",
                    " PieceSkinCount: 1", 1),
           {"10: weight_count and actual weight count differ [ token 'VertexIndices' ]"}},
          {"piece skin item with fewer indices than its count",
           geometry(bones + "PieceSkin { Piece: 0 StreamCount: 1 PieceSkinStream { Format: FLOAT3 Tag: \"_POSITION\" "
                            "ItemCount: 1 TotalWeightCount: 1 TotalVertexIndexCount: 2 0 ( ( 0.0 0.0 0.0 ) "
                            "Weights: 1 0 1 VertexIndices: 2 0 ) } }",
                    " PieceSkinCount: 1", 1),
           {"10: input vertex_index_count and actual vertex index count for the item differ [ token ')' ]"}},
          {"piece skin with fewer items than ItemCount",
           geometry(bones + "PieceSkin { Piece: 0 StreamCount: 1 PieceSkinStream { Format: FLOAT3 Tag: \"_POSITION\" "
                            "ItemCount: 2 TotalWeightCount: 1 TotalVertexIndexCount: 1 0 ( ( 0.0 0.0 0.0 ) "
                            "Weights: 1 0 1 VertexIndices: 1 0 ) } }",
                    " PieceSkinCount: 1", 1),
           {"10: input item_count and actual item count are different [ token '}' ]"}},
      },
      wyn_token_start_geometry);
}

// A geometry file whose one piece has one stream of `format` with `items`.
std::string one_stream(uint32_t vertices, const std::string& format, const std::string& items) {
  return header() + global(vertices, 0, 1) + material + "Piece { Index: 0 Material: 0 VertexCount: " +
         std::to_string(vertices) + " TriangleCount: 0 StreamCount: 1\n Stream { Format: " + format +
         " Tag: \"t\" " + items + " }\n Triangles { }\n}\n" + part;
}

// A piece skin paragraph with one item and the given counts and indices.
std::string counted_piece_skin(const std::string& counts, const std::string& indices) {
  return "PieceSkin { Piece: 0 StreamCount: 1 PieceSkinStream { Format: FLOAT3 Tag: \"_POSITION\" " + counts +
         "\n 0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1 VertexIndices: " + indices + " ) } }\n";
}

// What the item streams and skins refuse or accept, through whole files.
TEST(WynParse, StreamAndSkinRulesThroughWholeFiles) {
  // The rows with 4000000000 must end in the ordinary outcome although the count fits in 32 bits.
  // At 64 bytes for a FLOAT4X4 item, room for that many would be 256 GB, so storage has to follow
  // the items read. Integers pass in a FLOAT3 stream if there are three of them. An item's own
  // count and the stream's total are separate limits: `Weights: 2 0 1 0 1` fails on
  // TotalWeightCount 1, and the clone row fails on its item count 1 despite a total of 9.
  run_cases(
      {
          {"three reals in a FLOAT4 stream", one_stream(1, "FLOAT4", "0 ( 1.0 2.0 3.0 )"),
           {"5: inconsistent Stream item type/count [ token ')' ]"}},
          {"one integer in a FLOAT3 stream", one_stream(1, "FLOAT3", "0 ( 1 )"),
           {"5: inconsistent Stream item type/count [ token ')' ]"}},
          {"four reals in a QUATERNION stream", one_stream(1, "QUATERNION", "0 ( 1.0 2.0 3.0 4.0 )"), {}},
          {"three integers in a FLOAT3 stream", one_stream(1, "FLOAT3", "0 ( 1 2 3 )"), {}},
          {"a huge declared count claims nothing", one_stream(4000000000u, "FLOAT4X4", ""),
           {"5: mismatching Stream item count and VertexCount [ token '}' ]"}},
          {"huge piece skin counts claim nothing",
           geometry(bones + counted_piece_skin("ItemCount: 4000000000 TotalWeightCount: 4000000000 "
                                               "TotalVertexIndexCount: 4000000000",
                                               "1 0"),
                    " PieceSkinCount: 1", 1),
           {"11: input item_count and actual item count are different [ token '}' ]"}},
          {"a huge skin stream claims nothing",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT4X4 Tag: \"t\" ItemCount: 4000000000 "
                            "TotalWeightCount: 4000000000 TotalCloneCount: 4000000000\n"
                            " 0 ( ( 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 ) "
                            "Weights: 1 0 1 Clones: 1 0 0 ) } }",
                    "", 1),
           {}},
          {"a vertex index not below TotalVertexIndexCount",
           geometry(bones + counted_piece_skin("ItemCount: 1 TotalWeightCount: 1 TotalVertexIndexCount: 1", "1 5"),
                    " PieceSkinCount: 1", 1),
           {"11: vertex index is not below total_vertex_index_count [ token '5' ]"}},
          {"more clones than the item's count",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"t\" ItemCount: 1 "
                            "TotalWeightCount: 1 TotalCloneCount: 9 0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1 "
                            "Clones: 1 0 0 0 1",
                    "", 1),
           {"10: cannot add clone pair [ token '1' ]"}},
          {"more weights than the stream's total",
           geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"t\" ItemCount: 1 "
                            "TotalWeightCount: 1 TotalCloneCount: 0 0 ( ( 0.0 0.0 0.0 ) Weights: 2 0 1 0 1",
                    "", 1),
           {"10: cannot add weight pair [ token '1' ]"}},
      },
      wyn_token_start_geometry);

  // The stored forms: bit patterns of integers, a matrix transposed, the
  // pairs an item was given and not those it announced.
  wyn_owner_list_t owners;
  // 4294967295 is 0xFFFFFFFF. Had the integer been converted to a float it would be stored as
  // 4294967296.0, bit pattern 0x4F800000, so this value tells the two apart. ASSERT is needed
  // because the next step follows pointers into the parsed tree.
  ASSERT_TRUE(parse(one_stream(1, "FLOAT3", "0 ( 1 2 4294967295 )"), wyn_token_start_geometry, owners).ok);
  uint32_t words[3];
  // Copying the bytes shows the stored words unchanged; the stream's format says FLOAT3, so
  // reading them as floats would hide the integer pattern.
  std::memcpy(words, wyn_current_roots().wgm->pieces[0]->streams[0]->element(0), sizeof words);
  EXPECT_EQ(words[2], 4294967295u);

  wyn_owner_list_t matrix_owners;
  // Sixteen different values, 1.0 to 16.0 in file order, make the place of each element in the
  // stored matrix recognisable.
  std::string sixteen = "0 (";
  for (int i = 1; i <= 16; ++i) sixteen += " " + std::to_string(i) + ".0";
  ASSERT_TRUE(parse(one_stream(1, "FLOAT4X4", sixteen + " )"), wyn_token_start_geometry, matrix_owners).ok);
  float matrix[16];
  std::memcpy(matrix, wyn_current_roots().wgm->pieces[0]->streams[0]->element(0), sizeof matrix);
  // In the file 2.0 is element 1 and 5.0 is element 4, the first value of the second group of
  // four. In the stored matrix they have changed places, which is what a transposition does to
  // them. A change to the storing code that keeps file order breaks both checks.
  EXPECT_EQ(matrix[1], 5.0f);
  EXPECT_EQ(matrix[4], 2.0f);

  wyn_owner_list_t skin_owners;
  // Item 0 announces two weights and gives one; item 1 announces and gives one. The total of 3 is
  // the sum of the announced counts, so neither limit is hit and the parse succeeds with two pairs
  // in hand.
  ASSERT_TRUE(parse(geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"t\" ItemCount: 2 "
                                     "TotalWeightCount: 3 TotalCloneCount: 0 0 ( ( 0.0 0.0 0.0 ) Weights: 2 0 1 "
                                     "Clones: 0 ) 1 ( ( 0.0 0.0 0.0 ) Weights: 1 0 -2 Clones: 0 ) } }",
                             "", 1),
                    wyn_token_start_geometry, skin_owners)
                  .ok);
  const wgm_skin_stream_t& skin_stream = *wyn_current_roots().wgm->skin->streams[0];
  // `weight_count` keeps the announced 2, while `weights_of` returns the one pair that was read.
  // Code that walks the weights must use the size of the latter and not the count.
  EXPECT_EQ(skin_stream.items()[0].weight_count, 2u);
  EXPECT_EQ(skin_stream.weights_of(0).size(), 1u);
  ASSERT_EQ(skin_stream.weights_of(1).size(), 1u);
  // The weight -2 belongs to item 1 alone, so this shows that the short item 0 has not shifted
  // where item 1's pairs are found. The size is asserted first because the element is then
  // indexed.
  EXPECT_EQ(skin_stream.weights_of(1)[0].weight, -2.0f);
}

// The locator part of a collision file after `Weight:`.
std::string collision(const std::string& locator_tail, uint32_t version = 2) {
  return header(version) +
         "Global { VertexCount: 3 TriangleCount: 1 MaterialCount: 1 PieceCount: 1 PartCount: 1 LocatorCount: 1 }\n" +
         material + piece(0, 3, 1) + part +
         "Locator { Name: \"c\" Index: 0 Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Alias: \"a\"\n"
         " Weight: " +
         locator_tail + "\n}\n";
}

TEST(WynParse, CollisionFilesAcceptedAndRefused) {
  run_cases(
      {
          {"version 5", collision("1 Type: \"Box\" ConvexPiece: 0", 5), {"1: unsupported FormatVersion [ token '}' ]"}},
          {"box in lower case", collision("1 Type: \"box\" ConvexPiece: 0"), {"10: unknown Type [ token '\"' ]"}},
          {"Convex without ConvexPiece", collision("1 Type: \"Convex\" Parameters: ( 1.0 2.0 3.0 4.0 )"),
           {"11: Convex locator requires presence of the ConvexPiece field [ token '}' ]"}},
          {"neither Parameters nor ConvexPiece", collision("1 Type: \"Box\""), {"11: syntax error [ token '}' ]"}},
          {"Parameters of three reals", collision("1 Type: \"Box\" Parameters: ( 1.0 2.0 3.0 )"),
           {"10: syntax error [ token ')' ]"}},
          {"no locators",
           header(2) + "Global { VertexCount: 0 TriangleCount: 0 MaterialCount: 0 PieceCount: 0 PartCount: 1 "
                       "LocatorCount: 0 }\n" + part,
           {}},
          {"no parts",
           header(2) + "Global { VertexCount: 0 TriangleCount: 0 MaterialCount: 0 PieceCount: 0 PartCount: 0 "
                       "LocatorCount: 0 }\n",
           {"3: syntax error [ token '' ]"}},
          {"locator count",
           header(2) + "Global { VertexCount: 0 TriangleCount: 0 MaterialCount: 0 PieceCount: 0 PartCount: 1 "
                       "LocatorCount: 2 }\n" + part,
           {"4: mismatching Locator count [ token '' ]"}},
      },
      wyn_token_start_collision);
}

TEST(WynParse, CollisionShapesAndParameters) {
  // A shape's three parameter words are compared as raw bits because their meaning depends on the
  // shape: mostly floats, but an integer for Convex. 0x3F800000 is 1.0, the value found in words
  // that the shape does not fill. Box fills three words, Sphere one, Capsule and Cylinder two; the
  // 9.0 entries mark inputs that must not turn up in the result.
  struct shape_case_t {
    const char* tail;
    uint32_t shape;
    // For the Box row 0.5, 0.25 and 0.125 are 0x3F000000, 0x3E800000 and 0x3E000000. In the Convex
    // row the first word is the plain number 7 from ConvexPiece. A Box with ConvexPiece: 7 is
    // accepted, but the 7 is not stored and its words stay at 1.0.
    uint32_t parameters[3];
    // The weight may be written as an integer or a real and may be negative: -3 becomes -3.0f.
    float weight;
  } cases[] = {
      {"-3 Type: \"Box\" Parameters: ( 0.5 0.25 0.125 9.0 )", wcl_shape_box, {0x3F000000, 0x3E800000, 0x3E000000},
       -3.0f},
      {"2.5 Type: \"Sphere\" Parameters: ( 2.0 9.0 9.0 9.0 )", wcl_shape_sphere, {0x40000000, 0x3F800000, 0x3F800000},
       2.5f},
      {"1 Type: \"Capsule\" Parameters: ( 2.0 3.0 9.0 9.0 )", wcl_shape_capsule, {0x40000000, 0x40400000, 0x3F800000},
       1.0f},
      {"1 Type: \"Cylinder\" Parameters: ( 2.0 3.0 9.0 9.0 )", wcl_shape_cylinder,
       {0x40000000, 0x40400000, 0x3F800000}, 1.0f},
      {"1 Type: \"Convex\" ConvexPiece: 7", wcl_shape_convex, {7, 0x3F800000, 0x3F800000}, 1.0f},
      {"1 Type: \"Box\" ConvexPiece: 7", wcl_shape_box, {0x3F800000, 0x3F800000, 0x3F800000}, 1.0f},
  };
  for (const shape_case_t& c : cases) {
    wyn_owner_list_t owners;
    const parse_result_t r = parse(collision(c.tail), wyn_token_start_collision, owners);
    // The first message is added to the failure text if there is one; the test for an empty list
    // keeps a silent failure from indexing into nothing. ASSERT ends the whole test, as the root's
    // contents are read next.
    ASSERT_TRUE(r.ok) << c.tail << (r.messages.empty() ? "" : r.messages[0]);
    const wcl_t* root = wyn_current_roots().wcl;
    // The count is checked before the first locator is dereferenced below.
    ASSERT_EQ(root->locators.size(), 1u);
    const wcl_locator_t& l = *root->locators[0];
    EXPECT_EQ(l.shape, c.shape) << c.tail;
    EXPECT_EQ(l.weight, c.weight) << c.tail;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l.parameters[i], c.parameters[i]) << c.tail << " parameter " << i;
  }
}

TEST(WynParse, StartTokensAndFramesOfOtherFormats) {
  // Skeleton and text model let version 1 pass and stop at the brace of Global. Animation reports
  // the version and still reads on, giving two messages. Prefab, geometry and collision stop at
  // the version. The values -1 and -100 select no grammar, so the very first token is refused.
  const std::string text = header(1) + "Global { }";
  struct start_case_t {
    int32_t start;
    std::vector<std::string> messages;
  } cases[] = {
      {-1, {"1: syntax error [ token 'Header' ]"}},
      {-100, {"1: syntax error [ token 'Header' ]"}},
      {wyn_token_start_skeleton, {"2: syntax error [ token '}' ]"}},
      {wyn_token_start_animation, {"1: unsupported FormatVersion [ token '}' ]", "2: syntax error [ token '}' ]"}},
      {wyn_token_start_text_model, {"2: syntax error [ token '}' ]"}},
      {wyn_token_start_prefab, {"1: unsupported FormatVersion [ token '}' ]"}},
      {wyn_token_start_geometry, {"1: unsupported FormatVersion [ token '}' ]"}},
      {wyn_token_start_collision, {"1: unsupported FormatVersion [ token '}' ]"}},
  };
  for (const start_case_t& c : cases) {
    wyn_owner_list_t owners;
    const parse_result_t r = parse(text, c.start, owners);
    EXPECT_FALSE(r.ok) << c.start;
    EXPECT_EQ(r.messages, c.messages) << c.start;
  }
}

TEST(WynParse, GeometryRootHoldsWhatTheFileSays) {
  wyn_owner_list_t owners;
  // Uses the optional fields the shared strings leave out, a material Index and a PieceSkinCount,
  // along with locators and two bones, so that most branches of the root are filled by one text.
  const std::string text = header() + global(3, 1, 1, 1, 2, 1, " PieceSkinCount: 1") +
                           "Material { Index: 3 Alias: \"m\" Effect: \"zolk.dif.tsnmapuv16.calibrated\" }\n" +
                           piece(0, 3, 1) + part + locator + "Bones { 0 ( \"root\" ) 1 ( \"hand\" ) }\n" +
                           piece_skin(0);
  // `owners` has to stay alive for the rest of the test, because the root read below and the nodes
  // under it belong to that list.
  ASSERT_TRUE(parse(text, wyn_token_start_geometry, owners).ok);
  const wgm_t* root = wyn_current_roots().wgm;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->header->format_version, 5u);
  EXPECT_STREQ(root->header->name.c_str(), "n");
  EXPECT_EQ(root->global->piece_skin_count, 1u);
  // The effect is not stored as written: "zolk.dif.tsnmapuv16.calibrated" loses its ending from
  // "16" on. Comparing a stored effect with the text in the file would therefore fail.
  EXPECT_STREQ(root->materials[0]->effect.c_str(), "zolk.dif.tsnmapuv");
  ASSERT_EQ(root->pieces.size(), 1u);
  EXPECT_EQ(root->pieces[0]->triangles->item_count(), 1u);
  ASSERT_EQ(root->bones.size(), 2u);
  // Bones are stored as names in file order, so the position in the list is the bone's index.
  EXPECT_STREQ(root->bones[1].c_str(), "hand");
  ASSERT_EQ(root->piece_skins.size(), 1u);
  EXPECT_EQ(root->piece_skins[0]->piece_index, 0u);
  // Skin and piece skins exclude each other, and the one that is absent is left null. Readers have
  // to test `skin` before using it.
  EXPECT_EQ(root->skin, nullptr);
  EXPECT_TRUE(root->file_name.length() == 0);
}

// The owner list holds the six roots first, in format order, then every node
// in the order it was made, also after a failure; the current roots point at
// them until they are destroyed.
TEST(WynParse, OwnerListAndCurrentRoots) {
  // The parse is made to fail late, so that the list can show which nodes exist at that moment and
  // which of them are already linked to the root.
  wyn_owner_list_t owners;
  // Fails at the second stream of the piece: header, global, material,
  // piece and its first stream exist.
  const std::string text = header() + global(3, 1, 1) + material +
                           "Piece { Index: 0 Material: 0 VertexCount: 3 TriangleCount: 1 StreamCount: 2\n"
                           " Stream { Format: FLOAT3 Tag: \"a\" 0 ( 0.0 0.0 0.0 ) 1 ( 0.0 0.0 0.0 ) 2 ( 0.0 0.0 0.0 ) }\n"
                           " Stream { Format: FLOAT2 Tag: \"b\" 0 ( 0.0 0.0 0.0 ) }";
  const parse_result_t r = parse(text, wyn_token_start_geometry, owners);
  EXPECT_FALSE(r.ok);
  // Stream "b" is FLOAT2 but its item has three reals. The error comes at the item's closing
  // bracket, when the node for "b" has already been made.
  EXPECT_EQ(r.messages, std::vector<std::string>{"6: inconsistent Stream item type/count [ token ')' ]"});
  // Six roots plus header, Global, material, piece and two streams make 12. The Triangles
  // paragraph was not reached and adds nothing.
  ASSERT_EQ(owners.size(), 12u);
  // This holds plain pointers taken before the nodes are destroyed. They are good for the
  // comparisons up to `destroy_all`, after which the roots must be fetched anew.
  const wyn_current_roots_t roots = wyn_current_roots();
  EXPECT_EQ(owners[0], roots.wgm);
  EXPECT_EQ(owners[1], roots.wsk);
  EXPECT_EQ(owners[2], roots.wnm);
  EXPECT_EQ(owners[3], roots.wtx);
  EXPECT_EQ(owners[4], roots.wcl);
  EXPECT_EQ(owners[5], roots.wfb);
  EXPECT_EQ(owners[6], roots.wgm->header);
  EXPECT_EQ(owners[7], roots.wgm->global);
  // The list holds its nodes through a common base type, so the cast is what proves the kind of
  // node at each position.
  EXPECT_NE(dynamic_cast<wyn_material_t*>(owners[8]), nullptr);
  EXPECT_NE(dynamic_cast<wyn_piece_t*>(owners[9]), nullptr);
  EXPECT_STREQ(dynamic_cast<wyn_stream_t*>(owners[10])->tag.c_str(), "a");
  EXPECT_STREQ(dynamic_cast<wyn_stream_t*>(owners[11])->tag.c_str(), "b");
  // A piece is linked to the root only when its closing brace is read. Until then the owner list
  // is what keeps track of it, which is why cleaning up after a failure has to go through that
  // list and not through the root.
  EXPECT_TRUE(roots.wgm->pieces.empty());  // the piece never reached its `}`

  owners.destroy_all();
  const wyn_current_roots_t after = wyn_current_roots();
  // Destroying the nodes also clears the current roots, so later code finds null and not a pointer
  // to a destroyed root.
  EXPECT_EQ(after.wgm, nullptr);
  EXPECT_EQ(after.wsk, nullptr);
  EXPECT_EQ(after.wnm, nullptr);
  EXPECT_EQ(after.wtx, nullptr);
  EXPECT_EQ(after.wcl, nullptr);
  EXPECT_EQ(after.wfb, nullptr);
}

TEST(WynParse, AParseAfterAFailureStartsAfresh) {
  wyn_owner_list_t first_owners, second_owners, third_owners;
  // Fails deep inside a skin stream, on line 10.
  const parse_result_t first = parse(
      geometry(bones + "Skin { StreamCount: 1 SkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 "
                       "TotalWeightCount: 1 TotalCloneCount: 0\n 0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1 0 2",
               "", 1),
      wyn_token_start_geometry, first_owners);
  EXPECT_EQ(first.messages, std::vector<std::string>{"11: cannot add weight pair [ token '2' ]"});
  first_owners.destroy_all();
  // A fresh count of lines, items and current objects.
  const parse_result_t second = parse("Header { FormatVersion: }", wyn_token_start_geometry, second_owners);
  EXPECT_EQ(second.messages, std::vector<std::string>{"1: syntax error [ token '}' ]"});
  const parse_result_t third = parse(geometry(bones + skin, "", 1), wyn_token_start_geometry, third_owners);
  EXPECT_TRUE(third.ok);
  EXPECT_TRUE(third.messages.empty());
  ASSERT_NE(wyn_current_roots().wgm, nullptr);
  // The text holds one skin item. An item or current stream left over from the failed first parse
  // would show up here as a different size, or as a refusal of item index 0.
  EXPECT_EQ(wyn_current_roots().wgm->skin->streams[0]->items().size(), 1u);
}

// A file whose size cannot be had as a buffer.
class huge_file_t final : public file_t {
 public:
  huge_file_t() : file_t("/huge.wgm") {}
  bool stat(fs_stat_t* record) override {
    // Both sizes become 2^64 - 1, more than any buffer can hold, so the read has to give up before
    // any content is asked for. `record` may be null, in which case the call just reports that the
    // file exists.
    if (record != nullptr) record->size = record->stored_size = ~uint64_t(0);
    return true;
  }
  bool get_system_path(mstring_t&) const override { return false; }
  bool get_ufs_path(mstring_t&) const override { return false; }
  // The location differs from the name given to the constructor by its "mem:" prefix. That makes
  // it visible that the error message quotes the location and not the name.
  bool get_location(mstring_t& out) const override { return out.assign_cstr("mem:/huge.wgm"); }
};

TEST(WynParse, AFileThatCannotBeReadCreatesNothingAndClearsTheRoots) {
  wyn_owner_list_t good_owners;
  // A successful parse comes first so that the current root is not null. Without it the null
  // checks in the loop would hold even if a failed read left the roots untouched.
  ASSERT_TRUE(parse(geometry(), wyn_token_start_geometry, good_owners).ok);
  ASSERT_NE(wyn_current_roots().wgm, nullptr);

  struct read_case_t {
    const char* name;
    file_t* file;
    std::string location;
  };
  // The file holds a valid geometry text, so failing reads are the sole reason for the refusal.
  memory_file_t failing("/t.wyn", geometry());
  failing.fail_reads = true;
  huge_file_t huge;
  const read_case_t cases[] = {{"read fails", &failing, "mem:/t.wyn"}, {"no buffer", &huge, "mem:/huge.wgm"}};
  for (const read_case_t& c : cases) {
    // The capture is created before the parse so that it is in place when the message is sent. A
    // new one per row keeps the rows' messages apart.
    message_capture_t capture;
    wyn_owner_list_t owners;
    // Calls the parse entry directly, since the `parse` helper takes a text and these rows need
    // files of their own.
    EXPECT_FALSE(wyn_parse_file(c.file, owners, wyn_token_start_geometry)) << c.name;
    // Zero, not six: the roots are made only once the content has been read. A syntax error, by
    // contrast, leaves the six roots and the nodes made so far in the list.
    EXPECT_EQ(owners.size(), 0u) << c.name;
    EXPECT_EQ(wyn_current_roots().wgm, nullptr) << c.name;
    ASSERT_FALSE(capture.messages.empty()) << c.name;
    // The last message is the one compared, so lower layers may report something of their own
    // before it.
    EXPECT_EQ(capture.messages.back().text, "error reading from file " + c.location) << c.name;
  }
}

// Texts of the input reach messages only as arguments.
TEST(WynParse, InputTextsAreNeverFormats) {
  wyn_owner_list_t owners;
  const parse_result_t r = parse(header() + "%s%n", wyn_token_start_geometry, owners);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages[0], "2: unknown token : '%'");
  wyn_owner_list_t type_owners;
  const parse_result_t t = parse(collision("1 Type: \"%s%s%n\" ConvexPiece: 0"), wyn_token_start_collision, type_owners);
  // The message for an unknown Type quotes the closing quotation mark as the current token and not
  // the type's text, so the directives do not appear in it.
  EXPECT_EQ(t.messages, std::vector<std::string>{"10: unknown Type [ token '\"' ]"});
}

// One to four reals fill the vector from the front and the rest become 0. With five reals the
// value itself can still be built, but the result is four zeros, not the first four of them.
TEST(WynAttribute, ValueAsFloat4) {
  struct value_case_t {
    std::vector<float> reals;
    float expected[4];
  } cases[] = {
      {{1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
      {{1.0f, 2.0f}, {1.0f, 2.0f, 0.0f, 0.0f}},
      {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f, 0.0f}},
      {{1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f, 4.0f}},
      {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const value_case_t& c : cases) {
    wyn_attribute_t attribute;
    ASSERT_TRUE(wyn_value_from_reals(attribute.value, c.reals.data(), uint32_t(c.reals.size())));
    // Starting from 9.0 shows that the zeros are really written and are not what the array
    // happened to hold.
    float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    attribute.value_as_float4(out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.reals.size() << " reals, component " << i;
  }
  wyn_attribute_t integers;
  const uint32_t values[2] = {1, 2};
  wyn_value_from_integers(integers.value, values, 2);
  float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
  // An attribute made of integers is not converted: the values 1 and 2 come out as 0.0, not 1.0
  // and 2.0. A caller that wants them must read the integers themselves.
  integers.value_as_float4(out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
}

}  // namespace
}  // namespace zarun
