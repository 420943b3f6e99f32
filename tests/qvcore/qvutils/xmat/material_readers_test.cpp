// The user, auto and transition material readers over small files.
#include "qvcore/qvutils/xmat/material_readers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "material_test_support.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/transition_material.h"
#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// Writes small unit files as text, runs the umat, amat and transition readers over them, and
// checks the resulting material, the error string and the captured messages. umat and amat supply
// the header that tells the two kinds apart, text_file_t serves the text as a memory file, and run
// picks the reader calls for a row of the failure table. The fixture's tests use the shipped
// declarations and one capture per test, so its table loops empty the capture before each row. The
// last test builds its own declarations with gaps. Input, sampler and effect names are resolved
// through the declarations, which therefore have to exist first.
std::string umat(const std::string& effect, const std::string& records = "") {
  return unit_file("xmat_user_header : .h { effect : \"" + effect + "\" }\n" + records);
}
// Differs from umat in the header type alone. That is enough for load_linked_umat to refuse the
// file as not an Umat, and for load_amat to refuse the other kind.
std::string amat(const std::string& effect, const std::string& records = "") {
  return unit_file("xmat_auto_header : .h { effect : \"" + effect + "\" }\n" + records);
}
// Holds a well-formed value record without a header, so reading fails on the missing header and
// not on the syntax.
const std::string no_header = unit_file("xmat_input_f : .r { name : shininess value : 1 }\n");
// A source that either side of a transition accepts, so a failing row that uses it fails because
// of the other file.
const std::string weight = umat("zolk.dif.spec.weight.tg0");

// %1 and %2 become the locations of the first and second file.
std::string with_locations(std::string text, const std::string& first, const std::string& second) {
  // Searches from the start after each replacement until no marker is left, so the location put in
  // must not itself contain "%1" or the loop would not end.
  for (size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, first);
  // Runs over the text that already holds the first location, so a "%2" inside that location would
  // be replaced too.
  for (size_t at; (at = text.find("%2")) != std::string::npos;) text.replace(at, 2, second);
  return text;
}

// Keeps the order of the texts, because the result is compared element by element with the
// captured messages.
std::vector<std::string> with_locations(const std::vector<std::string>& texts, const std::string& first,
                                        const std::string& second) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(with_locations(t, first, second));
  return out;
}

// Builds the name from the family and flavours held in the material instead of reading back the
// header's text. The returned flag is dropped, so a failed composition shows up just as a name
// that differs from the expected one.
std::string effect_name(const xmat_t& m) {
  string_dyn_t name;
  (void)compose_effect_name(m.effect, name);
  return name.c_str();
}

enum class reader_t { umat, transition, amat, umat_then_amat };

// Runs the reader(s) over one or two files into `m`.
bool run(reader_t reader, xmat_t& m, string_dyn_t& error, text_file_t& first, text_file_t& second) {
  // The umat and amat cases read the first file and ignore the second, which their rows leave
  // empty.
  switch (reader) {
    case reader_t::umat:
      return load_linked_umat(m, error, *first);
    case reader_t::transition:
      return build_transition_material(m, error, *first, *second);
    case reader_t::amat:
      return load_amat(m, error, *first);
    case reader_t::umat_then_amat:
      // Both readers work on the same material, so the amat meets the effect and locks the umat
      // left there. If the umat fails, the amat is not read and the error text stays the umat's.
      return load_linked_umat(m, error, *first) && load_amat(m, error, *second);
  }
  // Not reached for the four enumerators, whose cases all return. It gives the function a result
  // for a value outside them.
  return false;
}

class MaterialReaders : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, since GoogleTest's fatal assertions cannot be used in a
  // constructor. A failed build is recorded and the test body still runs.
  MaterialReaders() { EXPECT_TRUE(d.built()); }
  xmat_declarations_t d{shipped_declarations()};
  // Declared after d, so it is constructed later and cannot hold messages from building the
  // declarations. It is also destroyed before them.
  message_capture_t capture;
};

