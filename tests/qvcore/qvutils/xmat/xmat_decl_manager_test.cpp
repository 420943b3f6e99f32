/*
 * Builds declaration tables from unit text and checks the results: table sizes and handles,
 * flavour orders, interface masks, aliases, effect name parsing, and the messages given when a
 * file is refused. The tests share one path: text goes into an xmat_declarations_t, which builds
 * the manager, then built() or result is checked and the manager's tables are read. The text is
 * either the shipped declarations, for which exact handles are pinned, or a small file joined from
 * unit helpers. The built manager also serves free functions such as xmat_family_name, so it has
 * to be alive while they are called.
 */
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// Names come out in table order, which is handle order, so comparing them with a literal list also
// pins the handle of each flavour.
std::vector<std::string> names_of_flavors(const xmat_decl_manager_t& m) {
  std::vector<std::string> out;
  for (const auto& f : m.flavors) out.push_back(f.name.c_str());
  return out;
}

// Turns names into what an effect_desc_t holds: the family as a number and the flavours as bits of
// a set, so the order in which flavours are passed makes no difference. The names have to be
// declared in m, because the value of each lookup is used without a check for nil.
effect_desc_t effect_of(const xmat_decl_manager_t& m, const char* family, std::initializer_list<const char*> flavors) {
  effect_desc_t e;
  e.family = m.family_by_name(family).value;
  for (const char* f : flavors) e.flavors.set(m.flavor_by_name(f).value);
  return e;
}

// Keeps the order and the repeats that collect_effect_inputs produces. Two active entries for one
// input therefore show up as the same handle twice, which the test with sixteen required flavours
// relies on.
std::vector<uint32_t> inputs_of(const xmat_decl_manager_t& m, const effect_desc_t& e) {
  array_dyn_t<xmat_input_handle_t> out;
  m.collect_effect_inputs(out, e);
  std::vector<uint32_t> v;
  for (const auto h : out) v.push_back(h.value);
  return v;
}

// Sampler handles are bytes here. Widening them lets a test case declare its expected inputs and
// samplers with one vector type, and a failure prints plain numbers instead of characters.
std::vector<uint32_t> samplers_of(const xmat_decl_manager_t& m, const effect_desc_t& e) {
  array_dyn_t<uint8_t> out;
  m.collect_effect_samplers(out, e);
  return std::vector<uint32_t>(out.begin(), out.end());
}

