/*
 * Checks how the texture objects named by a material's samplers are found and turned into sampler
 * settings. A lookup list built from a root name holds the devices to search, in order. Tests
 * write object files into a temporary installation, name them in samplers, and let
 * `resolve_material_textures` change the samplers in place and collect the objects it found as
 * further sources. Objects that are missing and objects that cannot be used are handled
 * differently, and the tests pin down both.
 */
#include "qvcore/conversion/material_textures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/texobj/texobj_record.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/xmat_test_support.h"

namespace zarun::test {
namespace {

// What a lookup list made for a root name searches: the trees in which a
// file present in every tree is found, in search order.
struct lookup_case_t {
  const char* root;
  std::vector<std::string> trees;
};
void PrintTo(const lookup_case_t& c, std::ostream* os) { *os << c.root; }

class texture_lookup_list_test : public ::testing::TestWithParam<lookup_case_t> {};

// The same path exists in five trees, and each copy holds the name of its tree, so reading it
// through device `i` tells which tree that device searches. "base_vehicle" and "base_share" give
// just "base", but "base2" is searched as a project after "base": starting with "base" is not
// enough to count as a base tree.
TEST_P(texture_lookup_list_test, searches_base_then_the_project_unless_the_root_is_a_base_tree) {
  const lookup_case_t& c = GetParam();
  install_tree_t tree;
  file_system_scope_t file_system;
  for (const char* name : {"base", "base_vehicle", "base_share", "proj", "base2"})
    write_file(tree.base(name, "/t/x.tobj"), name);
  texture_lookup_list_t lookup;
  lookup.build(c.root, tree.install().c_str());
  std::vector<std::string> found;
  for (uint32_t i = 0; i < lookup.size(); ++i) {
    auto_ptr_t<file_t> file = lookup.open_source(i, "/t/x.tobj");
    ASSERT_NE(file.get(), nullptr);
    EXPECT_EQ(file->device_type, fs_device_type_unified);
    // Zero-filled and longer than the longest name, "base_vehicle" with 12 characters, so the text
    // stays terminated after the read.
    char text[16] = {};
    ASSERT_TRUE(file->read(text, file->get_size()));
    found.push_back(text);
  }
  EXPECT_EQ(found, c.trees);
}

INSTANTIATE_TEST_SUITE_P(roots, texture_lookup_list_test,
                         ::testing::Values(lookup_case_t{"proj", {"base", "proj"}},
                                           lookup_case_t{"base", {"base"}},
                                           lookup_case_t{"base_vehicle", {"base"}},
                                           lookup_case_t{"base_share", {"base"}},
                                           lookup_case_t{"base2", {"base", "base2"}}),
                         [](const auto& info) { return std::string(info.param.root); });

// An empty list answers a search with null. The fifth append is refused, after which the size is
// still four and the devices already held still find the file.
TEST(texture_lookup_list_capacity_test, holds_four_devices_and_finds_nothing_when_empty) {
  file_system_scope_t file_system;
  install_tree_t tree;
  write_file(tree.source("/t/x.tobj"), "map 2d x.tga");
  texture_lookup_list_t lookup;
  EXPECT_EQ(lookup.open_first("/t/x.tobj").get(), nullptr);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(lookup.append(auto_ptr_t<rcfs_device_t>(new rcfs_device_t("proj", tree.install().c_str()))));
  EXPECT_FALSE(lookup.append(auto_ptr_t<rcfs_device_t>(new rcfs_device_t("proj", tree.install().c_str()))));
  EXPECT_EQ(lookup.size(), 4u);
  EXPECT_NE(lookup.open_first("/t/x.tobj").get(), nullptr);
}

// Two lookup devices ("base", then the project "proj") over a temporary
// installation, and the shipped declarations running.
class material_textures_test : public ::testing::Test {
 protected:
  // Built in the constructor's body, when the members below exist: the list needs the tree's path
  // and a running file system.
  material_textures_test() { lookup.build("proj", tree.install().c_str()); }

  void base_file(const std::string& path, const std::string& text) { write_file(tree.base("base", path), text); }
  void project_file(const std::string& path, const std::string& text) { write_file(tree.source(path), text); }

