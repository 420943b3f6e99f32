/*
 * Converts single material paragraphs and compares both stages of the result: the auto material
 * text with its named records, and the runtime material text made for the same paragraph. Two
 * helpers in the fixture do the conversions and return an empty string on failure, so many checks
 * reduce to a string comparison. The tables then cover bad attributes and samplers with their
 * messages, and the input that a known attribute name sets. The last tests run with declarations
 * from which one input has been removed, to show that a known attribute can still fail.
 */
#include "wtx_material_paragraph.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model_material_support.h"
#include "wtx_paragraph_support.h"

namespace zarun::test {
namespace {

// The text is compared byte for byte, so the record numbering, the six decimals and the place of
// `name` within a record are all part of the expectation. Numeric inputs put the value before the
// name, the sampler puts it after.
const std::string crate_wood_amat =
    "UkvNunit\n{\nxmat_auto_header : .header {\n effect: \"zolk.dif.spec.tg0\"\n ref_umat_ufs_path: \"\"\n"
    " ref_umat_ufs_path_secondary: \"\"\n}\n\n"
    "xmat_input_f3 : .record0 {\n value: (0.500000, 0.500000, 0.500000)\n palette_only: false\n"
    " palette_ufs_paths: 0\n name: diffuse\n is_locked: false\n}\n\n"
    "xmat_input_f : .record1 {\n value: 100.000000\n name: lod_switch_distance\n is_locked: false\n}\n\n"
    "xmat_input_f : .record2 {\n value: 32.000000\n name: shininess\n is_locked: false\n}\n\n"
    "xmat_input_f2 : .record3 {\n value: (2.000000, 2.000000)\n name: texgen_0_gen\n is_locked: false\n}\n\n"
    "xmat_input_f : .record4 {\n value: 0.000000\n name: texgen_0_rot\n is_locked: false\n}\n\n"
    "xmat_sampler : .record5 {\n name: texture_base\n is_locked: false\n value: \"/models/crate/wood.tobj\"\n}\n\n}\n";

class wtx_material_paragraph_test : public model_materials_fixture_t {
 protected:
  // The runtime material text of `paragraph`, or "" when it failed; the
  // texture objects read land in `sources`.
  std::string convert(const wtx_material_t& paragraph) {
    // Fails softly with "", which cannot be mistaken for a converted material. `sources` is not
    // cleared between calls and collects the texture objects of each one.
    auto_ptr_t<mem_file_t> out;
    EXPECT_TRUE(mem_file_create(out));
    // Taken before the conversion so that a failing paragraph also leaves it set. Each call of
    // either helper replaces it, so it describes the latest output only.
    location = fs_file_location(out.get()).c_str();
    if (!convert_wtx_material(&sources, *out, paragraph, crate_input, lookup)) return "";
    // The buffer gets its full size first because read_block fills existing memory; the read
    // starts at offset 0, the beginning of what was just written.
    std::string text(out->file_size, '\0');
    EXPECT_TRUE(out->read_block(text.data(), text.size(), 0));
    return text;
  }
  // The auto material text of `paragraph`, or "" when it failed.
  std::string amat(const wtx_material_t& paragraph) {
    auto_ptr_t<mem_file_t> out;
    EXPECT_TRUE(mem_file_create(out));
    location = fs_file_location(out.get()).c_str();
    xmat_file_t file;
    if (!wtx_material_to_amat(file, *out, paragraph, crate_input)) return "";
    string_dyn_t text;
    // The text is saved from `file`, which the conversion fills, and not read back from `out`.
    EXPECT_TRUE(file.save_text(text));
    return text.c_str();
  }