TEST_F(MaterialReaders, FailuresWriteOneErrorText) {
  const struct {
    reader_t reader;
    std::string first, second;
    // The text written to the caller's error string, as opposed to the list below, which goes
    // through the message system. A file without a header produces both: the string says it cannot
    // be read, and the message says no headers are present.
    const char* error;
    std::vector<std::string> errors;  // reported
  } cases[] = {
      {reader_t::umat, no_header, "", "Umat file '%1' cannot be read successfully.", {"No headers are present in %1."}},
      {reader_t::umat, amat("zolk.dif.spec"), "", "Linked file '%1' is not an Umat.", {}},
      {reader_t::transition, no_header, weight, "Umat file '%1' cannot be read successfully.",
       {"No headers are present in %1."}},
      {reader_t::transition, amat("zolk.dif.spec"), weight, "Linked file '%1' is not an Umat.", {}},
      {reader_t::transition, umat("zolk.dif.spec.tg0"), weight,
       "Invalid umat effect 'zolk.dif.spec.tg0' for transition material (must be zolk.dif.spec.weight.[flavors]) in "
       "file '%1'.",
       {}},
      {reader_t::transition, weight, no_header, "Secondary Umat file '%2' cannot be read successfully.",
       {"No headers are present in %2."}},
      {reader_t::transition, weight, amat("zolk.dif.spec"), "Linked secondary umat file '%2' is not an Umat.", {}},
      {reader_t::transition, weight, umat("zolk.dif.spec"),
       "Invalid secondary umat effect 'zolk.dif.spec' for transition material (must be "
       "zolk.dif.spec.weight.[flavors]) in file '%2'.",
       {}},
      {reader_t::amat, no_header, "", "Amat file '%1' cannot be read successfully.", {"No headers are present in %1."}},
      {reader_t::amat, umat("zolk.dif.spec"), "", "Linked file '%1' is not an Amat.", {}},
      {reader_t::umat_then_amat, umat("zolk.dif.spec.tg0"), amat("zolk.dif.spec"),
       "Amat '%2' is using effect (zolk.dif.spec) that differs from linked umat effect (zolk.dif.spec.tg0).", {}},
      // A name without the prefix fails without any message.
      {reader_t::amat, amat("glass"), "", "", {}},
  };
  for (const auto& c : cases) {
    // The capture belongs to the fixture and lives through the whole table, so messages of the
    // previous row would otherwise be compared again.
    capture.messages.clear();
    text_file_t first(c.first, "/m/first.umat");
    text_file_t second(c.second, "/m/second.umat");
    xmat_t m;
    // Starting from old text shows that a failure replaces the string and does not append to it.
    // The row without a message starts from an empty string and expects it to stay empty.
    string_dyn_t error(c.error[0] == '\0' ? "" : "old text");
    EXPECT_FALSE(run(c.reader, m, error, first, second)) << c.error;
    // The expected text is completed with the files' reported locations, which need not equal the
    // plain names passed to text_file_t.
    EXPECT_EQ(error.c_str(), with_locations(c.error, first.location(), second.location()));
    EXPECT_EQ(messages_of(capture, msg_level_error), with_locations(c.errors, first.location(), second.location()))
        << c.error;
    EXPECT_TRUE(messages_of(capture, msg_level_warning).empty()) << c.error;
  }
}

