// The compiled collision file: block layout, item streams of variants, the
// names, and the models refused before anything is written.

#include "zcl_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "collision_text.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/strings/token.h"

namespace zarun::test {
namespace {

// A copy of everything the writer put into the memory file, with readers that take byte offsets
// from its start. The readers do not check bounds, so a test asserts ok before it uses them.
struct written_t {
  bool ok = false;
  std::string bytes;
  std::vector<std::string> errors;

  uint32_t u32(uint64_t at) const { return load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + at); }
  uint16_t u16(uint64_t at) const { return load_le16(reinterpret_cast<const uint8_t*>(bytes.data()) + at); }
  float f32(uint64_t at) const { return std::bit_cast<float>(u32(at)); }
  uint64_t u64(uint64_t at) const { return load_le64(reinterpret_cast<const uint8_t*>(bytes.data()) + at); }

  // {type, size} of every item of variant `v`'s stream, End included.
  std::vector<std::pair<uint32_t, uint32_t>> items(uint32_t v) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The header word at 36 holds the offset of a table with one stream offset per variant. In the
    // test of two pieces that word is 92, and the word at 92 is 198, where the stream of variant 0
    // starts.
    uint64_t at = u32(u32(36) + 4 * v);
    // An item needs at least its type and size, 8 bytes. A stream cut short ends the walk, and the
    // missing End item then shows up in the comparison.
    while (at + 8 <= bytes.size()) {
      out.push_back({u32(at), u32(at + 4)});
      // Must come before the step: the End item's size is 0xFFFFFFFF, not a distance to a next
      // item.
      if (u32(at) == zcl_item_end) break;
      // The size counts the item's own type and size words, so a 20-byte item at 198 is followed
      // by one at 218.
      at += u32(at + 4);
    }
    return out;
  }
};

// Runs the writer on parsed texts and returns the file's bytes with the errors. The bytes are read
// back after a failure too, which lets a refusal test check that nothing was written.
written_t write(const std::string& model_text, const std::string& collision_text) {
  written_t out;
  parsed_collision_t parsed(model_text, collision_text);
  if (!parsed.ok()) return out;
  message_capture_t capture;
  auto_ptr_t<mem_file_t> file;
  EXPECT_TRUE(mem_file_create(file));
  out.ok = write_collision_model(*parsed.model, *parsed.collision, file.get());
  out.bytes.resize(file->get_size());
  // Reads from offset 0, because the writer has moved the position in the file.
  EXPECT_TRUE(file->read_block(out.bytes.data(), out.bytes.size(), 0));
  out.errors = error_texts(capture);
  return out;
}
written_t write(const model_text_t& m, const collision_text_t& c) { return write(m.text(), c.text()); }

// One look with the material "deck", one variant showing `parts`.
model_text_t model_showing(std::vector<std::string> parts) {
  // The part count follows the list, so hidden parts count as well. "wood" gives the single
  // material slot the code 14.
  model_text_t m;
  m.part_count = static_cast<uint32_t>(parts.size());
  m.looks = {look_paragraph("base", {substance_material("deck", "wood")})};
  m.variants = {variant_paragraph("std", std::move(parts))};
  return m;
}

// Its one material is "deck", the same alias as in model_showing(), so pieces find slot 0. Unlike
// the locators, the parts are spelled out by each case, since their order and names are what is
// tested.
collision_text_t collision_of(std::vector<collision_part_t> parts, std::vector<collision_locator_t> locators = {},
                              std::vector<collision_piece_t> pieces = {{}}) {
  collision_text_t c;
  c.materials = {"deck"};
  c.pieces = std::move(pieces);
  c.parts = std::move(parts);
  c.locators = std::move(locators);
  return c;
}

// No material is called "ice", so these locators use the first substance slot, which is 1 behind
// the one material. Each type takes as many of the parameters as it needs: three for a Box, two
// for a Capsule.
collision_locator_t shape(const std::string& name, const std::string& type,
                          const std::string& tail = "Parameters: ( 0.5 1.5 2.5 0.0 )") {
  return {name, "ice", type, tail};
}

