// Substance slots of collision locators and pieces, and the per-look
// substance table they index.

#include "collision_substances.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision_text.h"
#include "qvcore/qvutils/xmat/xmat_test_support.h"

namespace zarun::test {
namespace {

// The copy outlives the slots and gives EXPECT_EQ a type that it can compare and print.
std::vector<uint32_t> values(const array_dyn_t<uint32_t>& a) { return {a.begin(), a.end()}; }

// What one run of resolve() leaves behind, copied out because the parsed roots and the slots are
// gone when it returns. If a text does not parse, ok stays false and every list stays empty.
struct resolved_t {
  bool ok = false;
  std::vector<uint32_t> locators, pieces, table;
  std::vector<std::string> errors;
};

// Parses both texts, gives the locators and pieces their slots, then fills the table for LookCount
// looks. The capture starts after the parse, so errors holds only what these two steps report. The
// lists are copied on failure too, so a refused case returns whatever was filled by then.
resolved_t resolve(const model_text_t& model, const collision_text_t& collision) {
  resolved_t out;
  parsed_collision_t parsed(model, collision);
  if (!parsed.ok()) return out;
  message_capture_t capture;
  collision_slots_t slots;
  array_dyn_t<uint32_t> table;
  // The order matters: the table takes its columns from the slots. When the slots are refused, &&
  // skips the second step and the table stays empty.
  out.ok = resolve_collision_substances(slots, *parsed.model, *parsed.collision) &&
           fill_substance_table(table, slots, *parsed.model, parsed.model->global->look_count);
  out.locators = values(slots.locators);
  out.pieces = values(slots.pieces);
  out.table = values(table);
  out.errors = error_texts(capture);
  return out;
}

// Leaves type and shape at their defaults, a Sphere with four parameters.
collision_locator_t sphere(const std::string& name, const std::string& alias) { return {name, alias}; }
// The number is matched with a piece's Index field, not with its place in the list; the two differ
// as soon as pieces are listed out of order.
collision_locator_t convex(const std::string& name, const std::string& alias, uint32_t piece) {
  return {name, alias, "Convex", "ConvexPiece: " + std::to_string(piece)};
}

// Two looks over the slots "deck" and "hull"; one variant showing "body".
model_text_t two_looks(std::vector<std::string> first, std::vector<std::string> second) {
  model_text_t m;
  // MaterialCount comes from the first look alone, so both lists must have the same length.
  m.material_count = static_cast<uint32_t>(first.size());
  m.looks = {look_paragraph("day", first), look_paragraph("night", second)};
  m.variants = {variant_paragraph("std", {shown_part("body")})};
  return m;
}
// Gives the rows {1, 0} for "day" and {18, 5} for "night": road is 1, gravel 18 and grass 5, and a
// material without the attribute gets 0. These numbers recur in the expected tables below, with
// further columns when a locator adds a substance slot.
const model_text_t plain_model = two_looks({substance_material("deck", "road"), substance_material("hull")},
                                           {substance_material("deck", "gravel"), substance_material("hull", "grass")});

// The single part is named "body" to match the part that the variant of two_looks() shows. By
// default there is one piece, on material 0, which is "deck".
collision_text_t collision_with(std::vector<collision_locator_t> locators,
                                std::vector<collision_piece_t> pieces = {{}},
                                std::vector<std::string> materials = {"deck"}) {
  collision_text_t c;
  c.materials = std::move(materials);
  c.pieces = std::move(pieces);
  c.locators = std::move(locators);
  collision_part_t part{"body", {}, {}};
  // The part lists every piece and locator by its place in the list, so whatever a case adds
  // belongs to the shown part.
  for (uint32_t i = 0; i < c.pieces.size(); ++i) part.pieces.push_back(i);
  for (uint32_t i = 0; i < c.locators.size(); ++i) part.locators.push_back(i);
  c.parts = {part};
  return c;
}

// Expected slots, in the order in which the file lists the locators and pieces. The table is flat,
// one row per look: the code for look l and slot s is at l * slots + s. With two looks and three
// slots, entry 4 is slot 1 of the second look.
struct slot_case_t {
  const char* name;
  model_text_t model;
  collision_text_t collision;
  std::vector<uint32_t> locators, pieces, table;
};

TEST(CollisionSubstances, SlotsAndTable) {
  // A slot below the material count is a material slot; higher ones are substances in order of
  // first use. In the case with shared aliases, "deck" sits in slots 1 and 3 and "hull" in 0 and
  // 2, so the locators get 1 and 0, and the piece on "hull" gets 0. No slot is added there, so
  // each row keeps four columns.
  const slot_case_t cases[] = {
      // M = 2: "ice" takes slot 2 and keeps it; "road" comes next. The
      // table of each look: its materials' codes, then ice (8) and road (1).
      {"substances after the material slots, each once",
       plain_model,
       collision_with({sphere("a", "ice"), sphere("b", "road"), sphere("c", "ice")}),
       {2, 3, 2},
       {0},
       {1, 0, 8, 1, 18, 5, 8, 1}},
      {"a material alias gives its material slot", plain_model, collision_with({sphere("a", "hull")}), {1}, {0},
       {1, 0, 18, 5}},
      {"an empty alias is a substance slot of code 0", plain_model, collision_with({sphere("a", "")}), {2}, {0},
       {1, 0, 0, 18, 5, 0}},
      // The convex piece is the one whose Index is 1 (listed first); its own
      // material is in no look, so it must not be looked up.
      {"a convex locator gives its slot to its piece",
       plain_model,
       collision_with({convex("a", "metal", 1)}, {{.index = 1, .material = 1}, {.index = 0, .material = 0}},
                      {"deck", "nowhere"}),
       {2},
       {2, 0},
       {1, 0, 9, 18, 5, 9}},
      // Every locator and piece looks its alias up in look 0's list.
      {"an alias that several slots share gives the first of them",
       two_looks({substance_material("hull"), substance_material("deck", "road"), substance_material("hull"),
                  substance_material("deck", "road")},
                 {substance_material("hull", "grass"), substance_material("deck", "gravel"),
                  substance_material("hull", "grass"), substance_material("deck", "gravel")}),
       collision_with({sphere("a", "deck"), sphere("b", "hull")}, {{.material = 1}}, {"deck", "hull"}),
       {1, 0},
       {0},
       {0, 1, 0, 1, 5, 18, 5, 18}},
      {"a piece takes the slot of its material's alias", plain_model,
       collision_with({}, {{.material = 1}}, {"deck", "hull"}), {}, {1}, {1, 0, 18, 5}},
      {"a substance that is no STRING gives 0",
       two_looks({material_paragraph("deck", {float_attribute("substance", 3.0f)})}, {substance_material("deck")}),
       collision_with({}),
       {},
       {0},
       {0, 0}},
      {"the first \"substance\" counts even when it is no STRING",
       two_looks({material_paragraph("deck", {float_attribute("substance", 3.0f), string_attribute("substance", "wood")})},
                 {substance_material("deck")}),
       collision_with({}),
       {},
       {0},
       {0, 0}},
      // Attributes are sorted without regard to case: "Substance" is no
      // "substance", whichever comes first.
      {"only the exact attribute name counts",
       two_looks({material_paragraph("deck", {string_attribute("Substance", "ice"),
                                              string_attribute("substance", "wood")})},
                 {material_paragraph("deck", {string_attribute("Substance", "ice")})}),
       collision_with({}),
       {},
       {0},
       {14, 0}},
  };
  for (const slot_case_t& c : cases) {
    // All cases share the checks below, so the trace is what tells which one failed.
    SCOPED_TRACE(c.name);
    const resolved_t r = resolve(c.model, c.collision);
    EXPECT_TRUE(r.ok);
    // Checked besides ok, so that a run which succeeds but still reports an error fails the case.
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    EXPECT_EQ(r.locators, c.locators);
    EXPECT_EQ(r.pieces, c.pieces);
    EXPECT_EQ(r.table, c.table);
  }
}

struct refusal_case_t {
  const char* name;
  model_text_t model;
  collision_text_t collision;
  std::string error;
};

// An alias is refused either because it fits both a material and a substance, or because it fits
// neither. The empty alias counts as a substance name too, so it clashes with a material whose
// alias is empty. The last case has a good first look and a bad second one, which shows that later
// looks are checked as well.
TEST(CollisionSubstances, Refusals) {
  const model_text_t ice_material = two_looks({substance_material("ice")}, {substance_material("ice")});
  const model_text_t empty_alias = two_looks({substance_material("")}, {substance_material("")});
  const refusal_case_t cases[] = {
      {"an alias that is both", ice_material, collision_with({sphere("a", "ice")}, {{}}, {"ice"}),
       "/m/t.wcl: locator 'a' alias 'ice' is ambiguous - either substance or material. Make sure that your material "
       "names do not clash with substance names!"},
      {"an empty alias when a material has one", empty_alias, collision_with({sphere("a", "")}, {{}}, {""}),
       "/m/t.wcl: locator 'a' alias '' is ambiguous - either substance or material. Make sure that your material "
       "names do not clash with substance names!"},
      // Substance names compare with case: "Ice" is a material alias.
      {"a locator's material that no look has", plain_model, collision_with({sphere("a", "Ice")}),
       "/m/t.wcl: Unable to find WTX material 'Ice' for locator 'a'. Collision locators must use materials that are "
       "assigned to exported (!) visual geometry!"},
      {"a piece's material that no look has", plain_model,
       collision_with({}, {{.index = 0, .material = 1}}, {"deck", "rope"}),
       "/m/t.wcl: Unable to find WTX material 'rope' for piece 0. Collision meshes must use materials that are "
       "assigned to exported (!) visual geometry!"},
      {"a substance name not in the table",
       two_looks({substance_material("deck")}, {substance_material("deck", "lava")}), collision_with({}),
       "/m/t.wtx: invalid substance name 'lava' (can't be found in /material/material.db)"},
  };
  for (const refusal_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const resolved_t r = resolve(c.model, c.collision);
    EXPECT_FALSE(r.ok);
    // Comparing the whole list also catches a second error reported after the expected one.
    EXPECT_EQ(r.errors, std::vector<std::string>{c.error});
  }
}

// An auto material's content with `records` after its header.
std::string auto_material(const std::string& records) {
  return unit_file("xmat_auto_header : .header { effect : \"zolk.dif\" }\n" + records);
}

TEST(CollisionSubstances, AutoMatContentIsReadAsAMaterialFile) {
  // The declarations are built before any case runs and live until the test ends. A failed build
  // stops the test here instead of failing case after case.
  const xmat_declarations_t declarations(shipped_declarations());
  ASSERT_TRUE(declarations.built());
  // The table has one slot and two looks: the first number comes from the AutoMat content of
  // "day", the second is 1 for the "road" of the plain material in "night". With snow in the
  // content this gives {4, 1}. An absent input and an empty one both give 0.
  const struct {
    const char* name;
    std::string content;
    bool ok;
    std::vector<uint32_t> table;
    std::string error;
  } cases[] = {
      {"its string input \"substance\"", auto_material("xmat_input_str : .r { name : substance value : snow }\n"),
       true, {4, 1}, ""},
      {"the first record of the input counts",
       auto_material("xmat_input_str : .r { name : substance value : ice }\n"
                     "xmat_input_str : .s { name : substance value : snow }\n"),
       true, {8, 1}, ""},
      {"no substance input", auto_material(""), true, {0, 1}, ""},
      {"an empty one", auto_material("xmat_input_str : .r { name : substance value : \"\" }\n"), true, {0, 1}, ""},
      {"a name not in the table", auto_material("xmat_input_str : .r { name : substance value : lava }\n"), false,
       {}, "/m/t.wtx: invalid substance name 'lava' (can't be found in /material/material.db)"},
      // Never "static" in silence.
      {"content that is no material file", "effect : \"zolk.dif\"\n", false, {},
       "/m/t.wtx: look 'day' slot 0: the AutoMat content is no readable material file"},
      {"a material file without header", unit_file("xmat_input_str : .r { name : substance value : snow }\n"),
       false, {}, "/m/t.wtx: look 'day' slot 0: the AutoMat content is no readable material file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_text_t m = two_looks({auto_mat_paragraph("deck", 0, c.content)}, {substance_material("deck", "road")});
    const resolved_t r = resolve(m, collision_with({}));
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.table, c.table);
      EXPECT_EQ(r.errors, std::vector<std::string>{});
    } else {
      // Has to stop the test, since back() on an empty vector is undefined.
      ASSERT_FALSE(r.errors.empty());
      // Only the last error is compared, which leaves room for others reported before it.
      EXPECT_EQ(r.errors.back(), c.error);
    }
  }
}

// The whole name must match, so "Road" and "road " with its trailing space are not found. The
// empty name is not found either, although an empty locator alias gets code 0 in the table; that
// alias therefore needs handling apart from this lookup.
TEST(CollisionSubstances, CodesAreTablePositionsAndCaseSensitive) {
  const struct {
    const char* name;
    bool found;
    uint32_t code;
  } cases[] = {{"static", true, 0}, {"ice", true, 8}, {"gravel", true, 18}, {"concrete", true, 19},
               {"Road", false, 0},  {"", false, 0},   {"road ", false, 0}};
  for (const auto& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(collision_substance_code(c.name, code), c.found) << c.name;
    // The code is compared only for names that are found; what a failed lookup leaves in it is not
    // laid down here.
    if (c.found) {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

}  // namespace
}  // namespace zarun::test