TEST(XmatDeclManager, ShippedDeclarationsGiveTheListedTables) {
  xmat_declarations_t d(shipped_declarations());
  // An assertion rather than an expectation, since the checks further down index into the tables
  // and need them filled.
  ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
  EXPECT_TRUE(d.errors().empty());
  const xmat_decl_manager_t& m = d.manager;
  EXPECT_EQ(m.families.size(), 8u);
  EXPECT_EQ(m.flavors.size(), 7u);
  EXPECT_EQ(m.inputs.size(), 38u);
  EXPECT_EQ(m.samplers.size(), 7u);
  EXPECT_EQ(m.vas.size(), 6u);
  EXPECT_EQ(m.uniforms.size(), 2u);
  // The position in this list is the handle: tsnmapcalc is 2 and tsnmap, declared last, is 6.
  EXPECT_EQ(names_of_flavors(m),
            (std::vector<std::string>{"tg0", "tg1", "tsnmapcalc", "heightmap", "flipsheet", "fadesheet", "tsnmap"}));

  const char* families[] = {"zolk.dif", "zolk.dif.spec", "zolk.dif.spec.weight",
                            "zolk.dif.spec.weight.weight.dif.spec.weight",
                            "zolk.dif.spec.weight.mask.dif.spec.weight", "zolk.dif.anim", "zolk.glass", "zolk.none"};
  // The position of a name in the array is its expected handle. Both directions are checked, from
  // name to handle and from handle back to name.
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m.family_by_name(families[i]).value, i) << families[i];
    EXPECT_STREQ(m.families[i].name.c_str(), families[i]);
  }
  // Handles of inputs that material files and converters rely on.
  const struct {
    const char* name;
    uint32_t handle;
    uint8_t type;
    // Colour is a property of its own and does not follow from the type: diffuse and env_factor
    // both have type 4, yet only diffuse is a colour.
    bool color;
  } inputs[] = {{"substance", 0, 1, false},  {"diffuse", 1, 4, true},      {"texgen_0_gen", 6, 3, false},
                {"heightmap_transition_shape_type", 12, 6, false},       {"env_factor", 27, 4, false},
                {"queue_bias", 30, 6, false}, {"anim_tint", 37, 5, true}};
  for (const auto& i : inputs) {
    EXPECT_EQ(m.input_by_name(i.name).value, i.handle) << i.name;
    EXPECT_EQ(m.inputs[i.handle].type, i.type) << i.name;
    EXPECT_EQ(m.inputs[i.handle].is_color, i.color) << i.name;
  }
  EXPECT_EQ(m.inputs[6].default_value[0], 1.0f);
  EXPECT_EQ(m.inputs[6].default_value[1], 1.0f);
  uint32_t bits;
  // Copying the bytes reads the bit pattern without breaking the aliasing rules. 0x7F7FFFFF is the
  // largest finite float, so the unused component is told apart from a real default such as 0 or
  // 1.
  std::memcpy(&bits, &m.inputs[6].default_value[2], 4);
  EXPECT_EQ(bits, 0x7F7FFFFFu);  // a float2 has no third component
  EXPECT_EQ(m.sampler_by_name("texture_mask"), 6);
  EXPECT_STREQ(m.samplers[3].default_path.c_str(), "/system/notfound/notfound.tobj");
  EXPECT_STREQ(m.samplers[1].default_path.c_str(), "/system/special/flat_nrm.tobj");
  EXPECT_EQ(m.vas_by_name("tangent"), 5);
  EXPECT_EQ(m.uniform_by_name("u_texgen0"), 1);
  // The size is asserted first because both elements are read next. Handle 6 is texgen_0_gen, as
  // the input table above shows.
  ASSERT_EQ(m.uniforms[1].inputs.size(), 2u);
  EXPECT_EQ(m.uniforms[1].inputs[0].value, 6u);
  EXPECT_EQ(m.uniforms[1].inputs[1].value, 7u);
  EXPECT_EQ(m.uniforms[1].type, 4);
}