TEST_F(MaterialReaders, UmatGivesEffectValuesLocksAndSwatch) {
  // Three records with different flags: the float and the sampler are locked, while the colour is
  // marked palette_only and says nothing about a lock.
  text_file_t swatch(unit_file("xmat_user_header : .h { effect : \"zolk.dif.spec.tg0\" "
                               "swatch_mesh_override_ufs_path : \"/s.pmd\" }\n"
                               "xmat_input_f : .r1 { name : shininess value : 64 is_locked : true }\n"
                               "xmat_input_f3 : .r2 { name : diffuse value : (0.5, 0.5, 0.5) palette_only : true }\n"
                               "xmat_sampler : .r3 { name : texture_base value : \"/a.tobj\" is_locked : true }\n"),
                     "/m/u.umat");
  xmat_t m;
  string_dyn_t error;
  ASSERT_TRUE(load_linked_umat(m, error, *swatch));
  EXPECT_EQ(effect_name(m), "zolk.dif.spec.tg0");
  const xmat_input_handle_t shininess = xmat_input_by_name("shininess");
  EXPECT_EQ(m.get_input_f(shininess), 64.0f);
  // inputs is indexed by the handle's value and holds pointers, so this relies on the umat having
  // set shininess.
  EXPECT_TRUE(m.inputs[shininess.value]->is_locked);
  // The cast is unchecked at run time. It is valid because diffuse is read from an xmat_input_f3
  // record.
  const auto& diffuse = static_cast<const xmat_input_f3_t&>(*m.inputs[xmat_input_by_name("diffuse").value]);
  // A record without is_locked leaves the input unlocked.
  EXPECT_FALSE(diffuse.is_locked);
  EXPECT_TRUE(diffuse.palette_only);
  // Samplers are found by their declared index, not by their place in the file.
  const xmat_sampler_t& base = m.samplers[d.manager.sampler_by_name("texture_base")];
  EXPECT_TRUE(base.is_locked);
  EXPECT_STREQ(base.value.c_str(), "/a.tobj");
  EXPECT_STREQ(m.swatch_mesh_override_ufs_path.c_str(), "/s.pmd");
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(MaterialReaders, AmatOverridesWhatTheUmatDidNotLock) {
  // Locks shininess and texture_base and leaves diffuse and texture_nmap open. The amat below
  // gives other values for these four and adds a substance and a heightmap the umat does not have.
  text_file_t user(umat("zolk.dif.spec.tg0.tsnmapcalc",
                        "xmat_input_f : .r1 { name : shininess value : 64 is_locked : true }\n"
                        "xmat_input_f3 : .r2 { name : diffuse value : (0.5, 0.5, 0.5) palette_only : true "
                        "palette_ufs_paths[] : \"/p.pal\" }\n"
                        "xmat_sampler : .r3 { name : texture_base value : \"/a.tobj\" is_locked : true }\n"
                        "xmat_sampler : .r4 { name : texture_nmap value : \"/n.tobj\" }\n"),
                   "/m/u.umat");
  text_file_t automat(amat("zolk.dif.spec.tg0.tsnmapcalc",
                           "xmat_input_f : .r1 { name : shininess value : 8 }\n"
                           "xmat_input_f3 : .r2 { name : diffuse value : (1, 0, 0) }\n"
                           "xmat_input_str : .r3 { name : substance value : wood is_locked : true }\n"
                           "xmat_sampler : .r4 { name : texture_base value : \"/b.tobj\" }\n"
                           "xmat_sampler : .r5 { name : texture_nmap value : \"/m.tobj\" }\n"
                           "xmat_sampler : .r6 { name : texture_heightmap value : \"/h.tobj\" is_locked : true }\n"),
                      "/m/a.amat");
  xmat_t m;
  string_dyn_t error;
  ASSERT_TRUE(load_linked_umat(m, error, *user));
  // Succeeds although two of its records meet locked values. Those are skipped without an error or
  // a message, as the last check confirms.
  ASSERT_TRUE(load_amat(m, error, *automat)) << error.c_str();
  // The umat's locked 64 stays and the amat's 8 is dropped.
  EXPECT_EQ(m.get_input_f(xmat_input_by_name("shininess")), 64.0f);
  const auto& diffuse = static_cast<const xmat_input_f3_t&>(*m.inputs[xmat_input_by_name("diffuse").value]);
  // The unlocked (0.5, 0.5, 0.5) gives way to the amat's (1, 0, 0).
  EXPECT_EQ(diffuse.value.x, 1.0f);
  EXPECT_EQ(diffuse.value.y, 0.0f);
  // Just the value is overridden: the amat's record names neither palette_only nor a palette path,
  // and both survive from the umat.
  EXPECT_TRUE(diffuse.palette_only);
  ASSERT_EQ(diffuse.palette_ufs_paths.size(), 1u);
  // A value the umat did not set arrives unlocked.
  const xmat_input_handle_t substance = xmat_input_by_name("substance");
  EXPECT_STREQ(m.get_input_str(substance).c_str(), "wood");
  // The amat's record says is_locked : true, yet the flag is not taken over. The same holds for
  // texture_heightmap below.
  EXPECT_FALSE(m.inputs[substance.value]->is_locked);
  // The explicit return type keeps this a reference into m; a deduced one would copy the sampler.
  const auto sampler = [&](const char* name) -> const xmat_sampler_t& {
    return m.samplers[d.manager.sampler_by_name(name)];
  };
  EXPECT_STREQ(sampler("texture_base").value.c_str(), "/a.tobj");
  EXPECT_STREQ(sampler("texture_nmap").value.c_str(), "/m.tobj");
  EXPECT_STREQ(sampler("texture_heightmap").value.c_str(), "/h.tobj");
  EXPECT_FALSE(sampler("texture_heightmap").is_locked);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(MaterialReaders, AmatOnAFreshMaterialOrATransitionSetsItsEffect) {
  text_file_t fresh(amat("zolk.dif.spec.tg0", "xmat_input_f : .r1 { name : shininess value : 8 is_locked : true }\n"),
                    "/m/a.amat");
  xmat_t m;
  string_dyn_t error;
  // No umat was loaded before, so there is no effect to compare with and the material takes the
  // one from the amat's header. After a umat, a differing effect is an error, as the failure table
  // shows.
  ASSERT_TRUE(load_amat(m, error, *fresh));
  EXPECT_EQ(effect_name(m), "zolk.dif.spec.tg0");
  EXPECT_FALSE(m.inputs[xmat_input_by_name("shininess").value]->is_locked);

  // Transition families are not compared with the composed name; the
  // auto material's flavours are added to those the umats gave.
  text_file_t a(material_fixture("m/a.umat"), "/m/a.umat");
  text_file_t b(material_fixture("m/b.umat"), "/m/b.umat");
  // Names neither tg0 nor tg1, which the two umats bring, and adds tsnmapcalc. The result has to
  // carry the three together.
  text_file_t over(amat("zolk.dif.spec.weight.weight.dif.spec.weight.tsnmapcalc"), "/m/t.amat");
  xmat_t t;
  ASSERT_TRUE(build_transition_material(t, error, *a, *b));
  ASSERT_TRUE(load_amat(t, error, *over)) << error.c_str();
  EXPECT_EQ(effect_name(t), "zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tg1.tsnmapcalc");
}

TEST_F(MaterialReaders, TransitionOfTheFixturesDropsAnIncompleteHeightmap) {
  text_file_t a(material_fixture("m/a.umat"), "/m/a.umat");
  text_file_t b(material_fixture("m/b.umat"), "/m/b.umat");
  xmat_t m;
  string_dyn_t error;
  // An incomplete heightmap is not a failure: the build returns true, warns once and goes on
  // without it.
  ASSERT_TRUE(build_transition_material(m, error, *a, *b));
  EXPECT_EQ(effect_name(m), "zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tg1");
  EXPECT_EQ(messages_of(capture, msg_level_warning),
            std::vector<std::string>{"Failed to create heightmapped transition material from '" + a.location() +
                                     "' and '" + b.location() +
                                     "' - not enough inputs provided. Heightmapping will be disabled."});
  EXPECT_TRUE(messages_of(capture, msg_level_error).empty());
  // The inputs of both layers have to go along with the flavour, which is why the secondary names
  // are listed too. The two heightmap samplers are checked below.
  for (const char* name : {"heightmap_height_range", "heightmap_transition_shape_type", "heightmap_feather_size",
                           "heightmap_height_range_secondary", "heightmap_transition_shape_type_secondary",
                           "heightmap_feather_size_secondary"})
    EXPECT_FALSE(m.has_input(xmat_input_by_name(name))) << name;
  EXPECT_FALSE(m.sampler_has_value(d.manager.sampler_by_name("texture_heightmap")));
  EXPECT_FALSE(m.sampler_has_value(d.manager.sampler_by_name("texture_heightmap_over")));
  // Values unrelated to the heightmap are kept, from the substance to the colour stored under
  // diffuse_secondary.
  EXPECT_STREQ(m.get_input_str(xmat_input_by_name("substance")).c_str(), "mud");
  EXPECT_EQ(m.get_input_f3(xmat_input_by_name("diffuse_secondary")).x, 1.0f);
}

TEST_F(MaterialReaders, TransitionEdgeCases) {
  const std::string hm = "zolk.dif.spec.weight.tg0.tsnmapcalc.heightmap";
  // Three inputs and one sampler, enough for the heightmap flavour to stay when both sources carry
  // them.
  const std::string complete_heightmap =
      "xmat_input_f2 : .h1 { name : heightmap_height_range value : (0, 1) }\n"
      "xmat_input_int : .h2 { name : heightmap_transition_shape_type value : 1 }\n"
      "xmat_input_f : .h3 { name : heightmap_feather_size value : 0.5 }\n"
      "xmat_sampler : .h4 { name : texture_heightmap value : \"/h.tobj\" }\n";
  // The texture expected in a layer that has no normal map of its own once the result uses
  // tsnmapcalc. It is expected locked, while a map given by the umat keeps its own flag.
  const std::string flat = "/system/special/flat_nrm.tobj";
  struct sampler_t {
    const char* name;
    std::string value;
    bool locked;
  };
  const struct {
    const char* what;
    std::string primary, secondary;
    // The secondary's tg0 becomes tg1, so tg0 on both sides gives tg0.tg1. One source with
    // tsnmapcalc is enough for the result to have it, but heightmap has to be in both.
    const char* effect;
    std::vector<std::string> warnings;
    // Checked for presence, not for value. In the first row the primary's heightmap range is still
    // set although the flavour is gone: dropping it because one source lacks it clears no values
    // and gives no warning.
    std::vector<std::string> inputs_set;
    // When a name is repeated the later record wins: the secondary's texture_base of /1.tobj, then
    // /2.tobj locked, ends as a locked /2.tobj in texture_over. The result's own texture_base
    // stays empty, as the primary gave none.
    std::vector<sampler_t> samplers;
  } cases[] = {
      {"heightmap needs both sources", umat("zolk.dif.spec.weight.tg0.tsnmapcalc.heightmap", complete_heightmap),
       umat("zolk.dif.spec.weight.tg0"), "zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tg1.tsnmapcalc",
       {}, {"heightmap_height_range"}, {{"texture_heightmap", "/h.tobj", false}}},
      {"complete heightmap stays", umat(hm, complete_heightmap), umat(hm, complete_heightmap),
       "zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tg1.tsnmapcalc.heightmap", {},
       {"heightmap_height_range_secondary", "heightmap_feather_size_secondary"},
       {{"texture_heightmap_over", "/h.tobj", false}}},
      {"flat normal maps for both layers", umat("zolk.dif.spec.weight.tsnmapcalc"), umat("zolk.dif.spec.weight"),
       "zolk.dif.spec.weight.weight.dif.spec.weight.tsnmapcalc", {}, {},
       {{"texture_nmap", flat, true}, {"texture_nmap_over", flat, true}}},
      {"a primary normal map stays", umat("zolk.dif.spec.weight", "xmat_sampler : .n { name : texture_nmap value : \"/n.tobj\" }\n"),
       umat("zolk.dif.spec.weight.tsnmapcalc"), "zolk.dif.spec.weight.weight.dif.spec.weight.tsnmapcalc", {}, {},
       {{"texture_nmap", "/n.tobj", false}, {"texture_nmap_over", flat, true}}},
      {"the secondary's samplers go over", umat("zolk.dif.spec.weight"),
       umat("zolk.dif.spec.weight", "xmat_sampler : .a { name : texture_base value : \"/1.tobj\" }\n"
                                    "xmat_sampler : .b { name : texture_base value : \"/2.tobj\" is_locked : true }\n"),
       "zolk.dif.spec.weight.weight.dif.spec.weight", {}, {}, {{"texture_over", "/2.tobj", true}, {"texture_base", "", false}}},
      {"secondary diffuse without a primary one", umat("zolk.dif.spec.weight"),
       umat("zolk.dif.spec.weight", "xmat_input_f3 : .d { name : diffuse value : (1, 0, 0) }\n"),
       "zolk.dif.spec.weight.weight.dif.spec.weight", {}, {"diffuse_secondary"}, {}},
      {"equal substances", umat("zolk.dif.spec.weight", "xmat_input_str : .s { name : substance value : mud }\n"),
       umat("zolk.dif.spec.weight", "xmat_input_str : .s { name : substance value : mud }\n"),
       "zolk.dif.spec.weight.weight.dif.spec.weight", {}, {"substance"}, {}},
      {"different substances", umat("zolk.dif.spec.weight", "xmat_input_str : .s { name : substance value : mud }\n"),
       umat("zolk.dif.spec.weight", "xmat_input_str : .s { name : substance value : rock }\n"),
       "zolk.dif.spec.weight.weight.dif.spec.weight",
       {"Input 'substance' in transition material has different values in main and secondary umat. Value from the "
        "main one is used."},
       {"substance"}, {}},
      {"a secondary value without a slot", umat("zolk.dif.spec.weight"),
       umat("zolk.dif.spec.weight", "xmat_input_f : .s { name : additional_ambient value : 0.5 }\n"),
       "zolk.dif.spec.weight.weight.dif.spec.weight",
       {"Transition material could not utilize input 'additional_ambient' from secondary umat file '%2'."}, {}, {}},
  };
  for (const auto& c : cases) {
    capture.messages.clear();
    text_file_t primary(c.primary, "/m/p.umat");
    text_file_t secondary(c.secondary, "/m/s.umat");
    xmat_t m;
    string_dyn_t error;
    // Conflicts and values without a slot are warnings, so the build has to succeed for each row.
    // The error text is printed if it does not.
    ASSERT_TRUE(build_transition_material(m, error, *primary, *secondary)) << c.what << ": " << error.c_str();
    EXPECT_EQ(effect_name(m), c.effect) << c.what;
    EXPECT_EQ(messages_of(capture, msg_level_warning),
              with_locations(c.warnings, primary.location(), secondary.location()))
        << c.what;
    for (const std::string& input : c.inputs_set) EXPECT_TRUE(m.has_input(xmat_input_by_name(input.c_str()))) << c.what << ": " << input;
    for (const sampler_t& s : c.samplers) {
      const xmat_sampler_t& sampler = m.samplers[d.manager.sampler_by_name(s.name)];
      EXPECT_EQ(sampler.value.c_str(), s.value) << c.what << ": " << s.name;
      EXPECT_EQ(sampler.is_locked, s.locked) << c.what << ": " << s.name;
    }
  }
}

// Declarations of the transition's names with deliberate gaps: a flavour a
// source may not hold, "diffuse_secondary" of another type than "diffuse",
// no "tg1", no "texture_over" and no "texture_nmap_over".
std::string gapped_declarations(bool with_result_family) {
  // glossy is declared here so that a source effect using it can be decoded, and the refusal comes
  // from the transition's own check of flavours.
  std::string text = flavor_units({"tg0", "tsnmapcalc", "heightmap", "glossy"}) +
                     "material_input_rgb : .i1 { name : diffuse }\n"
                     "material_input_f : .i2 { name : diffuse_secondary }\n"
                     "material_sampler : .s1 { name : texture_nmap }\n"
                     "material_sampler : .s2 { name : texture_base }\n";
  std::vector<std::string> names = {"zolk.dif.spec.weight", "zolk.dif.spec.weight.glossy",
                                    "zolk.dif.spec.weight.tg0.tsnmapcalc"};
  std::vector<std::string> families = {"zolk.dif.spec.weight"};
  // Without these two entries both sources remain valid, so the build gets as far as looking for
  // the result's family and fails there.
  if (with_result_family) {
    families.push_back("zolk.dif.spec.weight.weight.dif.spec.weight");
    names.push_back("zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tsnmapcalc");
  }
  return unit_file(text + family_units(families) + names_unit(names));
}

TEST(MaterialReadersGaps, NamesTheDeclarationsLackOrDeclareOtherwise) {
  const struct {
    const char* what;
    bool with_result_family;
    std::string primary, secondary;
    bool ok;
    const char* error;
    const char* effect;
    std::vector<std::string> warnings;
    // Rows that leave this out expect an empty texture_base, as in the mistyped row, where neither
    // source sets one.
    const char* texture_base = "";  // the texture the result's first layer uses
  } cases[] = {
      {"primary flavour", true, umat("zolk.dif.spec.weight.glossy"), umat("zolk.dif.spec.weight"), false,
       "Invalid umat flavor 'glossy' for input transition materials in file '%1'.", "", {}},
      {"secondary flavour", true, umat("zolk.dif.spec.weight"), umat("zolk.dif.spec.weight.glossy"), false,
       "Invalid secondary umat flavor 'glossy' for input transition materials in file '%2'.", "", {}},
      {"result family", false, umat("zolk.dif.spec.weight"), umat("zolk.dif.spec.weight"), false,
       "Transition material family zolk.dif.spec.weight.weight.dif.spec.weight is not declared.", "", {}},
      // No tg1 to add, no flat map for the missing sampler, and a diffuse
      // that cannot go into a float slot.
      {"undeclared and mistyped", true, umat("zolk.dif.spec.weight"),
       umat("zolk.dif.spec.weight.tg0.tsnmapcalc", "xmat_input_f3 : .d { name : diffuse value : (1, 0, 0) }\n"), true,
       "", "zolk.dif.spec.weight.weight.dif.spec.weight.tsnmapcalc",
       {"Transition material could not utilize input 'diffuse' from secondary umat file '%2'."}},
      // The primary's texture does not depend on a place for the secondary's.
      {"no over sampler", true,
       umat("zolk.dif.spec.weight.tsnmapcalc", "xmat_sampler : .b { name : texture_base value : \"/b.tobj\" }\n"),
       umat("zolk.dif.spec.weight", "xmat_sampler : .b { name : texture_base value : \"/o.tobj\" }\n"), true, "",
       "zolk.dif.spec.weight.weight.dif.spec.weight.tsnmapcalc", {}, "/b.tobj"},
  };
  for (const auto& c : cases) {
    // Built anew for each row because the set of families varies. It stands first in the loop
    // body, so it outlives the files and the material that depend on it.
    xmat_declarations_t d(gapped_declarations(c.with_result_family));
    ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
    message_capture_t capture;
    text_file_t primary(c.primary, "/m/p.umat");
    text_file_t secondary(c.secondary, "/m/s.umat");
    xmat_t m;
    string_dyn_t error;
    // Not a fatal check, since the first three rows are meant to fail and their error text is
    // compared next.
    EXPECT_EQ(build_transition_material(m, error, *primary, *secondary), c.ok) << c.what;
    EXPECT_EQ(error.c_str(), with_locations(c.error, primary.location(), secondary.location())) << c.what;
    EXPECT_EQ(messages_of(capture, msg_level_warning),
              with_locations(c.warnings, primary.location(), secondary.location()))
        << c.what;
    // After a failure there is no finished material to inspect, so the remaining checks are for
    // successful rows.
    if (!c.ok) continue;
    EXPECT_EQ(effect_name(m), c.effect) << c.what;
    // Holds for two reasons: in one row the secondary's colour does not fit the float slot, and in
    // the other no diffuse is given.
    EXPECT_FALSE(m.has_input(xmat_input_by_name("diffuse_secondary"))) << c.what;
    // Neither successful row supplies a normal map, so a value here is the flat one put in for the
    // first layer. The missing texture_nmap_over must not prevent that.
    EXPECT_TRUE(m.sampler_has_value(d.manager.sampler_by_name("texture_nmap"))) << c.what;
    // With texture_over undeclared, the secondary's /o.tobj has nowhere to go. It is dropped
    // without a warning and must not replace the primary's /b.tobj.
    EXPECT_STREQ(m.samplers[d.manager.sampler_by_name("texture_base")].value.c_str(), c.texture_base) << c.what;
  }
}

}  // namespace
}  // namespace zarun::test
