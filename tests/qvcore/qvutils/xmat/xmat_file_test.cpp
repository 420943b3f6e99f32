// Material files in memory: loading with its refusals, the setters and the
// text they save to.
#include "qvcore/qvutils/xmat/xmat_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "material_test_support.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"
#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// The cast is not checked at run time, so i has to be within file.inputs. The reference is valid
// only as long as the file keeps that record.
const xmat_input_u& input_record(const xmat_file_t& file, size_t i) {
  return *static_cast<const xmat_input_u*>(file.inputs[i].get());
}
const xmat_sampler_u& sampler_record(const xmat_file_t& file, size_t i) {
  return *static_cast<const xmat_sampler_u*>(file.samplers[i].get());
}

// Uses an expectation because the fatal assertions of GoogleTest work only in functions returning
// void. If saving fails, the test is marked as failed and the text is still returned for
// comparison.
std::string saved(const xmat_file_t& file) {
  string_dyn_t text;
  EXPECT_TRUE(file.save_text(text));
  return text.c_str();
}

// The exact text expected for an auto file with two inputs and a sampler. Unit names are numbered
// in the order of writing, floats have six decimals, an empty palette list is written as its count
// 0, and empty strings in the header are written too.
const char* const wall_auto_text =
    "UkvNunit\n"
    "{\n"
    "xmat_auto_header : .header {\n"
    " effect: \"zolk.dif.spec.tg0\"\n"
    " ref_umat_ufs_path: \"\"\n"
    " ref_umat_ufs_path_secondary: \"\"\n"
    "}\n"
    "\n"
    "xmat_input_f3 : .record0 {\n"
    " value: (0.500000, 0.250000, 1.000000)\n"
    " palette_only: false\n"
    " palette_ufs_paths: 0\n"
    " name: diffuse\n"
    " is_locked: false\n"
    "}\n"
    "\n"
    "xmat_input_f : .record1 {\n"
    " value: 64.000000\n"
    " name: shininess\n"
    " is_locked: false\n"
    "}\n"
    "\n"
    "xmat_sampler : .record2 {\n"
    " name: texture_base\n"
    " is_locked: false\n"
    " value: \"/tex/wall.tobj\"\n"
    "}\n"
    "\n"
    "}\n";

class XmatFile : public ::testing::Test {
 protected:
  // A constructor cannot use the fatal assertions, so a failed build is recorded here and the test
  // body still runs.
  XmatFile() { EXPECT_TRUE(d.built()); }
  // The path ends in .umat even when the text has an auto header; the loaded kind follows the
  // header. The location is stored because the file object is gone when load returns, while
  // expected messages need it afterwards.
  auto_ptr_t<xmat_file_t> load(const std::string& text) {
    text_file_t file(text, "/t/file.umat");
    location = file.location();
    return load_xmat_file(*file);
  }
  // Members are set up in the order of declaration, so d is built before capture exists. Swapping
  // the two would let messages of the build reach the checks for an empty capture.
  xmat_declarations_t d{shipped_declarations()};
  message_capture_t capture;
  std::string location;
};

TEST_F(XmatFile, SavesRecordsSortedAfterTheHeaderAndLoadsThemBack) {
  xmat_file_t file;
  file.kind = xmat_file_kind_auto;
  (void)file.effect.assign_cstr("zolk.dif.spec.tg0");
  const xmat_input_handle_t shininess = xmat_input_by_name("shininess");
  const xmat_input_handle_t diffuse = xmat_input_by_name("diffuse");
  // shininess is set before diffuse, yet diffuse is written first, so the saved order does not
  // follow the calls. Their handles, 4 and 1, fit the order in the text.
  file.set_input_f(shininess, false, 64.0f);
  file.set_input_f3(diffuse, false, {0.5f, 0.25f, 1.0f}, false, array_dyn_t<string_dyn_t>());
  file.set_sampler(d.manager.sampler_by_name("texture_base"), "/tex/wall.tobj");
  const std::string text = saved(file);
  EXPECT_EQ(text, wall_auto_text);
  EXPECT_EQ(text.size(), 449u);

  auto_ptr_t<xmat_file_t> back = load(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, uint32_t{xmat_file_kind_auto});
  EXPECT_STREQ(back->effect.c_str(), "zolk.dif.spec.tg0");
  ASSERT_EQ(back->inputs.size(), 2u);
  EXPECT_EQ(input_record(*back, 0).input, diffuse.value);
  EXPECT_EQ(input_record(*back, 1).input, shininess.value);
  EXPECT_EQ(diffuse.value, 1u);
  EXPECT_EQ(shininess.value, 4u);
  ASSERT_EQ(back->samplers.size(), 1u);
  EXPECT_EQ(sampler_record(*back, 0).sampler, 0);
  // Saving the loaded file gives the same text again, which shows that the load kept everything
  // that was written.
  EXPECT_EQ(saved(*back), text);
  EXPECT_TRUE(capture.messages.empty());
}

// A second call for the same declaration leaves one record, with the new value and the new lock
// state. A sampler goes further: set_sampler takes no lock state here, and the lock set by hand is
// gone after the next call.
TEST_F(XmatFile, SettersKeepOneRecordPerDeclaration) {
  xmat_file_t file;
  file.kind = xmat_file_kind_user;
  const xmat_input_handle_t shininess = xmat_input_by_name("shininess");
  file.set_input_f(shininess, false, 10.0f);
  file.set_input_f(shininess, true, 20.0f);
  ASSERT_EQ(file.inputs.size(), 1u);
  EXPECT_EQ(static_cast<const xmat_input_f_u&>(input_record(file, 0)).value, 20.0f);
  EXPECT_TRUE(input_record(file, 0).is_locked);

  const uint8_t base = d.manager.sampler_by_name("texture_base");
  file.set_sampler(base, "/a.tobj");
  static_cast<xmat_sampler_u*>(file.samplers[0].get())->is_locked = true;
  file.set_sampler(base, "/b.tobj");
  ASSERT_EQ(file.samplers.size(), 1u);
  EXPECT_FALSE(sampler_record(file, 0).is_locked);
  EXPECT_STREQ(sampler_record(file, 0).value.c_str(), "/b.tobj");
}