// The expected orders fit layers that are built from the back. The first layer holds the flavours
// that no other has to follow, later layers hold those that come before them, each layer is sorted
// by length, and at the end the whole list is reversed. For zolk.dif.spec the layers are [tsnmap,
// tsnmapcalc] and [tg0]; joined and reversed they give tg0, tsnmapcalc, tsnmap.
TEST(XmatDeclManager, ShippedFlavourOrders) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  const struct {
    const char* family;
    std::vector<std::string> order;
  } cases[] = {
      {"zolk.dif", {"tg0"}},
      // tsnmap and tsnmapcalc form the first layer; sorted shorter first and
      // reversed, the longer comes first.
      {"zolk.dif.spec", {"tg0", "tsnmapcalc", "tsnmap"}},
      {"zolk.dif.spec.weight", {"tg0", "tsnmapcalc", "heightmap"}},
      {"zolk.dif.spec.weight.weight.dif.spec.weight", {"tg0", "tg1", "tsnmapcalc", "heightmap"}},
      {"zolk.dif.spec.weight.mask.dif.spec.weight", {"tg0", "tg1", "tsnmapcalc"}},
      // The second layer [tg0, flipsheet, fadesheet] keeps its two equal
      // lengths in place; the reversal puts fadesheet first.
      {"zolk.dif.anim", {"fadesheet", "flipsheet", "tg0", "tsnmapcalc"}},
      {"zolk.glass", {}},
      {"zolk.none", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(d.flavor_order(c.family), c.order) << c.family;
}

TEST(XmatDeclManager, ShippedInterfacesAliasesAndHeightmapSettings) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  const xmat_decl_manager_t& m = d.manager;
  const struct {
    const char* effect;
    // Bit n stands for the vertex attribute with handle n. 0x0F sets bits 0 to 3; 0x2F adds bit 5,
    // the handle of tangent; 0x1F adds bit 4 instead.
    uint32_t mask;
  } interfaces[] = {{"zolk.dif", 0x0F},
                    {"zolk.dif.spec.tsnmapcalc", 0x2F},
                    {"zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tg1", 0x1F}};
  EXPECT_EQ(m.interface_map.size(), 3u);
  for (const auto& i : interfaces) {
    // The lookup yields a pointer to the stored mask, so it has to be checked for null before it
    // is read.
    const uint32_t* mask = m.interface_map.find(string(i.effect));
    ASSERT_NE(mask, nullptr) << i.effect;
    EXPECT_EQ(*mask, i.mask) << i.effect;
  }
  // The map leads from the source of an alias to its destination, so looking up the tsnmap effect
  // gives the tsnmapcalc one.
  ASSERT_EQ(m.alias_map.size(), 1u);
  EXPECT_STREQ(m.alias_map.find(string("zolk.dif.spec.tsnmap"))->c_str(), "zolk.dif.spec.tsnmapcalc");
  const float shapes[10] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1.0f};
  ASSERT_EQ(m.transition_shapes.size(), 10u);
  // Exact float comparison works because the stored values are expected to be the nearest floats
  // to the same decimals. The steps are not even: after 0.8 comes 1.0.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m.transition_shapes[i], shapes[i]) << i;
  EXPECT_EQ(m.height_jitter_scale, 1.0f);
  EXPECT_EQ(m.height_jitter_intensity, 0.25f);
  std::vector<std::string> by_length;
  for (const auto& n : m.family_names_by_length) by_length.push_back(n.c_str());
  ASSERT_EQ(by_length.size(), 8u);
  // Families are sorted by rising length: 8, 9 and 10 characters for these three, although
  // zolk.none and zolk.glass have the highest handles.
  EXPECT_EQ(std::vector<std::string>(by_length.begin(), by_length.begin() + 3),
            (std::vector<std::string>{"zolk.dif", "zolk.none", "zolk.glass"}));
  // zolk.dif.spec and zolk.dif.anim both have 13 characters. Only the length is checked for these
  // two places, which leaves their order open.
  EXPECT_EQ(by_length[3].size(), 13u);
  EXPECT_EQ(by_length[4].size(), 13u);
  EXPECT_EQ(by_length[5], "zolk.dif.spec.weight");
  // The mask family has 41 characters and the weight family 43, so this pair has a fixed order
  // again.
  EXPECT_EQ(by_length[6], "zolk.dif.spec.weight.mask.dif.spec.weight");
  EXPECT_EQ(by_length[7], "zolk.dif.spec.weight.weight.dif.spec.weight");
}

// Lists are compared as sequences, and the order is not that of the handles: for zolk.dif.spec,
// inputs 27 and 28 come before 6 to 8.
TEST(XmatDeclManager, ShippedEntriesActiveForFlavourSets) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  const xmat_decl_manager_t& m = d.manager;
  const char* trans = "zolk.dif.spec.weight.weight.dif.spec.weight";
  // Neighbouring rows show what a flavour changes. With zolk.dif.spec, tg0 brings in inputs 6 and
  // 7, and tsnmap brings in sampler 1 instead. With zolk.dif.anim, a sheet flavour also leaves out
  // input 31, besides the overlay samplers.
  const struct {
    effect_desc_t effect;
    std::vector<uint32_t> inputs, samplers;
  } cases[] = {
      {effect_of(m, "zolk.dif.spec", {"tg0"}), {0, 1, 2, 3, 4, 5, 27, 28, 6, 7, 8, 29, 30}, {0}},
      {effect_of(m, "zolk.dif.spec", {"tsnmap"}), {0, 1, 2, 3, 4, 5, 27, 28, 8, 29, 30}, {0, 1}},
      // Without a sheet flavour both overlay samplers are listed.
      {effect_of(m, "zolk.dif.anim", {"tsnmapcalc"}), {0, 1, 2, 31, 32, 33, 34, 35, 36, 37, 30}, {0, 3, 1, 4}},
      // A sheet flavour leaves out texture_over, with tsnmapcalc also
      // texture_nmap_over.
      {effect_of(m, "zolk.dif.anim", {"flipsheet", "tsnmapcalc"}), {0, 1, 2, 32, 33, 34, 35, 36, 37, 30}, {0, 1}},
      {effect_of(m, "zolk.dif.anim", {"fadesheet"}), {0, 1, 2, 32, 33, 34, 35, 36, 37, 30}, {0}},
      {effect_of(m, "zolk.dif.anim", {"flipsheet"}), {0, 1, 2, 32, 33, 34, 35, 36, 37, 30}, {0}},
      {effect_of(m, "zolk.dif.anim", {}), {0, 1, 2, 31, 32, 33, 34, 35, 36, 37, 30}, {0, 3}},
      {effect_of(m, trans, {"tg0", "tg1", "tsnmapcalc"}),
       {0, 2, 1, 3, 4, 5, 6, 7, 15, 16, 17, 18, 19, 20, 8, 29, 30},
       {0, 1, 3, 4}},
      {effect_of(m, trans, {"heightmap"}),
       {0, 2, 1, 3, 4, 5, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 8, 29, 30},
       {0, 2, 3, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inputs_of(m, c.effect), c.inputs) << m.families[c.effect.family].name.c_str();
    EXPECT_EQ(samplers_of(m, c.effect), c.samplers) << m.families[c.effect.family].name.c_str();
  }
}

