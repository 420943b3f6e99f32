/*
 * Checks how a model material gets its path, calling the naming functions directly on paragraphs
 * and strings built in memory. A predicate decides whether the base texture's own path may name
 * the material. Three builders then cover the possible names: the texture path with a suffix, a
 * hash of the material text, and a fallback made of header, look and slot. Each table row holds an
 * input with its exact result and runs as a separate test. No model text is parsed here, so the
 * one piece of model state in use is a file name set by hand.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model_materials.h"
#include "qvcore/messages/messages.h"
#include "support/message_capture.h"
#include "wtx_paragraph_support.h"

namespace zarun::test {
namespace {

using textures_t = std::vector<std::pair<std::string, std::string>>;

// One paragraph and the expected answer. The flags and the effect name matter as much as the
// textures, because the same texture list is accepted under one effect and refused under another.
struct texture_folder_case_t {
  const char* what;
  uint32_t flags;
  const char* effect;
  textures_t textures;
  bool texture_folder;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// its type. Without it a failing row is printed as raw bytes.
void PrintTo(const texture_folder_case_t& c, std::ostream* os) { *os << c.what; }

class uses_texture_material_path_test : public ::testing::TestWithParam<texture_folder_case_t> {};

TEST_P(uses_texture_material_path_test, only_a_base_texture_in_a_shared_folder_names_its_material) {
  const texture_folder_case_t& c = GetParam();
  paragraph_t paragraph(c.effect, c.textures, c.flags);
  EXPECT_EQ(uses_texture_material_path(paragraph.material), c.texture_folder) << c.what;
}

const std::string road = "/material/road/asphalt";
// "texture_base" has 12 characters, so 116 spaces bring the part after the colon to 128. The row
// that uses it expects a refusal even though the name begins like the accepted sampler.
const std::string long_sampler = "x:texture_base" + std::string(116, ' ');  // 128 bytes after ':'

// Bit 0 of the flags alone blocks the texture name: 1 is refused, while 6, which has bits 1 and 2
// set, is accepted. With one texture the effect name plays no part in these rows. With two, the
// effect needs "mult2", or "weight" together with "tsnmapcalc"; "weight" alone is refused, and so
// are three textures even with "mult2". The accepted pairs list the base texture once second and
// once first, so its position must not decide the answer.
INSTANTIATE_TEST_SUITE_P(
    paragraphs, uses_texture_material_path_test,
    ::testing::Values(
        texture_folder_case_t{"road", 0, "zolk.dif", {{"texture:texture_base", road}}, true},
        texture_folder_case_t{"flag bit 0", 1, "zolk.dif", {{"texture:texture_base", road}}, false},
        texture_folder_case_t{"other flag bits", 6, "zolk.dif", {{"texture:texture_base", road}}, true},
        texture_folder_case_t{"terrain", 0, "zolk.dif", {{"a:texture", "/material/terrain/grass"}}, true},
        texture_folder_case_t{"custom", 0, "zolk.dif", {{"a:texture", "/material/custom/x"}}, true},
        texture_folder_case_t{"other folder", 0, "zolk.dif", {{"a:texture", "/material/wall"}}, false},
        texture_folder_case_t{"folder not at the start", 0, "zolk.dif", {{"a:texture", "/x/material/road/a"}}, false},
        texture_folder_case_t{"tag without ':'", 0, "zolk.dif", {{"texture_base", road}}, false},
        texture_folder_case_t{"first ':' counts", 0, "zolk.dif", {{"a:b:texture_base", road}}, false},
        texture_folder_case_t{"other sampler", 0, "zolk.dif", {{"a:texture_nmap", road}}, false},
        texture_folder_case_t{"128 bytes after ':'", 0, "zolk.dif", {{long_sampler, road}}, false},
        texture_folder_case_t{"no texture", 0, "zolk.dif", {}, false},
        texture_folder_case_t{"two textures", 0, "zolk.dif.spec",
                              {{"a:texture_nmap", "/m/n"}, {"a:texture_base", road}}, false},
        texture_folder_case_t{"two with mult2", 0, "zolk.dif.spec.weight.mult2",
                              {{"a:texture_nmap", "/m/n"}, {"a:texture_base", road}}, true},
        texture_folder_case_t{"two with weight and tsnmapcalc", 0, "zolk.dif.spec.weight.tg0.tsnmapcalc",
                              {{"a:texture_base", road}, {"a:texture_nmap", "/m/n"}}, true},
        texture_folder_case_t{"two with weight alone", 0, "zolk.dif.spec.weight.tg0",
                              {{"a:texture_base", road}, {"a:texture_nmap", "/m/n"}}, false},
        texture_folder_case_t{"three with mult2", 0, "zolk.dif.spec.weight.mult2",
                              {{"a:texture_base", road}, {"a:x", "/m/n"}, {"a:y", "/m/o"}}, false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, and must differ within the
      // suite. "flag bit 0" becomes "flag_bit_0"; two rows whose texts differ only in punctuation
      // would collide.
      std::string name = info.param.what;
      for (char& c : name) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

struct texture_path_case_t {
  const char* texture;
  const char* material;  // null: refused with `warning`
  const char* warning;
};
void PrintTo(const texture_path_case_t& c, std::ostream* os) { *os << c.texture; }

class material_path_from_texture_test : public ::testing::TestWithParam<texture_path_case_t> {};

TEST_P(material_path_from_texture_test, the_texture_path_followed_by_mat) {
  const texture_path_case_t& c = GetParam();
  message_capture_t capture;
  wtx_t model;
  // The warnings begin with the model's file name, so it is set here although nothing else of the
  // model is filled in.
  model.file_name.assign_cstr("/models/crate/crate.wtx");
  paragraph_t paragraph("zolk.dif", {{"texture:texture_base", c.texture}});
  string_dyn_t path;
  const bool built = material_path_from_texture(path, model, paragraph.material);
  if (c.material != nullptr) {
    EXPECT_TRUE(built);
    EXPECT_STREQ(path.c_str(), c.material);
    // Success has to be silent as well as correct. The refused branch compares the whole message
    // list, so a second warning would fail it too.
    EXPECT_TRUE(capture.messages.empty());
  } else {
    EXPECT_FALSE(built);
    EXPECT_EQ(capture.messages, (std::vector<captured_message_t>{{msg_level_warning, c.warning}}));
  }
}

// The suffix is looked for in the file name only, which is why the dot in "ro.ad" is harmless.
// ".tga" is accepted and stays in the result, giving "asphalt.tga.mat". Other endings are refused,
// even a lone dot.
INSTANTIATE_TEST_SUITE_P(
    textures, material_path_from_texture_test,
    ::testing::Values(
        texture_path_case_t{"/material/road/asphalt", "/material/road/asphalt.mat", nullptr},
        texture_path_case_t{"/material/road/asphalt.tga", "/material/road/asphalt.tga.mat", nullptr},
        texture_path_case_t{"/material/ro.ad/asphalt", "/material/ro.ad/asphalt.mat", nullptr},
        texture_path_case_t{"/material/road/a.tg", nullptr,
                            "/models/crate/crate.wtx: The texture '/material/road/a.tg' contains unexpected suffix "
                            "'.tg' in filename!"},
        texture_path_case_t{"/material/road/a.", nullptr,
                            "/models/crate/crate.wtx: The texture '/material/road/a.' contains unexpected suffix '.' "
                            "in filename!"},
        texture_path_case_t{"material/road/a", nullptr,
                            "/models/crate/crate.wtx: The texture path 'material/road/a' is not absolute! Should "
                            "begin with an '/'."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct fallback_case_t {
  const char* header;
  const char* look;
  uint32_t slot;
  // True gives the bare file name; false puts the folder of `input` in front of it.
  bool descriptor_form;
  const char* input;
  std::string expected;
};
void PrintTo(const fallback_case_t& c, std::ostream* os) { *os << c.header << " " << c.look << c.slot; }

class fallback_material_path_test : public ::testing::TestWithParam<fallback_case_t> {};

TEST_P(fallback_material_path_test, header_look_and_slot_lowered) {
  const fallback_case_t& c = GetParam();
  string_dyn_t path;
  fallback_material_path(path, c.descriptor_form, c.input, c.header, c.look, c.slot);
  EXPECT_EQ(path.c_str(), c.expected);
}

// The folder is taken up to the last slash of either kind, and an input without one adds nothing.
// A header that already starts with '/' keeps its own root, so "/Abs" gives "/abs_l0.mat" and not
// a path below the model's folder. In the long rows 60 letters plus "_Look2.mat" make 70
// characters; the cut to 64 also removes the slot number and the ".mat" ending.
INSTANTIATE_TEST_SUITE_P(
    names, fallback_material_path_test,
    ::testing::Values(
        fallback_case_t{"Crate", "Default", 1, true, "/models/crate/crate.wtx", "crate_default1.mat"},
        fallback_case_t{"Crate", "Default", 1, false, "/models/crate/crate.wtx", "/models/crate/crate_default1.mat"},
        fallback_case_t{"Crate", "Default", 0, false, "\\models\\crate.wtx", "\\models\\crate_default0.mat"},
        fallback_case_t{"Crate", "Default", 0, false, "crate.wtx", "crate_default0.mat"},
        fallback_case_t{"/Abs", "L", 0, false, "/models/crate/crate.wtx", "/abs_l0.mat"},
        // 70 characters cut to 64; the folder is put in front of the cut name.
        fallback_case_t{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Look", 2, true, "/m/c.wtx",
                        std::string(60, 'a') + "_loo"},
        fallback_case_t{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Look", 2, false, "/m/c.wtx",
                        "/m/" + std::string(60, 'a') + "_loo"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(generated_material_path_test, names_the_material_after_the_hash_of_its_text) {
  string_dyn_t text(crate_wood_material.c_str());
  // The path depends on the exact bytes of the text, so the length is asserted first: an edited
  // fixture then fails here and not as an unexplained hash difference.
  ASSERT_EQ(text.length(), 520u);
  string_dyn_t path;
  generated_material_path(path, text);
  EXPECT_STREQ(path.c_str(), crate_wood_material_path);
}

}  // namespace
}  // namespace zarun::test