using items_t = std::vector<std::pair<uint32_t, uint32_t>>;
constexpr std::pair<uint32_t, uint32_t> end_item{zcl_item_end, 0xFFFFFFFFu};

// The expected items are those of variant 0, the only one that these models have.
struct stream_case_t {
  const char* name;
  model_text_t model;
  collision_text_t collision;
  items_t items;
};

// Within a part the locators come before the pieces, which is why two boxes precede the piece. The
// sizes follow from the fields: a Box has 52 bytes up to the end of its rotation and 12 for three
// floats, making 64; a Capsule adds 8 for two, making 60; a Convex adds 4 for its piece index,
// making 56. A Sphere's 40 bytes have no room for a rotation.
TEST(ZclWriter, VariantStreams) {
  // The part lists these as 4, 3, 2, 1, 0, so the stream must start with the Cylinder (7) and end
  // with the Box (1). That tells the part's order from the file's.
  const std::vector<collision_locator_t> every_shape = {
      shape("b", "Box"), shape("s", "Sphere"), shape("c", "Capsule"), shape("v", "Convex", "ConvexPiece: 0"),
      shape("y", "Cylinder")};
  const stream_case_t cases[] = {
      // Neither part exists in the collision file: not shown, not looked for.
      {"a variant that shows no part is the End item alone",
       model_showing({part_paragraph("mast", {float_attribute("visible", 0.0f)}),
                      part_paragraph("sail", {float_attribute("colour", 1.0f)})}),
       collision_of({{"hull", {0}, {}}}),
       {end_item}},
      {"two boxes and a piece",
       model_showing({shown_part("hull")}),
       collision_of({{"hull", {0}, {0, 1}}}, {shape("b1", "Box"), shape("b2", "Box")}),
       {{1, 64}, {1, 64}, {5, 20}, end_item}},
      {"every shape, in the part's order",
       model_showing({shown_part("hull")}),
       collision_of({{"hull", {}, {4, 3, 2, 1, 0}}}, every_shape),
       {{7, 60}, {8, 56}, {3, 60}, {2, 40}, {1, 64}, end_item}},
      {"shown parts in the variant's order",
       model_showing({shown_part("b"), shown_part("a")}),
       collision_of({{"a", {}, {0}}, {"b", {0}, {}}}, {shape("s", "Sphere")}),
       {{5, 20}, {2, 40}, end_item}},
      {"of two collision parts of one name the first stands for the shown part",
       model_showing({shown_part("a")}),
       collision_of({{"b", {0}, {}}, {"a", {}, {0}}, {"a", {0}, {}}}, {shape("s", "Sphere")}),
       {{2, 40}, end_item}},
  };
  for (const stream_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const written_t w = write(c.model, c.collision);
    // Stops the whole test, because items() would otherwise read a header that may not be there.
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.items(0), c.items);
  }
}