TEST(XmatDeclManager, FlavourOrderFromValidNames) {
  const struct {
    const char* what;
    std::vector<std::string> flavors, names, order;
  } cases[] = {
      {"a chain of pairs", {"y", "z", "x"}, {"zolk.f.x.y", "zolk.f.y.z"}, {"x", "y", "z"}},
      {"two names of one flavour each: the longer name first", {"c", "ab"}, {"zolk.f.c", "zolk.f.ab"}, {"ab", "c"}},
      {"handle order does not decide it", {"ab", "c"}, {"zolk.f.ab", "zolk.f.c"}, {"ab", "c"}},
      {"flavours no name uses are not ordered", {"a", "unused", "b"}, {"zolk.f.a.b"}, {"a", "b"}},
      {"the family's own name alone orders nothing", {"a"}, {"zolk.f"}, {}},
      {"a flavour preceding in one name and following in none comes first", {"t", "n", "h"},
       {"zolk.f.t.n.h", "zolk.f.n", "zolk.f.t.h"}, {"t", "n", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Flavours get their handles in the order of c.flavors, which is how the cases for ab and c
    // swap handles without changing the result.
    xmat_declarations_t d(unit_file(flavor_units(c.flavors) + family_units({"zolk.f"}) + names_unit(c.names)));
    ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
    EXPECT_EQ(d.flavor_order("zolk.f"), c.order);
    // Index 0 is the only family, zolk.f. It gets one set per valid name, and the bare family name
    // counts too, although it adds no flavour.
    EXPECT_EQ(d.manager.valid_flavor_sets[0].size(), c.names.size());
  }
}

// The flavours are declared with tsnmap ahead of tsnmapcalc, so stopping at the first declared
// flavour that fits would break the third case. An error quotes the rest of the name from the dot
// where parsing stopped: in zolk.dif.spec..tg0 nothing stands between the dots, so '..tg0' is
// quoted.
TEST(XmatDeclManager, ParseEffectNameTakesTheLongestFamilyAndFlavour) {
  xmat_declarations_t d(unit_file(flavor_units({"weight", "tsnmap", "tsnmapcalc", "tg0"}) +
                                  family_units({"zolk.dif", "zolk.dif.spec"})));
  ASSERT_TRUE(d.built());
  const struct {
    const char* name;
    bool ok;
    const char* family;
    std::vector<std::string> flavors;
    std::vector<std::string> errors;
  } cases[] = {
      {"zolk.dif.spec.weight", true, "zolk.dif.spec", {"weight"}, {}},
      {"zolk.dif.weight", true, "zolk.dif", {"weight"}, {}},
      {"zolk.dif.spec.tsnmapcalc", true, "zolk.dif.spec", {"tsnmapcalc"}, {}},
      {"zolk.dif.spec.tsnmap.tg0", true, "zolk.dif.spec", {"tsnmap", "tg0"}, {}},
      {"zolk.dif.spec", true, "zolk.dif.spec", {}, {}},
      // The longest family fits and is not followed by "."; no fall back to
      // the shorter family, no message.
      {"zolk.dif.specular", false, nullptr, {}, {}},
      {"zolk.dif.spec.tsnmapc",
       false,
       nullptr,
       {},
       {"Failed to recognize flavor at '.tsnmapc' when parsing effect name 'zolk.dif.spec.tsnmapc'."}},
      {"zolk.dif.spec..tg0",
       false,
       nullptr,
       {},
       {"Failed to recognize flavor at '..tg0' when parsing effect name 'zolk.dif.spec..tg0'."}},
      {"zolk.water", false, nullptr, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture collects over the whole life of d, so messages of the previous case have to go
    // before this one runs.
    d.capture.messages.clear();
    // Both outputs start with leftovers, so a parse that fails to reset them is noticed: family
    // must become nil on failure, and the list must be emptied once a family has been recognized,
    // even if the rest does not parse. The leftover flavour 3 is a declared one, tg0, which keeps
    // the name lookup below within the table.
    xmat_family_handle_t family(5);
    array_dyn_t<xmat_flavor_handle_t> list;
    (void)list.append(xmat_flavor_handle_t(3));
    EXPECT_EQ(d.manager.parse_effect_name(family, list, c.name), c.ok);
    EXPECT_EQ(family, c.family != nullptr ? d.manager.family_by_name(c.family) : xmat_family_handle_t{});
    std::vector<std::string> flavors;
    for (const auto f : list) flavors.push_back(d.manager.flavors[f.value].name.c_str());
    // Without a family the list is left as it was.
    if (std::strcmp(c.name, "zolk.water") != 0) {
      EXPECT_EQ(flavors, c.flavors);
    }
    EXPECT_EQ(d.errors(), c.errors);
  }
}

// A repeated flavour name still takes a place in the table with its own handle, so later handles
// do not shift; only the lookup by name keeps the first. Aliases differ in that a second one with
// the same source leaves no trace.
TEST(XmatDeclManager, FirstRegistrationOfANameWins) {
  xmat_declarations_t d(unit_file(flavor_units({"x", "y", "x"}) + family_units({"zolk.f"}) +
                                  "zolk_effect_alias : .a1 { source : \"zolk.f.x\"  dest : \"zolk.f.y\" }\n"
                                  "zolk_effect_alias : .a2 { source : \"zolk.f.x\"  dest : \"zolk.f\" }\n"));
  ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
  ASSERT_EQ(d.manager.flavors.size(), 3u);
  EXPECT_EQ(d.manager.flavors[2].handle.value, 2u);
  EXPECT_STREQ(d.manager.flavors[2].name.c_str(), "x");
  EXPECT_EQ(d.manager.flavor_by_name("x").value, 0u);
  ASSERT_EQ(d.manager.alias_map.size(), 1u);
  EXPECT_STREQ(d.manager.alias_map.find(string("zolk.f.x"))->c_str(), "zolk.f.y");
}

// Building goes on after a name that does not decode, so one run lists the bad names together. An
// unknown flavour gives two messages, one from the parser and one from the caller. zolk.fx and
// zolk.g give only the second, because no family followed by a dot was found, and zolk.f.x between
// them decodes quietly.
TEST(XmatDeclManager, NamesThatDoNotDecodeAreAllReported) {
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> errors;
  } cases[] = {
      {"an alias source",
       "zolk_effect_alias : .a { source : \"zolk.f.q\"  dest : \"zolk.f\" }\n",
       {"Failed to recognize flavor at '.q' when parsing effect name 'zolk.f.q'.",
        "Unable to decode zolk.f.q effect name into effect family and flavors."}},
      {"valid names, every one tried",
       names_unit({"zolk.fx", "zolk.f.x", "zolk.g"}),
       {"Unable to decode zolk.fx effect name into effect family and flavors.",
        "Unable to decode zolk.g effect name into effect family and flavors."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xmat_declarations_t d(unit_file(flavor_units({"x"}) + family_units({"zolk.f"}) + c.body));
    // A result of its own, distinct from refused, which stands for files that do not load or
    // exceed a limit.
    EXPECT_EQ(d.result, xmat_decl_build_t::bad_effect_names);
    EXPECT_EQ(d.errors(), c.errors);
  }
}

// Position, normal and color are found by name, wherever they are declared. With uv declared first
// they take bits 1 to 3, which is 0xE, and listing .v0 adds bit 0 to make 0xF. An attribute that
// is declared but not listed, like uv in the first case, leaves its bit clear. Listing .v3 twice
// sets the same bit again: 0x7 with 0x8 stays 0xF.
TEST(XmatDeclManager, InterfaceMasksStartWithPositionNormalAndColor) {
  const struct {
    const char* what;
    std::vector<std::string> vas;
    const char* listed;
    uint32_t mask;
  } cases[] = {
      {"no vertex attribute listed", {"position", "normal", "color", "uv"}, "", 0x7},
      {"one listed", {"uv", "position", "normal", "color"}, "  vas[] : .v0\n", 0xF},
      {"color not declared: bit 31 stands in", {"position", "normal", "uv"}, "", 0x80000003u},
      {"listed twice", {"position", "normal", "color", "uv"}, "  vas[] : .v3\n  vas[] : .v3\n", 0xF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body;
    // The unit name carries the index, which is also the attribute's handle, so a listed .v3
    // refers to bit 3.
    for (size_t i = 0; i < c.vas.size(); ++i)
      body += "material_vas : .v" + std::to_string(i) + " { name : " + c.vas[i] + " }\n";
    body += std::string("zolk_effect_interface : .i { effect_name : \"zolk.f\"\n") + c.listed + "}\n";
    xmat_declarations_t d(unit_file(body));
    ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
    const uint32_t* mask = d.manager.interface_map.find(string("zolk.f"));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(*mask, c.mask);
  }
}

// The ten shapes exist even when the file declares none, so the table has its full size and holds
// zeros.
TEST(XmatDeclManager, WithoutHeightmapSettingsTheDefaultsStay) {
  xmat_declarations_t d(unit_file(family_units({"zolk.f"})));
  ASSERT_TRUE(d.built());
  ASSERT_EQ(d.manager.transition_shapes.size(), 10u);
  for (float shape : d.manager.transition_shapes) EXPECT_EQ(shape, 0.0f);
  EXPECT_EQ(d.manager.height_jitter_scale, 1.0f);
  // This is the value that differs from the shipped settings, which give 0.25; the scale is 1.0 in
  // both.
  EXPECT_EQ(d.manager.height_jitter_intensity, 0.0f);
}

// Texts that fill a capacity exactly, and one more.
std::string flavors_numbered(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("v" + std::to_string(i));
  return flavor_units(names);
}

// Each unit gets a different name, n0, n1 and so on, so only the count decides whether the file
// builds.
std::string indexed_units(const char* type, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += std::string(type) + " : .u" + std::to_string(i) + " { name : n" + std::to_string(i) + " }\n";
  return out;
}

// A family with `inputs` input entries and `samplers` sampler entries; the
// first input entry lists `required` flavours, the first sampler entry
// `blacklisted` ones.
std::string family_with_entries(int inputs, int samplers, int required, int blacklisted) {
  // Seventeen flavours are declared so that a list of 17, one above the limit, still links to
  // existing units and is refused for its length rather than for a dangling link.
  std::string out = flavors_numbered(17) +
                    "material_input_f : .in { name : i }\nmaterial_sampler : .sa { name : s }\n"
                    "zolk_effect_input : .ei0 { input : .in\n";
  for (int i = 0; i < required; ++i) out += "  flavor_requirements[] : .f" + std::to_string(i) + "\n";
  out += "}\nzolk_effect_input : .ei { input : .in }\nzolk_effect_sampler : .es0 { sampler : .sa\n";
  for (int i = 0; i < blacklisted; ++i) out += "  flavor_blacklist[] : .f" + std::to_string(i) + "\n";
  out += "}\nzolk_effect_sampler : .es { sampler : .sa }\nzolk_effect : .e { effect_family : zolk.f\n";
  // Entries after the first repeat a link to the same unit, so 33 entries need just two entry
  // units.
  for (int i = 0; i < inputs; ++i) out += i == 0 ? "  inputs[] : .ei0\n" : "  inputs[] : .ei\n";
  for (int i = 0; i < samplers; ++i) out += i == 0 ? "  samplers[] : .es0\n" : "  samplers[] : .es\n";
  return out + "}\n";
}

// Names of neighbouring pairs, v0.v1, v1.v2 and so on, put the flavours in a single line with one
// per layer. This reaches the limit on ordered flavours without touching the limit on a layer; 32
// flavours take 31 names.
std::string chain_names(int flavors) {
  std::vector<std::string> names;
  for (int i = 0; i + 1 < flavors; ++i) names.push_back("zolk.f.v" + std::to_string(i) + ".v" + std::to_string(i + 1));
  return names_unit(names);
}

// With one flavour per name nothing is put before anything else, so all of them fall into one
// layer. This is the counterpart of chain_names and reaches the limit of 16 per layer.
std::string single_names(int flavors) {
  std::vector<std::string> names;
  for (int i = 0; i < flavors; ++i) names.push_back("zolk.f.v" + std::to_string(i));
  return names_unit(names);
}

// Pairs such as 128 and 129 flavours pin a limit from both sides: the full table has to build
// without a message and one more has to be refused. The limits on entries and on ordering name the
// family in their message, those on whole tables do not.
TEST(XmatDeclManager, DeclarationsBeyondTheTablesAreRefused) {
  const struct {
    const char* what;
    std::string body;
    std::string error;  // empty: builds
  } cases[] = {
      {"128 flavours", flavors_numbered(128), ""},
      {"129 flavours", flavors_numbered(129), "Effect declarations hold 129 flavours; at most 128 are supported."},
      {"255 samplers", indexed_units("material_sampler", 255), ""},
      {"256 samplers", indexed_units("material_sampler", 256),
       "Effect declarations hold 256 samplers; at most 255 are supported."},
      {"256 vertex attributes", indexed_units("material_vas", 256),
       "Effect declarations hold 256 vertex attributes; at most 255 are supported."},
      {"255 uniforms", indexed_units("material_uniform", 255), ""},
      {"256 uniforms", indexed_units("material_uniform", 256),
       "Effect declarations hold 256 uniforms; at most 255 are supported."},
      {"32 entries of each kind, 16 flavours in a list", family_with_entries(32, 32, 16, 16), ""},
      {"33 input entries", family_with_entries(33, 1, 0, 0),
       "Effect family zolk.f has 33 input entries; at most 32 are supported."},
      {"33 sampler entries", family_with_entries(1, 33, 0, 0),
       "Effect family zolk.f has 33 sampler entries; at most 32 are supported."},
      {"17 required flavours", family_with_entries(1, 1, 17, 0),
       "Effect family zolk.f has an entry with 17 required or blacklisted flavours; at most 16 are supported."},
      {"17 blacklisted flavours", family_with_entries(1, 1, 0, 17),
       "Effect family zolk.f has an entry with 17 required or blacklisted flavours; at most 16 are supported."},
      {"an input entry without an input",
       family_units({"zolk.f"}) + "zolk_effect_input : .ei { }\nzolk_effect : .e { effect_family : zolk.g\n"
                                  "  inputs[] : .ei }\n",
       "Effect family zolk.g has an input entry without an input."},
      {"a sampler entry without a sampler",
       "zolk_effect_sampler : .es { ui_name : x }\nzolk_effect : .e { effect_family : zolk.g\n  samplers[] : .es }\n",
       "Effect family zolk.g has a sampler entry without a sampler."},
      {"16 flavours in one layer", flavors_numbered(16) + family_units({"zolk.f"}) + single_names(16), ""},
      {"17 flavours in one layer", flavors_numbered(17) + family_units({"zolk.f"}) + single_names(17),
       "Effect family zolk.f has more than 16 unordered flavours in one layer."},
      {"32 flavours in order", flavors_numbered(32) + family_units({"zolk.f"}) + chain_names(32), ""},
      {"33 flavours in order", flavors_numbered(33) + family_units({"zolk.f"}) + chain_names(33),
       "Effect family zolk.f orders 33 flavours; at most 32 are supported."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xmat_declarations_t d(unit_file(c.body));
    if (c.error.empty()) {
      EXPECT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
      EXPECT_TRUE(d.errors().empty());
    } else {
      EXPECT_EQ(d.result, xmat_decl_build_t::refused);
      // Comparing with a list of one element also demands that a refusal gives a single message.
      EXPECT_EQ(d.errors(), std::vector<std::string>{c.error});
    }
  }
}

TEST(XmatDeclManager, AnEntryRequiringSixteenFlavoursIsActiveOnlyWithAllOfThem) {
  // With the list refused instead of emptied, an entry that requires 16
  // flavours is active only when all 16 are set.
  xmat_declarations_t d(unit_file(family_with_entries(2, 1, 16, 0)));
  ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
  effect_desc_t e;
  // Family 0 is zolk.f, the only one that family_with_entries declares.
  e.family = 0;
  // Without flavours only the second entry, which requires nothing, is active. The 0 is the handle
  // of the input .in.
  EXPECT_EQ(inputs_of(d.manager, e), (std::vector<uint32_t>{0}));
  for (uint32_t f = 0; f < 16; ++f) e.flavors.set(f);
  // Both entries link to the same input, so the first one becoming active shows as a second 0.
  EXPECT_EQ(inputs_of(d.manager, e), (std::vector<uint32_t>{0, 0}));
}

// These texts fail while loading, before any table limit matters, and end in the same refused
// result. Only the presence of an error is checked, which leaves its wording free to change.
TEST(XmatDeclManager, FilesThatDoNotLoadAreRefused) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not a unit file", "hello"},
      {"an unknown attribute", unit_file("material_flavor : .f { colour : red }\n")},
      {"a link to a unit of another class", unit_file("material_vas : .v { name : p }\n"
                                                      "zolk_effect_input : .i { input : .v }\n")},
      {"a dangling link", unit_file("zolk_effect_input : .i { input : .nowhere }\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xmat_declarations_t d(c.text);
    EXPECT_EQ(d.result, xmat_decl_build_t::refused);
    EXPECT_FALSE(d.errors().empty());
  }
}

// The first and last checks need that no other manager is alive, and the inner block is what ends
// the life of d between them. A declarations object left over from elsewhere in the process would
// break both.
TEST(XmatDeclManager, TheManagerIsTheRunningOneWhileItLives) {
  EXPECT_EQ(xmat_decl_manager(), nullptr);
  {
    xmat_declarations_t d(unit_file(family_units({"zolk.f"})));
    EXPECT_EQ(xmat_decl_manager(), &d.manager);
    EXPECT_STREQ(xmat_family_name(xmat_family_handle_t(0)).c_str(), "zolk.f");
  }
  EXPECT_EQ(xmat_decl_manager(), nullptr);
}

TEST(XmatDeclManagerDeathTest, LookupsOutsideTheTablesAreFatal) {
  // In this style the child process runs the test again from its start, so d is built anew there
  // before the fatal call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  xmat_declarations_t d(unit_file(family_units({"zolk.f"}) + flavor_units({"x"})));
  ASSERT_TRUE(d.built());
  EXPECT_DEATH(xmat_family_name(xmat_family_handle_t(1)), "Index outside array boundaries: 1 >= 1");
  // A default handle holds 4294967295 and gets no special treatment: the same bounds check catches
  // it.
  EXPECT_DEATH(xmat_flavor_name(xmat_flavor_handle_t{}), "Index outside array boundaries: 4294967295 >= 1");
  // No samplers are declared, so even index 0 lies outside the table.
  EXPECT_DEATH(xmat_sampler_name(0), "Index outside array boundaries: 0 >= 0");
}

}  // namespace
}  // namespace zarun::test