  // Gives the index of a declared sampler, which the tests use both for `set_sampler` and to look
  // into `material.samplers`.
  uint8_t sampler(const char* name) const { return declarations.manager.sampler_by_name(name); }

  // Resolves `material` with the further-sources list and returns the list.
  std::vector<std::string> resolve(xmat_t& material) {
    array_dyn_t<string_dyn_t> sources;
    // The last argument is the file being converted; it turns up in the texts of the warnings and
    // errors tested below.
    resolve_material_textures(&sources, material, lookup, "/models/m.wtx");
    std::vector<std::string> out;
    for (const string_dyn_t& s : sources) out.push_back(s.c_str());
    return out;
  }
  std::vector<captured_message_t> messages() const { return capture.messages; }

  file_system_scope_t file_system;
  xmat_declarations_t declarations{shipped_declarations()};
  // Comes after the declarations, so it holds only what is reported once they are loaded.
  message_capture_t capture;
  install_tree_t tree;
  texture_lookup_list_t lookup;
};

// Both trees have the object, and the base one is used because its device comes first; nothing is
// merged in from the project's copy. The image name is taken relative to the object's folder, so
// "from_base.tga" in "/t/a.tobj" becomes "/t/from_base.tga". The two words of `addr` go to u and
// v, those of `filter` to minification and magnification, and `trilinear` sets the mip filter.
TEST_F(material_textures_test, the_first_device_that_has_the_object_wins) {
  base_file("/t/a.tobj", "map 2d from_base.tga\naddr clamp mirror\ntrilinear\nfilter nearest linear");
  project_file("/t/a.tobj", "map 2d from_project.tga");
  xmat_t material;
  material.set_sampler(sampler("texture_base"), false, "/t/a.tobj");
  EXPECT_EQ(resolve(material), std::vector<std::string>{"/t/a.tobj"});
  const xmat_sampler_t& s = material.samplers[sampler("texture_base")];
  EXPECT_STREQ(s.map_path.c_str(), "/t/from_base.tga");
  EXPECT_EQ(s.u_address, uint32_t{texobj_addr_clamp});
  EXPECT_EQ(s.v_address, uint32_t{texobj_addr_mirror});
  EXPECT_EQ(s.min_filter, uint32_t{texobj_filter_nearest});
  EXPECT_EQ(s.mag_filter, uint32_t{texobj_filter_linear});
  EXPECT_EQ(s.mip_filter, uint32_t{texobj_filter_trilinear});
  EXPECT_TRUE(messages().empty());
}

// A sampler has one map path, so of the six faces only the first one listed, "px.tga", is kept.
TEST_F(material_textures_test, a_cube_map_gives_its_first_face) {
  project_file("/t/sky.tobj", "map cube px.tga nx.tga py.tga ny.tga pz.tga nz.tga");
  xmat_t material;
  material.set_sampler(sampler("texture_base"), false, "/t/sky.tobj");
  resolve(material);
  EXPECT_STREQ(material.samplers[sampler("texture_base")].map_path.c_str(), "/t/px.tga");
}

struct aniso_case_t {
  const char* statements;
  uint8_t aniso;
};
void PrintTo(const aniso_case_t& c, std::ostream* os) { *os << c.statements; }

class material_textures_aniso_test : public material_textures_test,
                                     public ::testing::WithParamInterface<aniso_case_t> {};

// Without a statement the sampler gets 255, and "aniso 8" gives 8. With "noanisotropic" the result
// is 0 whether it stands before or after the level, so the order of the statements must not
// decide.
TEST_P(material_textures_aniso_test, anisotropic_filtering_off_wins_over_its_level) {
  project_file("/t/a.tobj", std::string("map 2d a.tga\n") + GetParam().statements);
  xmat_t material;
  material.set_sampler(sampler("texture_base"), false, "/t/a.tobj");
  resolve(material);
  EXPECT_EQ(material.samplers[sampler("texture_base")].aniso, GetParam().aniso);
}

// The cases are named by index because the statements contain blanks and line breaks, which test
// names may not have.
INSTANTIATE_TEST_SUITE_P(statements, material_textures_aniso_test,
                         ::testing::Values(aniso_case_t{"", 255}, aniso_case_t{"aniso 8", 8},
                                           aniso_case_t{"aniso 8\nnoanisotropic", 0},
                                           aniso_case_t{"noanisotropic\naniso 8", 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Two samplers share one object, which is listed once but applied to both. The missing object is
// neither listed nor reported, and its sampler keeps an empty map path.
TEST_F(material_textures_test, an_object_used_twice_is_one_source_and_a_missing_one_none) {
  project_file("/t/a.tobj", "map 2d a.tga");
  xmat_t material;
  material.set_sampler(sampler("texture_base"), false, "/t/a.tobj");
  material.set_sampler(sampler("texture_mask"), false, "/t/missing.tobj");
  material.set_sampler(sampler("texture_over"), false, "/t/a.tobj");
  EXPECT_EQ(resolve(material), std::vector<std::string>{"/t/a.tobj"});
  EXPECT_STREQ(material.samplers[sampler("texture_over")].map_path.c_str(), "/t/a.tga");
  EXPECT_EQ(material.samplers[sampler("texture_mask")].map_path.length(), 0u);
  EXPECT_TRUE(messages().empty());
}

// The list is optional: a null pointer means only that no sources are collected.
TEST_F(material_textures_test, without_a_sources_list_the_samplers_are_still_resolved) {
  project_file("/t/a.tobj", "map 2d a.tga");
  xmat_t material;
  material.set_sampler(sampler("texture_base"), false, "/t/a.tobj");
  resolve_material_textures(nullptr, material, lookup, "/models/m.wtx");
  EXPECT_STREQ(material.samplers[sampler("texture_base")].map_path.c_str(), "/t/a.tga");
}

struct unusable_case_t {
  const char* text;
  captured_message_t message;
};
void PrintTo(const unusable_case_t& c, std::ostream* os) { *os << c.text; }

class material_textures_unusable_test : public material_textures_test,
                                        public ::testing::WithParamInterface<unusable_case_t> {};

// An unusable object must not change the sampler in part. The first text shows this: its "map 2d
// a.tga" line is fine, yet the bad filter line after it discards the whole object, and the old map
// path stays.
TEST_P(material_textures_unusable_test, an_unusable_object_is_reported_and_the_sampler_kept) {
  project_file("/t/bad.tobj", GetParam().text);
  xmat_t material;
  xmat_sampler_t& s = material.samplers[sampler("texture_base")];
  material.set_sampler(sampler("texture_base"), false, "/t/bad.tobj");
  // These values are set after `set_sampler`, so they are what the resolving step finds and has to
  // leave alone.
  s.map_path.assign_cstr("/t/before.tga");
  s.u_address = texobj_addr_mirror;
  s.aniso = 4;
  // Still a source: once it is repaired, the output must be made again.
  EXPECT_EQ(resolve(material), std::vector<std::string>{"/t/bad.tobj"});
  EXPECT_STREQ(s.map_path.c_str(), "/t/before.tga");
  EXPECT_EQ(s.u_address, uint32_t{texobj_addr_mirror});
  EXPECT_EQ(s.aniso, 4);
  const std::vector<captured_message_t> all = messages();
  ASSERT_FALSE(all.empty());
  // Only the last message is compared, which leaves room for others before it.
  EXPECT_EQ(all.back(), GetParam().message);
}

// A text that does not parse gives a warning. "trilinear" alone parses but names no image, and
// that is an error.
INSTANTIATE_TEST_SUITE_P(
    objects, material_textures_unusable_test,
    ::testing::Values(
        unusable_case_t{"map 2d a.tga\nfilter sideways",
                        {msg_level_warning,
                         "/t/bad.tobj: Failed to parse tobj file. (while converting /models/m.wtx wtx file)"}},
        unusable_case_t{"trilinear",
                        {msg_level_error, "/t/bad.tobj: tobj file does not link any texture or cubemap. (while "
                                          "converting /models/m.wtx wtx file)"}}),
    [](const auto& info) { return info.index == 0 ? std::string("unparsable") : std::string("without_image"); });

}  // namespace
}  // namespace zarun::test