  array_dyn_t<string_dyn_t> sources;
  std::string location;
};

TEST_F(wtx_material_paragraph_test, the_crate_wood_paragraph_becomes_its_auto_and_runtime_material) {
  parsed_model_t crate(model_fixture("/models/crate/crate.wtx"));
  ASSERT_NE(crate.model, nullptr);
  EXPECT_EQ(amat(crate.material(0, 0)), crate_wood_amat);
  // A separate length check tells a change of the expected text itself from a change in the
  // conversion.
  EXPECT_EQ(crate_wood_amat.size(), 732u);
  EXPECT_EQ(convert(crate.material(0, 0)), crate_wood_material);
  EXPECT_EQ(strings(sources), std::vector<std::string>{"/models/crate/wood.tobj"});
  EXPECT_TRUE(errors().empty());
}

// The effect may be written bare or with ".rfx" or ".fx", and the material text must not differ.
// Three attributes are enough for the crate's material: the single aux[0] supplies texgen_0_gen,
// texgen_0_rot and lod_switch_distance.
TEST_F(wtx_material_paragraph_test, every_spelling_of_the_effect_gives_the_same_material) {
  for (const char* effect : {"zolk.dif.spec.tg0", "zolk.dif.spec.tg0.rfx", "zolk.dif.spec.tg0.fx"}) {
    parsed_model_t model(one_look_model({wood_paragraph(
        {attribute("FLOAT3", "diffuse", "0.5 0.5 0.5"), attribute("FLOAT", "shininess", "32.0"),
         attribute("FLOAT4", "aux[0]", "2.0 2.0 0.0 4.0")},
        effect)}));
    ASSERT_NE(model.model, nullptr);
    EXPECT_EQ(convert(model.material(0, 0)), crate_wood_material) << effect;
  }
  EXPECT_TRUE(errors().empty());
}

// One paragraph of the crate's effect and texture with other attributes
// (or other Texture entries), and what its conversion reports.
struct paragraph_case_t {
  const char* what;
  std::vector<std::string> attributes;
  // Empty selects the crate's usual base texture, so a row cannot ask for a paragraph without
  // textures.
  std::vector<std::pair<std::string, std::string>> textures;
  std::vector<std::string> errors;  // "%s" stands for the output's location
  bool converts;
};
void PrintTo(const paragraph_case_t& c, std::ostream* os) { *os << c.what; }

class wtx_material_paragraph_case_test : public wtx_material_paragraph_test,
                                         public ::testing::WithParamInterface<paragraph_case_t> {};

TEST_P(wtx_material_paragraph_case_test, reports_every_bad_attribute_and_fails) {
  const paragraph_case_t& c = GetParam();
  const auto textures =
      c.textures.empty() ? std::vector<std::pair<std::string, std::string>>{{"texture:texture_base", "/models/crate/wood"}}
                         : c.textures;
  parsed_model_t model(one_look_model({material_paragraph("zolk.dif.spec.tg0", c.attributes, textures)}));
  ASSERT_NE(model.model, nullptr);
  const bool converted = !convert(model.material(0, 0)).empty();
  EXPECT_EQ(converted, c.converts);
  std::vector<std::string> expected;
  // Works on a copy because the placeholder is filled in. The location exists only once convert()
  // has run, so this loop has to come after it. One "%s" per message is replaced.
  for (std::string e : c.errors) {
    const size_t at = e.find("%s");
    if (at != std::string::npos) e.replace(at, 2, location);
    expected.push_back(e);
  }
  // The full list is compared in order, so a row that converts must also report nothing.
  EXPECT_EQ(errors(), expected);
}

// Unknown names do not stop the conversion: "bogus" and "zz_other" are both reported, and the
// paragraph fails at the end. A queue_bias of 4 stops it at once, so the unknown attribute after
// it goes unreported, while 5 is accepted. A tag without a colon also hides the bad attribute of
// its row. Ignored names and an empty "matter" give no message. For aux[3] the first error names
// the effect as written, and the second adds ".rfx".
INSTANTIATE_TEST_SUITE_P(
    paragraphs, wtx_material_paragraph_case_test,
    ::testing::Values(
        paragraph_case_t{"color", {attribute("FLOAT3", "color[0]", "1.0 1.0 1.0")}, {},
                         {"[material] unexpected attribute color[0]."}, false},
        paragraph_case_t{"unknown",
                         {attribute("FLOAT", "bogus", "1.0"), attribute("FLOAT", "shininess", "2.0"),
                          attribute("FLOAT", "zz_other", "1.0")},
                         {},
                         {"[material] unable to convert attribute bogus to new input id.",
                          "[material] unable to convert attribute zz_other to new input id."},
                         false},
        paragraph_case_t{"queue_bias_4",
                         {attribute("INT", "queue_bias", "4"), attribute("FLOAT", "zz_bogus", "1.0")},
                         {},
                         {"%s: unexpected queue_bias value 4 in material 'wood'."},
                         false},
        paragraph_case_t{"queue_bias_5", {attribute("INT", "queue_bias", "5")}, {}, {}, true},
        paragraph_case_t{"ignored", {attribute("FLOAT3", "maya_visualization_mode", "1.0 2.0 3.0"),
                                     attribute("FLOAT3", "s_paint_color", "1.0 2.0 3.0")}, {}, {}, true},
        paragraph_case_t{"matter_empty", {attribute("STRING", "matter", "\"\"")}, {}, {}, true},
        paragraph_case_t{"tag_without_colon", {attribute("FLOAT", "bogus", "1.0")},
                         {{"texture_base", "/models/crate/wood"}},
                         {"%s: failed to extract sampler name from tag 'texture_base'"}, false},
        paragraph_case_t{"undeclared_sampler", {}, {{"texture:texture_bogus", "/models/crate/wood"}},
                         {"%s: unknown sampler 'texture_bogus' in tag 'texture:texture_bogus'"}, false},
        paragraph_case_t{"aux_slot_3", {attribute("FLOAT4", "aux[3]", "1.0 2.0 3.0 4.0")}, {},
                         {"Effect zolk.dif.spec.tg0 does not support aux[3] input.",
                          "[material] unable to convert attribute aux[3] to new input id for effect "
                          "zolk.dif.spec.tg0.rfx in /models/crate/crate.wtx."},
                         false}),
    [](const auto& info) { return std::string(info.param.what); });

// Each name of the translation table sets its own input with the value's
// components.
struct translation_case_t {
  std::string attribute;
  // A piece of the text that runs from the value to the name, so a match ties the number to the
  // right input. Some color rows start at the third component and leave the first two unchecked.
  std::string record;  // what the auto material holds for it
};
void PrintTo(const translation_case_t& c, std::ostream* os) { *os << c.attribute; }

class wtx_attribute_translation_test : public wtx_material_paragraph_test,
                                       public ::testing::WithParamInterface<translation_case_t> {};

// An empty result from a failed conversion cannot contain the record, so this check covers failure
// too. The error list must stay empty as well.
TEST_P(wtx_attribute_translation_test, sets_the_input_of_its_name) {
  parsed_model_t model(one_look_model({wood_paragraph({GetParam().attribute})}));
  ASSERT_NE(model.model, nullptr);
  EXPECT_NE(amat(model.material(0, 0)).find(GetParam().record), std::string::npos) << GetParam().record;
  EXPECT_TRUE(errors().empty());
}

// Several attributes change their name on the way: "tint" sets glass_tint_color, "reflection2"
// sets reflection_secondary and "shadow_bias" sets shadowmap_bias. Floats are printed with six
// decimals, so 7.0 becomes 7.000000, integers have none, and strings appear without quotes.
INSTANTIATE_TEST_SUITE_P(
    table, wtx_attribute_translation_test,
    ::testing::Values(
        translation_case_t{attribute("FLOAT3", "diffuse", "0.1 0.2 0.3"),
                           "value: (0.100000, 0.200000, 0.300000)\n palette_only: false\n palette_ufs_paths: 0\n"
                           " name: diffuse\n"},
        translation_case_t{attribute("FLOAT", "add_ambient", "0.5"), "value: 0.500000\n name: additional_ambient\n"},
        translation_case_t{attribute("FLOAT3", "specular", "0.1 0.2 0.3"),
                           "0.300000)\n palette_only: false\n palette_ufs_paths: 0\n name: specular\n"},
        translation_case_t{attribute("FLOAT", "shininess", "7.0"), "value: 7.000000\n name: shininess\n"},
        translation_case_t{attribute("FLOAT3", "tint", "0.1 0.2 0.3"),
                           "0.300000)\n palette_only: false\n palette_ufs_paths: 0\n name: glass_tint_color\n"},
        translation_case_t{attribute("FLOAT", "tint_opacity", "0.5"), "value: 0.500000\n name: glass_tint_opacity\n"},
        translation_case_t{attribute("FLOAT3", "env_factor", "0.1 0.2 0.3"),
                           "0.300000)\n palette_only: false\n palette_ufs_paths: 0\n name: env_factor\n"},
        translation_case_t{attribute("FLOAT", "reflection", "0.5"), "value: 0.500000\n name: reflection\n"},
        translation_case_t{attribute("FLOAT", "reflection2", "0.5"), "value: 0.500000\n name: reflection_secondary\n"},
        translation_case_t{attribute("FLOAT2", "fresnel", "0.25 0.75"), "value: (0.250000, 0.750000)\n name: fresnel\n"},
        translation_case_t{attribute("FLOAT", "shadow_bias", "0.5"), "value: 0.500000\n name: shadowmap_bias\n"},
        translation_case_t{attribute("INT", "queue_bias", "3"), "value: 3\n name: queue_bias\n"},
        translation_case_t{attribute("STRING", "substance", "\"ice\""), "value: ice\n name: substance\n"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// Zero is a real value for queue_bias and must be stored, not taken as unset. An empty "matter"
// leaves the substance input out altogether, while "mud" sets the same input that the "substance"
// attribute does.
TEST_F(wtx_material_paragraph_test, queue_bias_0_sets_the_input_and_an_empty_matter_sets_nothing) {
  parsed_model_t model(one_look_model({wood_paragraph(
      {attribute("INT", "queue_bias", "0"), attribute("STRING", "matter", "\"\"")})}));
  ASSERT_NE(model.model, nullptr);
  const std::string text = amat(model.material(0, 0));
  EXPECT_NE(text.find(" value: 0\n name: queue_bias\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("substance"), std::string::npos) << text;
  parsed_model_t mud(one_look_model({wood_paragraph({attribute("STRING", "matter", "\"mud\"")})}));
  EXPECT_NE(amat(mud.material(0, 0)).find(" value: mud\n name: substance\n"), std::string::npos);
}

TEST_F(wtx_material_paragraph_test, aux_without_an_index_is_slot_0) {
  const std::string value = "2.0 2.0 0.0 4.0";
  parsed_model_t slot0(one_look_model({wood_paragraph({attribute("FLOAT4", "aux[0]", value)})}));
  const std::string expected = amat(slot0.material(0, 0));
  // A failed conversion returns "", and two failures would compare equal. Asserting that the
  // record is present keeps the loop below from passing on empty strings.
  ASSERT_NE(expected.find("texgen_0_gen"), std::string::npos);
  // A name that starts with "aux" but has no index in brackets is taken as slot 0. The 9 in "aux9"
  // is not read as a slot number.
  for (const char* name : {"aux", "aux9", "auxiliary"}) {
    parsed_model_t model(one_look_model({wood_paragraph({attribute("FLOAT4", name, value)})}));
    EXPECT_EQ(amat(model.material(0, 0)), expected) << name;
  }
  EXPECT_TRUE(errors().empty());
}

// Declarations that lack an input the paragraph's translation names: the
// paragraph fails with a message instead of ending the process.
class without_lod_test : public model_materials_fixture_t {
 protected:
  // The declarations have to be reduced before the base fixture starts them, so the changed text
  // goes in through its constructor.
  without_lod_test() : model_materials_fixture_t(declarations_without("lod")) {}
};

TEST_F(without_lod_test, an_aux_record_of_an_undeclared_input_fails_the_paragraph) {
  // The text comes from a regular-expression edit. If that broke the declarations, the conversion
  // would fail for another reason, so they are checked first.
  ASSERT_TRUE(declarations.built()) << ::testing::PrintToString(declarations.errors());
  parsed_model_t model(one_look_model({wood_paragraph({attribute("FLOAT4", "aux[0]", "2.0 2.0 0.0 4.0")})}));
  auto_ptr_t<mem_file_t> out;
  ASSERT_TRUE(mem_file_create(out));
  EXPECT_FALSE(convert_wtx_material(nullptr, *out, model.material(0, 0), crate_input, lookup));
  EXPECT_EQ(errors(), std::vector<std::string>{"[material] unable to convert attribute aux[0] to new input id for "
                                               "effect zolk.dif.spec.tg0.rfx in /models/crate/crate.wtx."});
  // A failing paragraph must leave the output empty, since a caller could otherwise save half a
  // material.
  EXPECT_EQ(out->file_size, 0u);
}

class without_shininess_test : public model_materials_fixture_t {
 protected:
  without_shininess_test() : model_materials_fixture_t(declarations_without("shin")) {}
};

// An attribute that the table knows fails like an unknown one when its input is not declared. The
// conversion goes on to the next attribute, so both names are reported, in paragraph order.
TEST_F(without_shininess_test, a_table_attribute_of_an_undeclared_input_fails_the_paragraph) {
  ASSERT_TRUE(declarations.built()) << ::testing::PrintToString(declarations.errors());
  parsed_model_t model(one_look_model(
      {wood_paragraph({attribute("FLOAT", "shininess", "32.0"), attribute("FLOAT", "zz_bogus", "1.0")})}));
  auto_ptr_t<mem_file_t> out;
  ASSERT_TRUE(mem_file_create(out));
  EXPECT_FALSE(convert_wtx_material(nullptr, *out, model.material(0, 0), crate_input, lookup));
  EXPECT_EQ(errors(), (std::vector<std::string>{"[material] unable to convert attribute shininess to new input id.",
                                                "[material] unable to convert attribute zz_bogus to new input id."}));
}

}  // namespace
}  // namespace zarun::test