// The kind is never set, and that is what counts as having no header. The caller's text must stay
// untouched on failure, which the word put in beforehand shows.
TEST_F(XmatFile, AFileWithoutHeaderSavesNothing) {
  xmat_file_t file;
  file.set_input_f(xmat_input_by_name("shininess"), false, 1.0f);
  string_dyn_t text("kept");
  EXPECT_FALSE(file.save_text(text));
  EXPECT_STREQ(text.c_str(), "kept");
}

// Loading does not sort. shininess stays ahead of substance, although its unit name .b and its
// handle would both put it second. The sampler between them goes to its own list, and a header at
// the end is accepted.
TEST_F(XmatFile, HeaderAfterRecordsLoadsRecordsInNameOrderOfAppearance) {
  auto_ptr_t<xmat_file_t> file = load(unit_file(
      "xmat_input_f : .b { name : shininess value : 2 }\n"
      "xmat_sampler : .c { name : texture_nmap value : \"/n.tobj\" is_locked : true }\n"
      "xmat_input_str : .a { name : substance value : mud }\n"
      "xmat_user_header : .h { effect : \"zolk.dif.spec.tg0\" swatch_mesh_override_ufs_path : \"/s.pmd\" }\n"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, uint32_t{xmat_file_kind_user});
  ASSERT_EQ(file->inputs.size(), 2u);
  EXPECT_STREQ(input_record(*file, 0).name.c_str(), "shininess");
  EXPECT_STREQ(input_record(*file, 1).name.c_str(), "substance");
  ASSERT_EQ(file->samplers.size(), 1u);
  EXPECT_TRUE(sampler_record(*file, 0).is_locked);
  EXPECT_STREQ(file->swatch_mesh_override_ufs_path.c_str(), "/s.pmd");
  EXPECT_TRUE(capture.messages.empty());
}

// Normalising drops the 16 and the calibrated part. The shipped declarations have an alias from
// zolk.dif.spec.tsnmap to the tsnmapcalc effect, and the result shows that it is not applied to an
// auto header.
TEST_F(XmatFile, AutoHeaderEffectIsOnlyNormalised) {
  auto_ptr_t<xmat_file_t> file =
      load(unit_file("xmat_auto_header : .h { effect : \"zolk.dif.spec.tsnmap16.calibrated\" }\n"));
  ASSERT_TRUE(file);
  EXPECT_STREQ(file->effect.c_str(), "zolk.dif.spec.tsnmap");
  EXPECT_TRUE(capture.messages.empty());
}

// An empty list means that the file is refused without a message of error level; other levels are
// not looked at. The last case fails on order: for zolk.dif.spec tg0 comes before tsnmap, so
// decoding stops at .tg0, and three messages follow from the innermost step outwards.
TEST_F(XmatFile, RefusedFiles) {
  const std::string user = "xmat_user_header : .h { effect : \"zolk.dif.spec\" }\n";
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> errors;  // %s: the file's location
  } cases[] = {
      {"two user headers", user + "xmat_user_header : .h2 { effect : \"zolk.dif.spec\" }\n",
       {"Multiple headers are present in %s."}},
      {"user and auto header", user + "xmat_auto_header : .h2 { effect : \"zolk.dif.spec\" }\n",
       {"Multiple headers are present in %s."}},
      {"records only", "xmat_input_f : .r { name : shininess value : 1 }\n", {"No headers are present in %s."}},
      {"class of another type", user + "xmat_input_f2 : .r { name : diffuse value : (1, 2) }\n", {}},
      {"undeclared input", user + "xmat_input_f : .r { name : glow value : 1 }\n", {}},
      {"undeclared sampler", user + "xmat_sampler : .r { name : texture_glow value : \"/g.tobj\" }\n", {}},
      {"unit of another class", user + "material_flavor : .f { name : \"x\" }\n", {}},
      {"effect that does not compose", "xmat_user_header : .h { effect : \"zolk.dif.spec.tsnmap.tg0\" }\n",
       {"Unable to decode all flavors from effect zolk.dif.spec.tsnmap.tg0. (Stopped here: .tg0)",
        "Unable to properly decode effect zolk.dif.spec.tsnmap.tg0.", "Invalid effect name zolk.dif.spec.tsnmap.tg0."}},
  };
  for (const auto& c : cases) {
    capture.messages.clear();
    // This has to run before the expected messages are put together, because load is what sets
    // location.
    EXPECT_FALSE(load(unit_file(c.body))) << c.what;
    std::vector<std::string> expected;
    for (const std::string& e : c.errors) {
      const size_t at = e.find("%s");
      // Replaces the two characters of %s with the location; a message without it is taken as it
      // stands.
      expected.push_back(at == std::string::npos ? e : e.substr(0, at) + location + e.substr(at + 2));
    }
    EXPECT_EQ(messages_of(capture, msg_level_error), expected) << c.what;
  }
}

// The effect has no value and the closing brace of the file is missing. The wording belongs to the
// loader, so only the presence of an error is checked.
TEST_F(XmatFile, ASyntaxErrorGivesTheLoadersMessages) {
  EXPECT_FALSE(load("UkvNunit\n{\nxmat_user_header : .h { effect : }\n"));
  EXPECT_FALSE(messages_of(capture, msg_level_error).empty());
}

}  // namespace
}  // namespace zarun::test
