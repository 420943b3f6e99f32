// The runtime material writer. Every text it writes in these tests must read
// back through lexdup's material-text reader.
#include "qvcore/qvutils/xmat/write_mat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/material_test_support.h"
#include "qvcore/qvutils/xmat/transition_material.h"
#include "qvcore/qvutils/xmat/xmat_test_support.h"
#include "tools/conv/lexdup/mat_text.h"

namespace zarun::test {
namespace {

// write_mat, and the reader's verdict on every text it calls whole.
struct written_t {
  // Expected to be false when the writer refuses the material. The text is then still returned,
  // but no test here looks at it.
  bool ok = false;
  std::string text;
};

// Uses EXPECT and not ASSERT for the reader's verdict, because gtest's ASSERT macros can only be
// used in functions returning void. A text the reader rejects is therefore reported, and the
// caller goes on with its own comparisons.
written_t write(const xmat_t& m) {
  written_t out;
  // Starts non-empty on purpose: a writer that appended to the buffer, not replacing what it held,
  // would fail the whole-text comparisons below.
  string_dyn_t text("previous");
  out.ok = write_mat(m, text);
  out.text = text.c_str();
  if (out.ok) {
    // A separate capture holds the reader to silence: a text that is accepted but draws a message
    // still fails the test.
    message_capture_t reader_messages;
    EXPECT_TRUE(check_mat_text("test", "written.mat", out.text.data(), out.text.size())) << out.text;
    EXPECT_TRUE(reader_messages.messages.empty()) << out.text;
  }
  return out;
}

// Compared byte for byte, so line order, tabs and the missing line feed after the last brace all
// count. Neither texture has a setting below its source, not even "sampler : default".
const char* const transition_text =
    "effect : \"zolk.dif.spec.weight.weight.dif.spec.weight.tg0.tg1.rfx\" {\n"
    "\tsubstance : \"mud\"\n"
    "\tdiffuse : { 1.000000 , 1.000000 , 1.000000 }\n"
    "\tadditional_ambient : 0.000000\n"
    "\tspecular : { 0.214041 , 0.214041 , 0.214041 }\n"
    "\tshininess : 50.000000\n"
    "\treflection : 0.000000\n"
    "\ttexgen_0_gen : { 1.000000 , 1.000000 }\n"
    "\ttexgen_0_rot : 0.000000\n"
    "\tlod_switch_distance : 0.000000\n"
    "\tdiffuse_secondary : { 1.000000 , 0.000000 , 0.000000 }\n"
    "\tspecular_secondary : { 0.214041 , 0.214041 , 0.214041 }\n"
    "\tshininess_secondary : 50.000000\n"
    "\treflection_secondary : 0.000000\n"
    "\ttexgen_1_gen : { 1.000000 , 1.000000 }\n"
    "\ttexgen_1_rot : 0.000000\n"
    "\tshadowmap_bias : 0.000000\n"
    "\tqueue_bias : 0\n"
    "\ttexture : \"texture_base\" {\n"
    "\t\tsource : \"/system/notfound/notfound.tobj\"\n"
    "\t}\n"
    "\ttexture : \"texture_over\" {\n"
    "\t\tsource : \"/system/notfound/notfound.tobj\"\n"
    "\t}\n"
    "}";

// Full form with texture settings. The wall test also cuts its source-only expectation out of this
// text, so the setting lines must stay together between the source line and the closing braces.
const char* const wall_text =
    "effect : \"zolk.dif.spec.tg0.rfx\" {\n"
    "\tsubstance : \"concrete\"\n"
    "\tdiffuse : { 0.214041 , 0.214041 , 0.214041 }\n"
    "\tadditional_ambient : 0.000000\n"
    "\tspecular : { 0.214041 , 0.214041 , 0.214041 }\n"
    "\tshininess : 64.000000\n"
    "\treflection : 0.000000\n"
    "\ttexgen_0_gen : { 2.000000 , 2.000000 }\n"
    "\ttexgen_0_rot : 0.000000\n"
    "\tlod_switch_distance : 0.000000\n"
    "\tenv_factor : { 1.000000 , 1.000000 , 1.000000 }\n"
    "\tfresnel : { 0.000000 , 1.000000 }\n"
    "\tshadowmap_bias : 0.000000\n"
    "\tqueue_bias : 0\n"
    "\ttexture : \"texture_base\" {\n"
    "\t\tsource : \"/material/wall.tobj\"\n"
    "\t\tmin_filter : linear\n"
    "\t\tmag_filter : linear\n"
    "\t\tmip_filter : linear\n"
    "\t\tu_address : clamp\n"
    "\t\tv_address : mirror_once\n"
    "\t\taniso : 8\n"
    "\t}\n"
    "}";

// Member order matters: d is built before capture, so messages from loading the declarations are
// not among those the tests compare. Whatever a test body loads or writes does fall within the
// capture's lifetime.
class WriteMat : public ::testing::Test {
 protected:
  // ASSERT macros cannot be used in a constructor. A failed build is reported here, but the test
  // body still runs.
  WriteMat() { EXPECT_TRUE(d.built()); }
  // Turns a sampler name into the index used for xmat_t::samplers and set_sampler, so no test
  // depends on the declaration order.
  uint8_t sampler(const char* name) const { return d.manager.sampler_by_name(name); }
  xmat_declarations_t d{shipped_declarations()};
  message_capture_t capture;
};

TEST_F(WriteMat, TransitionOfTheFixtures) {
  text_file_t a(material_fixture("m/a.umat"), "/m/a.umat");
  text_file_t b(material_fixture("m/b.umat"), "/m/b.umat");
  xmat_t m;
  string_dyn_t error;
  ASSERT_TRUE(build_transition_material(m, error, *a, *b));
  const written_t w = write(m);
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.text, transition_text);
  // Pins the constant too: changing the writer and transition_text together still fails here if
  // the length changes.
  EXPECT_EQ(w.text.size(), 793u);
}

TEST_F(WriteMat, WallWithAndWithoutItsTextureSettings) {
  text_file_t wall(material_fixture("material/wall.umat"), "/material/wall.umat");
  xmat_t m;
  string_dyn_t error;
  ASSERT_TRUE(load_linked_umat(m, error, *wall));
  // A reference into m, so the assignments below change the same material that is written a second
  // time.
  xmat_sampler_t& base = m.samplers[sampler("texture_base")];
  // Written before map_path and the settings are filled in. The source line alone is expected, and
  // it comes from the sampler's value: the .tga path set next never shows up in the text.
  const written_t unresolved = write(m);
  (void)base.map_path.assign_cstr("/material/wall.tga");
  // Code 1 is written as "linear" for each of the three filters.
  base.min_filter = base.mag_filter = base.mip_filter = 1;
  base.u_address = 1;
  // Code 5 is written as "mirror_once", while code 1 above gives "clamp".
  base.v_address = 5;
  // Has no line in wall_text: only u and v appear there.
  base.w_address = 0;
  base.aniso = 8;
  const written_t resolved = write(m);
  EXPECT_TRUE(resolved.ok);
  EXPECT_EQ(resolved.text, wall_text);
  EXPECT_EQ(resolved.text.size(), 642u);

  // Derives the first write's expectation by removing the six lines from min_filter to aniso. The
  // second argument of erase is a length, hence the subtraction of from.
  std::string source_only = wall_text;
  const size_t from = source_only.find("\t\tmin_filter");
  source_only.erase(from, source_only.find("\t}\n}") - from);
  EXPECT_TRUE(unresolved.ok);
  EXPECT_EQ(unresolved.text, source_only);
  // Covers loading and both writes, as nothing clears the capture in between.
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(WriteMat, EdgeCases) {
  // Returns a setter that runs later, so the arguments are captured by value. The codes as the
  // table expects them: filter 3 gives no line, 0 nearest, 1 linear, and mip 2 none; u address 0
  // gives no line, 3 clamp_to_border; aniso 255 gives no line, 0 disabled. If no setting line
  // results, "sampler : default" is written.
  const auto texture = [this](const char* path, uint32_t min, uint32_t mag, uint32_t mip, uint32_t u, uint8_t aniso) {
    return [=, this](xmat_t& m) {
      xmat_sampler_t& s = m.samplers[sampler("texture_base")];
      (void)s.value.assign_cstr(path);
      (void)s.map_path.assign_cstr("/t.tga");
      s.min_filter = min;
      s.mag_filter = mag;
      s.mip_filter = mip;
      s.u_address = u;
      s.aniso = aniso;
    };
  };
  // Colours are expected in linear form, so 0.5 becomes 0.214041. Above 1 the largest component is
  // divided out first and multiplied back afterwards: {2, 1, 0.5} becomes {1, 0.5, 0.25}, then {1,
  // 0.214041, 0.050876}, then {2, 0.428082, 0.101752}. A NaN component becomes 0, but an infinite
  // one makes the write fail.
  const auto input_f3 = [](const char* name, vec_t<float, 3> v) {
    return [=](xmat_t& m) { m.set_input_f3(xmat_input_by_name(name), false, v, false, array_dyn_t<string_dyn_t>()); };
  };
  // Address code 6 writes no address line. The warning is expected once when no other setting is
  // present, and twice when an aniso line is written as well.
  const std::string mirror_warning = "A_MIRROR_CLAMP_TO_EDGE is not supported.";
  const struct {
    const char* what;
    const char* effect;
    std::function<void(xmat_t&)> set;
    bool ok;
    // Substrings, looked up only when ok is true. Several contain the closing brace, which proves
    // that no further setting line follows.
    std::vector<std::string> present, absent;
    // Compared as complete lists, for refused materials too. The last two cases are refused with
    // no warning or error.
    std::vector<std::string> warnings, errors;
  } cases[] = {
      {"bright colour keeps its intensity", "zolk.dif.spec", input_f3("diffuse", {2.0f, 1.0f, 0.5f}), true,
       {"\tdiffuse : { 2.000000 , 0.428082 , 0.101752 }\n"}, {}, {}, {}},
      {"not-a-number colour component is dark", "zolk.dif.spec", input_f3("diffuse", {NAN, 0.5f, 0.5f}), true,
       {"\tdiffuse : { 0.000000 , 0.214041 , 0.214041 }\n"}, {}, {}, {}},
      {"float4 colour keeps its fourth component", "zolk.dif.anim",
       [](xmat_t& m) {
         // The fourth component stays 0.25. Converted like a colour component it would read
         // 0.050876.
         m.set_input_f4(xmat_input_by_name("anim_tint"), false, {1, 1, 1, 0.25f}, false, array_dyn_t<string_dyn_t>());
       },
       true, {"\tanim_tint : { 1.000000 , 1.000000 , 1.000000 , 0.250000 }\n"}, {}, {}, {}},
      {"unused inputs: set written, unset not", "zolk.dif.spec",
       [](xmat_t& m) { m.set_input_f(xmat_input_by_name("shininess_secondary"), false, 3.0f); }, true,
       {"\tshininess_secondary : 3.000000\n"}, {"reflection_secondary"}, {}, {}},
      {"unset used colour from its default", "zolk.dif.spec", [](xmat_t&) {}, true,
       {"\tdiffuse : { 1.000000 , 1.000000 , 1.000000 }\n",
        "\ttexture : \"texture_base\" {\n\t\tsource : \"/system/notfound/notfound.tobj\"\n\t}\n"},
       {"substance"}, {}, {}},
      {"sampler without settings", "zolk.dif.spec", texture("/a.tobj", 3, 3, 3, 0, 255), true,
       {"\t\tsource : \"/a.tobj\"\n\t\tsampler : default\n\t}\n"}, {"filter"}, {}, {}},
      {"trilinear", "zolk.dif.spec", texture("/a.tobj", 1, 1, 1, 0, 255), true,
       {"\t\tmin_filter : linear\n\t\tmag_filter : linear\n\t\tmip_filter : linear\n\t}\n"}, {"default"}, {}, {}},
      {"nomips and noanisotropic", "zolk.dif.spec", texture("/a.tobj", 0, 3, 2, 0, 0), true,
       {"\t\tmin_filter : nearest\n\t\tmip_filter : none\n\t\taniso : disabled\n\t}\n"}, {"mag_filter"}, {}, {}},
      {"address codes", "zolk.dif.spec", texture("/a.tobj", 3, 3, 3, 3, 255), true,
       {"\t\tu_address : clamp_to_border\n\t}\n"}, {}, {}, {}},
      {"mirror_clamp_to_edge alone", "zolk.dif.spec", texture("/a.tobj", 3, 3, 3, 6, 255), true,
       {"\t\tsampler : default\n"}, {"u_address"}, {mirror_warning}, {}},
      {"mirror_clamp_to_edge with anisotropy", "zolk.dif.spec", texture("/a.tobj", 3, 3, 3, 6, 4), true,
       {"\t\taniso : 4\n\t}\n"}, {"u_address", "default"}, {mirror_warning, mirror_warning}, {}},
      {"sampler the effect does not use", "zolk.dif.spec",
       [this](xmat_t& m) { m.set_sampler(sampler("texture_over"), false, "/o.tobj"); }, true, {}, {"texture_over"},
       {"Material effect zolk.dif.spec defines sampler texture_over, that is not used by the shader."}, {}},
      {"infinite input", "zolk.dif.spec",
       [](xmat_t& m) { m.set_input_f(xmat_input_by_name("shininess"), false, INFINITY); }, false, {}, {}, {},
       {"Material input shininess has a value that is not a finite number."}},
      {"infinite colour", "zolk.dif.spec", input_f3("specular", {INFINITY, 0, 0}), false, {}, {}, {},
       {"Material input specular has a value that is not a finite number."}},
      {"quote in a text", "zolk.dif.spec",
       [](xmat_t& m) { m.set_input_str(xmat_input_by_name("substance"), false, "a\"b"); }, false, {}, {}, {},
       {"Material text 'a\"b' holds a double quote or a control character."}},
      {"delete character in a text", "zolk.dif.spec",
       [](xmat_t& m) { m.set_input_str(xmat_input_by_name("substance"), false, "a\x7f"); }, false, {}, {}, {},
       {"Material text 'a\x7f' holds a double quote or a control character."}},
      {"line feed in a source", "zolk.dif.spec",
       [this](xmat_t& m) { m.set_sampler(sampler("texture_base"), false, "/a\n.tobj"); }, false, {}, {}, {},
       {"Material text '/a\n.tobj' holds a double quote or a control character."}},
      {"flavour the family's order does not name", "zolk.dif.spec.weight.weight.dif.spec.weight",
       [](xmat_t& m) { m.effect.flavors.set(xmat_flavor_by_name("flipsheet").value); }, false, {}, {}, {}, {}},
      {"no family", "", [](xmat_t&) {}, false, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    xmat_t m;
    // An empty name skips decoding and leaves the effect as constructed, which gives the "no
    // family" case.
    if (c.effect[0] != '\0') {
      ASSERT_TRUE(decode_effect_name(c.effect, m.effect)) << c.what;
    }
    // Must follow decoding, since the flipsheet case adds a flavour to the effect just decoded.
    c.set(m);
    // Drops messages from earlier cases and from the setter, so the lists below hold only what the
    // write reports.
    capture.messages.clear();
    const written_t w = write(m);
    EXPECT_EQ(w.ok, c.ok) << c.what;
    if (c.ok) {
      // The text ends at the brace, without a line feed.
      EXPECT_EQ(w.text.back(), '}') << c.what;
      for (const std::string& p : c.present) EXPECT_NE(w.text.find(p), std::string::npos) << c.what << ": " << p;
      for (const std::string& a : c.absent) EXPECT_EQ(w.text.find(a), std::string::npos) << c.what << ": " << a;
    }
    EXPECT_EQ(messages_of(capture, msg_level_warning), c.warnings) << c.what;
    EXPECT_EQ(messages_of(capture, msg_level_error), c.errors) << c.what;
  }
}

// Unit texts read "&7f800000" as infinity: such a material is refused, not
// written with "inf".
TEST_F(WriteMat, AnInfiniteValueFromAFileIsRefused) {
  text_file_t file(unit_file("xmat_user_header : .h { effect : \"zolk.dif.spec\" }\n"
                             "xmat_input_f : .r { name : reflection value : &7f800000 }\n"),
                   "/m/inf.umat");
  xmat_t m;
  string_dyn_t error;
  // Loading succeeds with the infinite value in place; the refusal comes only from the write.
  ASSERT_TRUE(load_linked_umat(m, error, *file));
  EXPECT_FALSE(write(m).ok);
  // The capture also spans the load, so this single error must be the only one from both steps.
  EXPECT_EQ(messages_of(capture, msg_level_error),
            std::vector<std::string>{"Material input reflection has a value that is not a finite number."});
}

// A used string input other than substance with an empty text is written
// as "", which the runtime takes and lexdup's reader does not.
TEST(WriteMatDeclarations, AnEmptyStringInputIsWrittenButNotReadBack) {
  // A minimal family with one input and no sampler, so the whole output is a single line inside
  // the braces. The fixture is not used, as it would build the shipped declarations.
  xmat_declarations_t d(unit_file("material_input_str : .i1 { name : label }\n"
                                  "zolk_effect_input : .n1 { input : .i1 }\n"
                                  "zolk_effect : .e { effect_family : zolk.x inputs[] : .n1 }\n"));
  ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
  xmat_t m;
  ASSERT_TRUE(decode_effect_name("zolk.x", m.effect));
  string_dyn_t text;
  // Calls write_mat directly, because the write helper expects the reader to accept each text
  // written with success.
  ASSERT_TRUE(write_mat(m, text));
  // The label was never set, yet it gets a line. An unset substance gets none, as the default
  // colour case above shows.
  EXPECT_STREQ(text.c_str(), "effect : \"zolk.x.rfx\" {\n\tlabel : \"\"\n}");
  // Takes what the reader reports while rejecting the text; only its verdict is checked.
  message_capture_t capture;
  EXPECT_FALSE(check_mat_text("test", "written.mat", text.c_str(), text.length()));
}

}  // namespace
}  // namespace zarun::test