TEST(ZclWriter, ShapeItemFields) {
  // The first two locators have the alias "ice" and so share slot 1; "hat" has the material alias
  // "deck" and takes slot 0. The default piece follows them as the fourth item.
  const written_t w = write(
      model_showing({shown_part("hull")}),
      collision_of({{"hull", {0}, {0, 1, 2}}},
                   {shape("box", "Box"), shape("pill", "Capsule"), {"hat", "deck", "Convex", "ConvexPiece: 0"}}));
  ASSERT_TRUE(w.ok);
  token_t box, pill, hat;
  ASSERT_TRUE(text_to_token(box, "box") && text_to_token(pill, "pill") && text_to_token(hat, "hat"));
  // Two steps to the stream: the header word at 36 leads to the offset table, and its first entry
  // leads to the items. From there, at moves on by each item's size.
  uint64_t at = w.u32(w.u32(36));
  // Box: slot (M + 0: "ice"), weight, name, position, rotation, extents.
  EXPECT_EQ(w.u32(at + 8), 1u);
  // The weight that every locator is written with.
  EXPECT_EQ(w.f32(at + 12), 2.0f);
  EXPECT_EQ(w.u64(at + 16), box.value());
  EXPECT_EQ((std::vector<float>{w.f32(at + 24), w.f32(at + 28), w.f32(at + 32)}), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(w.f32(at + 36), 1.0f);  // rotation w first
  // The rotation fills bytes 36 to 51, so the extents start at 52 and end with the item at 64. The
  // fourth parameter in the text has no place in it.
  EXPECT_EQ((std::vector<float>{w.f32(at + 52), w.f32(at + 56), w.f32(at + 60)}),
            (std::vector<float>{0.5f, 1.5f, 2.5f}));
  at += 64;
  // Capsule: two parameters after the rotation.
  EXPECT_EQ(w.u64(at + 16), pill.value());
  // The item ends at 60, so the third parameter, 2.5, is left out.
  EXPECT_EQ((std::vector<float>{w.f32(at + 52), w.f32(at + 56)}), (std::vector<float>{0.5f, 1.5f}));
  at += 60;
  // Convex on the material slot 0: its piece index as an integer.
  EXPECT_EQ(w.u32(at + 8), 0u);
  EXPECT_EQ(w.u64(at + 16), hat.value());
  EXPECT_EQ(w.u32(at + 52), 0u);
  at += 56;
  // Trimesh: the piece's slot (the convex one's), reserved 0, piece row.
  EXPECT_EQ((std::vector<uint32_t>{w.u32(at), w.u32(at + 4), w.u32(at + 8), w.u32(at + 12), w.u32(at + 16)}),
            (std::vector<uint32_t>{5, 20, 0, 0, 0}));
}

TEST(ZclWriter, BlocksOfTwoPieces) {
  // L = 1, V = 1, K = 1, T = 2: tables end at 96, where the meshes begin.
  const written_t w = write(model_showing({shown_part("hull")}),
                            collision_of({{"hull", {1}, {}}}, {},
                                         {{.vertex_count = 3, .triangles = {{0, 1, 2}}},
                                          {.vertex_count = 4, .triangles = {{3, 2, 1}, {0, 1, 3}}}}));
  ASSERT_TRUE(w.ok);
  std::vector<uint32_t> head;
  // Reads 24 words: ten of header up to 40, the look name to 48, the variant name to 56, one
  // substance code to 60, two rows of 16 bytes to 92, and one stream offset to 96.
  for (uint64_t at = 0; at < 96; at += 4) head.push_back(w.u32(at));
  token_t base, std_name;
  ASSERT_TRUE(text_to_token(base, "base") && text_to_token(std_name, "std"));
  // A row holds the vertex count, the index count and the offsets of both. Positions take 12 bytes
  // a vertex and indices 2 bytes each: 96 + 3 * 12 = 132, then 132 + 3 * 2 = 138, where the second
  // piece starts without padding; 138 + 4 * 12 = 186 and 186 + 12 = 198.
  const std::vector<uint32_t> expected = {
      6, 1, 1, 1, 2, 40, 48, 56, 60, 92,                                          // header
      static_cast<uint32_t>(base.value()), static_cast<uint32_t>(base.value() >> 32),  // look name
      static_cast<uint32_t>(std_name.value()), 0,                                  // variant name
      14,                                                                          // "wood"
      3, 3, 96, 132,                                                               // trimesh rows
      6, 4, 138, 186,
      198};  // the stream after the second piece's 12 index bytes
  EXPECT_EQ(head, expected);
  // Three vertices of 12 bytes come first, and x equals the vertex number.
  EXPECT_EQ(w.f32(138 + 36), 3.0f);  // the second piece's fourth vertex
  std::vector<uint16_t> indices;
  for (uint64_t at = 186; at < 198; at += 2) indices.push_back(w.u16(at));
  // The corners of each triangle are written in reverse: 3 2 1 becomes 1 2 3, and 0 1 3 becomes 3
  // 1 0. Keeping the source order would flip the winding of the mesh.
  EXPECT_EQ(indices, (std::vector<uint16_t>{1, 2, 3, 3, 1, 0}));
  EXPECT_EQ(w.items(0), (items_t{{5, 20}, end_item}));
  EXPECT_EQ(w.u32(198 + 16), 1u);  // the row the part lists
  // The piece takes 20 bytes and the End item only 8, whatever its size field says.
  EXPECT_EQ(w.bytes.size(), 198u + 28u);
}

// The extra look has an unknown substance and the extra variant shows a part that the collision
// file lacks. Either would be refused if it were read, so success proves that the counts, not the
// lists, set the limit.
TEST(ZclWriter, OnlyTheCountedLooksAndVariants) {
  model_text_t m = model_showing({shown_part("hull")});
  m.looks.push_back(look_paragraph("spare", {substance_material("deck", "lava")}));
  m.variants.push_back(variant_paragraph("gone", {shown_part("nowhere")}));
  m.look_count = 1;
  m.variant_count = 1;
  const written_t w = write(m, collision_of({{"hull", {0}, {}}}));
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.errors, std::vector<std::string>{});
  EXPECT_EQ((std::vector<uint32_t>{w.u32(4), w.u32(8)}), (std::vector<uint32_t>{1, 1}));
}

