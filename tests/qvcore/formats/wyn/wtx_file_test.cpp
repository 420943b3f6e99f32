// The text model grammar and the Attribute paragraph: looks of materials or
// auto materials, variants of parts, the sorted material attributes, long
// auto-material texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "wyn_parse_run.h"

namespace zarun {
namespace {

using test::header;
using test::parse;
using test::parse_result_t;

// Counts are written as given, whatever the rest of the text holds, so a case can declare a number
// that its looks or parts don't meet. The parameters run parts, materials, looks, and VariantCount
// is fixed at 1.
std::string global(uint32_t parts = 1, uint32_t materials = 1, uint32_t looks = 1) {
  return "Global { LookCount: " + std::to_string(looks) + " VariantCount: 1 PartCount: " + std::to_string(parts) +
         " MaterialCount: " + std::to_string(materials) + " }\n";
}

// No newline follows the closing brace, so attributes stay on the line of the material or part
// that holds them. The value goes in unquoted: a STRING attribute has to bring its own quotes.
std::string attribute(const std::string& format, const std::string& tag, const std::string& value) {
  return "Attribute { Format: " + format + " Tag: \"" + tag + "\" Value: ( " + value + " ) } ";
}

// Both counts are independent of the inside text, which lets a case write AttributeCount 5 over
// two attributes. Attributes must come before textures in that text for it to parse.
std::string material(const std::string& inside = "", uint32_t attributes = 0, uint32_t textures = 0) {
  return "Material { Alias: \"a\" Effect: \"e\" AttributeCount: " + std::to_string(attributes) +
         " TextureCount: " + std::to_string(textures) + " " + inside + "}\n";
}

const std::string auto_mat = "AutoMat { Alias: \"a\" Index: 0 Content: \"\"\"x\"\"\" }\n";
const std::string texture = "Texture { Tag: \"t\" Value: \"/t.tobj\" } ";

std::string look(const std::string& entries) { return "Look { Name: \"l\"\n" + entries + "}\n"; }

std::string part(const std::string& attributes = "", uint32_t count = 0) {
  return "Part { Name: \"p\" AttributeCount: " + std::to_string(count) + " " + attributes + "}\n";
}

std::string variant(const std::string& parts = part()) { return "Variant { Name: \"v\"\n" + parts + "}\n"; }

std::string model(const std::string& looks, const std::string& variants = variant(), const std::string& g = global(),
                  uint32_t version = 1) {
  return header(version) + g + looks + variants;
}

// Not every declared count is binding. A mismatch in MaterialCount, PartCount, TextureCount or a
// part's AttributeCount fails the parse at the closing brace, while LookCount 9 over one look and
// a material's AttributeCount 5 over two attributes pass.
TEST(WtxFile, LooksVariantsAndAttributesAcceptedAndRefused) {
  struct case_t {
    const char* name;
    std::string text;
    bool ok;
    // Each entry is the line, the message and the token at which it was raised. An empty token
    // stands for the end of the text, as when no variant follows the look.
    std::vector<std::string> messages;
  } cases[] = {
      {"two materials for MaterialCount 2", model(look(material() + material()), variant(), global(1, 2)), true, {}},
      {"two auto materials for MaterialCount 2", model(look(auto_mat + auto_mat), variant(), global(1, 2)), true, {}},
      {"material and auto material", model(look(material() + auto_mat)), false,
       {"6: specifying both AutoMat and Material paragraphs [ token '}' ]"}},
      {"empty look", model(look("")), false, {"4: missing AutoMat or Material paragraphs [ token '}' ]"}},
      {"one material for MaterialCount 2", model(look(material()), variant(), global(1, 2)), false,
       {"5: mismatching Material item count and global MaterialCount [ token '}' ]"}},
      {"one auto material for MaterialCount 2", model(look(auto_mat), variant(), global(1, 2)), false,
       {"5: mismatching AutoMat item count and global MaterialCount [ token '}' ]"}},
      {"AttributeCount 5 with two attributes",
       model(look(material(attribute("FLOAT", "a", "1.0") + attribute("FLOAT", "b", "2.0"), 5))), true, {}},
      {"part AttributeCount 2 with one attribute", model(look(material()), variant(part(attribute("INT", "a", "1"), 2))),
       false, {"7: mismatching Attribute item count and AttributeCount [ token '}' ]"}},
      {"texture before attribute",
       model(look(material(texture + attribute("FLOAT", "a", "1.0"), 1, 1))), false,
       {"4: syntax error [ token 'Attribute' ]"}},
      {"fewer textures than TextureCount", model(look(material(texture, 0, 2))), false,
       {"4: mismatching Texture item count and TextureCount [ token '}' ]"}},
      {"LookCount 9 with one look", model(look(material()), variant(), global(1, 1, 9)), true, {}},
      {"two parts for PartCount 1", model(look(material()), variant(part() + part())), false,
       {"9: mismatching Part item count and PartCount [ token '}' ]"}},
      {"variant without parts", model(look(material()), "Variant { Name: \"v\" }\n"), false,
       {"6: syntax error [ token '}' ]"}},
      {"no variant", model(look(material()), ""), false, {"6: syntax error [ token '' ]"}},
      {"variant before look", model("", variant() + look(material())), false, {"3: syntax error [ token 'Variant' ]"}},
      {"FormatVersion 2 only reports", model(look(material()), variant(), global(), 2), true,
       {"1: unsupported FormatVersion [ token '}' ]"}},
      {"Flags after AttributeCount",
       model(look("Material { Alias: \"a\" Effect: \"e\" AttributeCount: 0 Flags: 1 TextureCount: 0 }\n")), false,
       {"4: syntax error [ token 'Flags' ]"}},
      // The Attribute paragraph: the written form must have the type of Format:.
      {"FLOAT3 attribute of two reals", model(look(material(attribute("FLOAT3", "a", "1.0 2.0"), 1))), false,
       {"4: mismatching Attribute and Value format [ token '}' ]"}},
      {"QUATERNION attribute of four reals", model(look(material(attribute("QUATERNION", "a", "1.0 0.0 0.0 0.0"), 1))),
       false, {"4: mismatching Attribute and Value format [ token '}' ]"}},
      {"INT attribute of a real", model(look(material()), variant(part(attribute("INT", "a", "1.0"), 1))), false,
       {"7: mismatching Attribute and Value format [ token '}' ]"}},
      {"FLOAT attribute of an integer", model(look(material(attribute("FLOAT", "a", "1"), 1))), false,
       {"4: mismatching Attribute and Value format [ token '}' ]"}},
      {"attribute without Value", model(look(material("Attribute { Format: FLOAT Tag: \"a\" } ", 1))), false,
       {"4: syntax error [ token '}' ]"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    wyn_owner_list_t owners;
    const parse_result_t r = parse(c.text, wyn_token_start_text_model, owners);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.messages, c.messages);
  }
}

// Shows each attribute as tag=number from its first data word, for example A=1. That word is the
// written integer for INT, the format used by the test below.
std::vector<std::string> tags(const array_dyn_t<wyn_attribute_t*>& attributes) {
  std::vector<std::string> out;
  for (const wyn_attribute_t* a : attributes) out.push_back(std::string(a->tag.c_str()) + "=" + std::to_string(a->value.data[0]));
  return out;
}

// The sort key is the lowered tag, but the stored tag keeps its case. The _aux row depends on
// this: '_' is 0x5F, after 'S' (0x53) and before 's' (0x73), so _aux precedes Shininess only once
// that is lowered.
TEST(WtxFile, MaterialAttributesSortByLoweredTagStablyAndPartsKeepTheirOrder) {
  struct case_t {
    std::vector<std::string> written;  // tags; the value is the written position
    std::vector<std::string> material;
  } cases[] = {
      {{"b", "A", "c"}, {"A=1", "b=0", "c=2"}},
      {{"diffuse", "Shininess", "_aux"}, {"_aux=2", "diffuse=0", "Shininess=1"}},
      // Equal after lowering: written order kept.
      {{"X", "x", "X", "a"}, {"a=3", "X=0", "x=1", "X=2"}},
      {{"ab", "a", "B"}, {"a=1", "ab=0", "B=2"}},
  };
  for (const case_t& c : cases) {
    std::string attributes;
    // The same text goes into the material and the part, so a difference in order can only come
    // from the paragraph that holds it. The written index becomes the value and tells apart tags
    // that are spelled alike.
    for (size_t i = 0; i < c.written.size(); ++i) attributes += attribute("INT", c.written[i], std::to_string(i));
    const uint32_t n = uint32_t(c.written.size());
    wyn_owner_list_t owners;
    ASSERT_TRUE(parse(model(look(material(attributes, n)), variant(part(attributes, n))), wyn_token_start_text_model,
                      owners)
                    .ok);
    const wtx_t* root = wyn_current_roots().wtx;
    EXPECT_EQ(tags(root->looks[0]->materials[0]->attributes), c.material);
    std::vector<std::string> written;
    for (size_t i = 0; i < c.written.size(); ++i) written.push_back(c.written[i] + "=" + std::to_string(i));
    EXPECT_EQ(tags(root->variants[0]->parts[0]->attributes), written);
  }
}

// Only FLOAT to FLOAT4 yield their components, padded with zeros. Longer real formats aren't cut
// to four and integers aren't converted: FLOAT5 and INT 7 both come out as four zeros.
TEST(WtxFile, AttributeValuesWidenToFourFloats) {
  struct case_t {
    const char* format;
    const char* value;
    float expected[4];
  } cases[] = {
      {"FLOAT", "1.5", {1.5f, 0, 0, 0}},
      {"FLOAT2", "1.0 2.0", {1, 2, 0, 0}},
      {"FLOAT3", "1.0 2.0 3.0", {1, 2, 3, 0}},
      {"FLOAT4", "1.0 2.0 3.0 4.0", {1, 2, 3, 4}},
      {"FLOAT5", "1.0 2.0 3.0 4.0 5.0", {0, 0, 0, 0}},
      {"FLOAT6", "1.0 2.0 3.0 4.0 5.0 6.0", {0, 0, 0, 0}},
      {"INT", "7", {0, 0, 0, 0}},
      {"INT2", "7 8", {0, 0, 0, 0}},
      {"STRING", "\"s\"", {0, 0, 0, 0}},
      {"FLOAT4X4", "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0 16.0", {0, 0, 0, 0}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.format);
    wyn_owner_list_t owners;
    const parse_result_t r =
        parse(model(look(material()), variant(part(attribute(c.format, "a", c.value), 1))), wyn_token_start_text_model,
              owners);
    ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0]);
    // Starting from 9 shows that value_as_float4 writes all four components, since one it left
    // alone would still read 9.
    float out[4] = {9, 9, 9, 9};
    wyn_current_roots().wtx->variants[0]->parts[0]->attributes[0]->value_as_float4(out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
  }
}

TEST(WtxFile, AutoMatContentOfAnyLengthIsKeptWhole) {
  std::string content;
  // The loop ends after 306 lines with 6010 characters. Each line holds quoted text and a lone
  // quote, but no three quotes in a row, and ends in a newline, so only the closing triple quote
  // can end the content.
  for (int i = 0; content.size() < 6000; ++i) content += "line " + std::to_string(i) + " \"quoted\" \"\n";
  const std::string text =
      model(look("AutoMat { Alias: \"wood\" Index: 3 Content: \"\"\"" + content + "\"\"\" }\n"), variant());
  wyn_owner_list_t owners;
  ASSERT_TRUE(parse(text, wyn_token_start_text_model, owners).ok);
  const wtx_t* root = wyn_current_roots().wtx;
  ASSERT_EQ(root->looks[0]->auto_mats.size(), 1u);
  EXPECT_STREQ(root->looks[0]->auto_mats[0]->alias.c_str(), "wood");
  EXPECT_EQ(std::string(root->looks[0]->auto_mats[0]->content.c_str()), content);
}

TEST(WtxFile, RootHoldsWhatTheFileSays) {
  // LookCount 4 and VariantCount 5 stand over two looks and two variants: the global fields keep
  // the written numbers, and the list sizes come from the paragraphs read.
  const std::string text =
      header(1) + "Global { LookCount: 4 VariantCount: 5 PartCount: 1 MaterialCount: 1 }\n" +
      "Look { Name: \"l\" Material { Alias: \"wood\" Effect: \"zolk.dif.spec.tsnmap16.calibrated\" Flags: 6 "
      "AttributeCount: 0 TextureCount: 2 Texture { Tag: \"t1\" Value: \"/a.tobj\" } Texture { Tag: \"t0\" Value: "
      "\"/b.tobj\" } } }\n" +
      "Look { Name: \"m\" Material { Alias: \"x\" Effect: \"e\" AttributeCount: 0 TextureCount: 0 } }\n" +
      variant(part()) + "Variant { Name: \"w\" Part { Name: \"q\" AttributeCount: 0 } }\n";
  wyn_owner_list_t owners;
  ASSERT_TRUE(parse(text, wyn_token_start_text_model, owners).ok);
  const wtx_t* root = wyn_current_roots().wtx;
  EXPECT_EQ(root->global->look_count, 4u);
  EXPECT_EQ(root->global->variant_count, 5u);
  ASSERT_EQ(root->looks.size(), 2u);
  ASSERT_EQ(root->variants.size(), 2u);
  const wtx_material_t* m = root->looks[0]->materials[0];
  // The written effect ends in tsnmap16.calibrated; the stored name stops before the 16.
  EXPECT_STREQ(m->effect.c_str(), "zolk.dif.spec.tsnmap");
  EXPECT_EQ(m->flags, 6u);
  // The second material writes no Flags, which reads as 0.
  EXPECT_EQ(root->looks[1]->materials[0]->flags, 0u);
  ASSERT_EQ(m->textures.size(), 2u);
  // Textures keep their written order, t1 before t0, unlike material attributes, which are sorted
  // by tag.
  EXPECT_STREQ(m->textures[0]->tag.c_str(), "t1");
  EXPECT_STREQ(m->textures[1]->value.c_str(), "/b.tobj");
  EXPECT_STREQ(root->variants[1]->name.c_str(), "w");
  EXPECT_STREQ(root->variants[1]->parts[0]->name.c_str(), "q");
}

}  // namespace
}  // namespace zarun