struct refusal_case_t {
  const char* name;
  model_text_t model;
  collision_text_t collision;
  std::string error;
};

// Each of these is refused with its error before a byte is written: none
// may read or write past what the models hold.
TEST(ZclWriter, RefusedModels) {
  // Each model below departs from a valid one in a single point. All of them must still parse,
  // since a parse failure is a test failure in itself and would never reach the writer.
  const model_text_t shows_hull = model_showing({shown_part("hull")});
  model_text_t more_looks = shows_hull, more_variants = shows_hull;
  more_looks.look_count = 2;
  more_variants.variant_count = 3;
  // One locator means that only index 0 is valid, so 1 is the first value past the end. The cases
  // for pieces, materials and corners sit on the same border.
  collision_text_t far_locator = collision_of({{"hull", {0}, {1}}}, {shape("s", "Sphere")});
  collision_text_t far_piece = collision_of({{"hull", {1}, {}}});
  collision_text_t far_index = collision_of({{"hull", {0}, {}}}, {}, {{.index = 1}});
  collision_text_t far_convex = collision_of({{"hull", {}, {0}}}, {shape("v", "Convex", "ConvexPiece: 1")});
  collision_text_t far_material = collision_of({{"hull", {0}, {}}}, {}, {{.material = 1}});
  collision_text_t far_corner = collision_of({{"hull", {0}, {}}}, {}, {{.triangles = {{0, 3, 1}}}});
  // One vertex more than 16-bit indices can number, 0 to 65535. The default triangle stays valid,
  // so the count alone is refused.
  collision_text_t wide_piece = collision_of({{"hull", {0}, {}}}, {}, {{.vertex_count = 65537}});
  collision_text_t no_positions = collision_of({{"hull", {0}, {}}}, {}, {{.position_tag = "_NORMAL"}});
  // The vertices are written with four numbers to match the format, so the parser takes them and
  // the writer is the one to refuse.
  collision_text_t int_positions = collision_of({{"hull", {0}, {}}}, {}, {{.position_format = "FLOAT4"}});
  model_text_t bad_look = shows_hull, bad_variant = shows_hull;
  // This name contains a hyphen and the variant's below is thirteen characters long; neither can
  // be turned into a token.
  bad_look.looks = {look_paragraph("base-1", {substance_material("deck")})};
  bad_variant.variants = {variant_paragraph("thirteen_char", {shown_part("hull")})};
  const refusal_case_t cases[] = {
      {"LookCount above the looks", more_looks, collision_of({{"hull", {0}, {}}}),
       "/m/t.wtx: LookCount 2, but the model has 1 looks"},
      {"VariantCount above the variants", more_variants, collision_of({{"hull", {0}, {}}}),
       "/m/t.wtx: VariantCount 3, but the model has 1 variants"},
      {"a part's locator past the locators", shows_hull, far_locator,
       "/m/t.wcl: part 'hull' lists locator 1, but the file has 1 locators"},
      {"a part's piece past the pieces", shows_hull, far_piece,
       "/m/t.wcl: part 'hull' lists piece 1, but the file has 1 pieces"},
      {"a piece Index past the pieces", shows_hull, far_index, "/m/t.wcl: piece Index 1, but the file has 1 pieces"},
      {"a convex piece past the pieces", shows_hull, far_convex,
       "/m/t.wcl: Convex locator 'v' names piece 1, but the file has 1 pieces"},
      {"a piece's material past the materials", shows_hull, far_material,
       "/m/t.wcl: piece 0 names material 1, but the file has 1 materials"},
      {"a triangle corner past the piece's vertices", shows_hull, far_corner,
       "/m/t.wcl: piece 0 triangle 0 uses vertex 3, but the piece has 3 vertices"},
      {"more vertices than 16-bit indices reach", shows_hull, wide_piece,
       "/m/t.wcl: piece 0 has 65537 vertices; a collision mesh holds at most 65536"},
      {"a missing part", model_showing({shown_part("keel")}), collision_of({{"hull", {0}, {}}}),
       "/m/t.wcl: Missing part (keel) in the .wcl file, your .wtx and .wcl is desynced!"},
      {"a look name that is no token", bad_look, collision_of({{"hull", {0}, {}}}),
       "/m/t.wtx: invalid look name 'base-1' (cannot be converted to token)"},
      {"a variant name that is no token", bad_variant, collision_of({{"hull", {0}, {}}}),
       "/m/t.wtx: invalid variant name 'thirteen_char' (cannot be converted to token)"},
  };
  for (const refusal_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const written_t w = write(c.model, c.collision);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.errors, std::vector<std::string>{c.error});
    // This separates these cases from the later group: the check must come before the first write.
    EXPECT_EQ(w.bytes.size(), 0u);
  }
  // Found only once the tables are out; the frame drops the partial file.
  const struct {
    const char* name;
    collision_text_t collision;
    std::string error;
  } late[] = {
      {"no _POSITION stream", no_positions, "/m/t.wcl: unavailable/incorrect _POSITION Stream"},
      {"positions that are no FLOAT3", int_positions, "/m/t.wcl: unavailable/incorrect _POSITION Stream"},
      {"a locator name that is no token",
       collision_of({{"hull", {0}, {0}}}, {shape("x-y", "Sphere")}),
       "/m/t.wcl: invalid locator name 'x-y' (cannot be converted to token)"},
  };
  for (const auto& c : late) {
    SCOPED_TRACE(c.name);
    const written_t w = write(shows_hull, c.collision);
    EXPECT_FALSE(w.ok);
    // The number of bytes is not compared here, because the tables have been written by then.
    EXPECT_EQ(w.errors, std::vector<std::string>{c.error});
  }
}

// The largest piece that is accepted, one vertex below the refused 65537. Its last vertex is
// 65535, or 0xFFFF, and must come through whole; the corners are reversed as usual, so it ends up
// third.
TEST(ZclWriter, SixteenBitIndicesReachTheLastVertex) {
  const written_t w = write(model_showing({shown_part("hull")}),
                            collision_of({{"hull", {0}, {}}}, {}, {{.vertex_count = 65536, .triangles = {{65535, 1, 0}}}}));
  ASSERT_TRUE(w.ok);
  // The header word at 32 leads to the trimesh rows, and the fourth word of a row, at 12, is the
  // offset of its indices.
  const uint32_t indices_at = w.u32(w.u32(32) + 12);
  EXPECT_EQ((std::vector<uint16_t>{w.u16(indices_at), w.u16(indices_at + 2), w.u16(indices_at + 4)}),
            (std::vector<uint16_t>{0, 1, 0xFFFF}));
}

}  // namespace
}  // namespace zarun::test
