/*
 * Runs whole looks and lists of auto material texts through the functions that name, convert and
 * write their materials. Most of the checks count writes in a memory output, while others go
 * through the cache output to see the files and dependency files on disk. Source and path lists
 * belong to the fixture and grow across calls within one test, which is what lets repeated
 * materials be recognised. Failures are provoked by bad content, by a numbered write that fails,
 * or by a blocked folder, and are then compared with the error messages captured by the base
 * fixture.
 */
#include "model_materials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "material_output.h"
#include "model_material_support.h"
#include "wtx_paragraph_support.h"

namespace zarun::test {
namespace {

// An auto material text linking `primary` and `secondary` (empty: none).
std::string amat(const std::string& effect, const std::string& primary = "", const std::string& secondary = "",
                 const std::string& records = "") {
  // The arguments are pasted in unescaped, so a quote inside a value has to arrive already escaped
  // in the way the unit text needs. `records` holds complete records that follow the header.
  return unit_file("xmat_auto_header : .header {\n effect: \"" + effect + "\"\n ref_umat_ufs_path: \"" + primary +
                   "\"\n ref_umat_ufs_path_secondary: \"" + secondary + "\"\n}\n" + records);
}

const std::string name0 = "/models/crate/crate.wtx (Material:0)";
// Errors about one auto material carry the input path and the zero-based position of the content
// in the list, so this is the prefix for the second content.
const std::string name1 = "/models/crate/crate.wtx (Material:1)";

class model_materials_test : public model_materials_fixture_t {
 protected:
  // Collects the regular files below the cache root, with the root cut from each path and a ";"
  // after each entry. Empty folders do not show up, and a cache that was never created gives "".
  std::string cache_folder_listing() const {
    std::vector<std::string> files;
    if (std::filesystem::exists(tree.cache("")))
      for (const auto& e : std::filesystem::recursive_directory_iterator(tree.cache("")))
        if (e.is_regular_file()) files.push_back(e.path().string().substr(tree.cache("").size()));
    // Directory iteration has no defined order, so the list is sorted to make the string
    // comparable.
    std::sort(files.begin(), files.end());
    std::string out;
    for (const std::string& f : files) out += f + ";";
    return out;
  }

  // resolve_auto_materials of `contents` into the memory output.
  bool resolve(const std::vector<std::string>& contents) {
    array_dyn_t<string_dyn_t> list;
    for (const std::string& c : contents) list.append(string_dyn_t(c.c_str()));
    // `sources` and `paths` are passed in as they stand and not cleared, so a second call in the
    // same test sees what the first one left.
    return resolve_auto_materials(sources, paths, memory, lookup, list, crate_input);
  }

  // Stores the written materials and counts them in `writes`. Setting `fail_write` to n makes the
  // n-th write fail, counted from 1.
  memory_material_output_t memory;
  array_dyn_t<string_dyn_t> sources;
  array_dyn_t<string_dyn_t> paths;
};

// The crate has a second slot that takes its name from a texture in the shared folder, as the next
// test shows. Nothing is written for that one, so the cache must hold a single file. Its subfolder
// "c4" repeats the first two characters of the file name. The dependency file lists the model as
// the input, while the texture object goes to `sources`.
TEST_F(model_materials_test, the_crate_writes_its_one_generated_material) {
  parsed_model_t crate(model_fixture("/models/crate/crate.wtx"));
  ASSERT_NE(crate.model, nullptr);
  rcfs_device_t device("proj", tree.install().c_str());
  cache_material_output_t output(device);
  ASSERT_TRUE(write_look_materials(sources, *crate.model, output, crate_input, lookup));
  EXPECT_EQ(cache_folder_listing(), std::string("/automat/c4/c4a81fa0afada79c.mat;"));
  EXPECT_EQ(read_file(tree.cache(crate_wood_material_path)), crate_wood_material);
  EXPECT_EQ(read_file(tree.dep(crate_wood_material_path)), "version:3.4\r\n/models/crate/crate.wtx\r\n");
  EXPECT_EQ(strings(sources), std::vector<std::string>{"/models/crate/wood.tobj"});
  EXPECT_TRUE(errors().empty());
}

TEST_F(model_materials_test, slot_names_are_texture_folder_generated_or_fallback) {
  parsed_model_t crate(model_fixture("/models/crate/crate.wtx"));
  ASSERT_NE(crate.model, nullptr);
  string_dyn_t path;
  ASSERT_TRUE(build_material_name(path, *crate.model, crate.material(0, 0), true, crate_input, "crate", "default", 0,
                                  lookup));
  EXPECT_STREQ(path.c_str(), crate_wood_material_path);
  ASSERT_TRUE(build_material_name(path, *crate.model, crate.material(0, 1), true, crate_input, "crate", "default", 1,
                                  lookup));
  EXPECT_STREQ(path.c_str(), "/material/road/asphalt.mat");

  // The unknown attribute makes the conversion fail, so there is no text to hash. Naming still
  // succeeds and falls back to header, look and slot, with the model's folder in front only when
  // the flag is false.
  parsed_model_t bad(one_look_model({material_paragraph("zolk.dif.spec.tg0", {attribute("FLOAT", "bogus", "1.0")},
                                                        {{"texture:texture_base", "/models/crate/wood"}})}));
  ASSERT_TRUE(build_material_name(path, *bad.model, bad.material(0, 0), true, crate_input, "Crate", "Default", 1,
                                  lookup));
  EXPECT_STREQ(path.c_str(), "crate_default1.mat");
  ASSERT_TRUE(build_material_name(path, *bad.model, bad.material(0, 0), false, crate_input, "Crate", "Default", 1,
                                  lookup));
  EXPECT_STREQ(path.c_str(), "/models/crate/crate_default1.mat");
}

TEST_F(model_materials_test, equal_paragraphs_of_two_slots_write_one_material) {
  const std::string wood = material_paragraph("zolk.dif.spec.tg0", {attribute("FLOAT", "shininess", "32.0")},
                                              {{"texture:texture_base", "/models/crate/wood"}});
  parsed_model_t model(one_look_model({wood, wood}));
  ASSERT_TRUE(write_look_materials(sources, *model.model, memory, crate_input, lookup));
  EXPECT_EQ(memory.writes, 1u);
  EXPECT_EQ(strings(sources), std::vector<std::string>{"/models/crate/wood.tobj"});
}

// Seven slots hold three different paragraphs, and no two neighbours are equal. Comparing a slot
// with just the one before it would write seven times; three writes show that all earlier slots
// are taken into account.
TEST_F(model_materials_test, interleaved_equal_paragraphs_write_each_material_once) {
  const std::string wood = material_paragraph("zolk.dif.spec.tg0", {attribute("FLOAT", "shininess", "32.0")},
                                              {{"texture:texture_base", "/models/crate/wood"}});
  const std::string plain = material_paragraph("zolk.dif", {attribute("FLOAT", "shininess", "8.0")}, {});
  const std::string shiny = material_paragraph("zolk.dif", {attribute("FLOAT", "shininess", "64.0")}, {});
  parsed_model_t model(one_look_model({wood, plain, wood, shiny, plain, wood, shiny}));
  ASSERT_TRUE(write_look_materials(sources, *model.model, memory, crate_input, lookup));
  EXPECT_EQ(memory.writes, 3u);
}

TEST_F(model_materials_test, a_failed_material_write_fails_the_model_and_leaves_no_dependency_file) {
  // The differing shininess values give the two materials different texts and so different paths;
  // equal ones would be written once and the second write would never happen.
  parsed_model_t model(one_look_model(
      {material_paragraph("zolk.dif.spec.tg0", {attribute("FLOAT", "shininess", "1.0")}, {}),
       material_paragraph("zolk.dif.spec.tg0", {attribute("FLOAT", "shininess", "2.0")}, {})}));
  string_dyn_t second;
  auto_ptr_t<mem_file_t> text;
  // The path comes from a hash and cannot be spelled out here, so the naming function is asked for
  // it before anything is written.
  ASSERT_TRUE(build_material_name(second, *model.model, model.material(0, 1), false, crate_input, "c", "d", 1, lookup));

  memory.fail_write = 2;
  EXPECT_FALSE(write_look_materials(sources, *model.model, memory, crate_input, lookup));
  EXPECT_EQ(errors(), std::vector<std::string>{"/models/crate/crate.wtx: error saving output material file " +
                                               std::string(second.c_str())});
  // The first material stays in the output: a later failure fails the model but does not undo
  // earlier writes.
  EXPECT_EQ(memory.materials.size(), 1u);
  EXPECT_EQ(memory.find(second.c_str()), nullptr);

  // The same through the cache, with the second material's folder blocked.
  capture.messages.clear();
  rcfs_device_t device("proj", tree.install().c_str());
  cache_material_output_t output(device);
  const std::string folder = std::string(second.c_str()).substr(0, 12);  // "/automat/xx/"
  // The first 11 characters, "/automat/xx", are created as a regular file. The folder of that name
  // can then not be made, and the write of the second material fails on disk.
  write_file(tree.cache(folder.substr(0, 11)), "in the way");
  EXPECT_FALSE(write_look_materials(sources, *model.model, output, crate_input, lookup));
  EXPECT_EQ(errors().back(),
            "/models/crate/crate.wtx: error saving output material file " + std::string(second.c_str()));
  EXPECT_FALSE(exists(tree.dep(second.c_str())));
}

TEST_F(model_materials_test, a_paragraph_that_does_not_convert_writes_nothing) {
  parsed_model_t model(one_look_model(
      {material_paragraph("zolk.dif.spec.tg0", {attribute("FLOAT", "bogus", "1.0")}, {})}));
  rcfs_device_t device("proj", tree.install().c_str());
  cache_material_output_t output(device);
  EXPECT_FALSE(write_look_materials(sources, *model.model, output, crate_input, lookup));
  // The conversion error comes first and the save error second. The latter names the fallback path
  // with slot 0, because a paragraph that does not convert has no text to hash.
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "[material] unable to convert attribute bogus to new input id.",
                          "/models/crate/crate.wtx: error saving output material file /models/crate/crate_default0.mat"}));
  EXPECT_EQ(cache_folder_listing(), "");
  EXPECT_FALSE(exists(tree.dep("/models/crate/crate_default0.mat")));
}

// `paths` keeps one entry for each content, duplicates included, so that a slot can be matched to
// its material by index. Writes and `sources` are free of duplicates. The user material brings in
// its own texture object, which is why "/material/wall.tobj" is listed though the content never
// mentions it.
TEST_F(model_materials_test, two_slots_of_one_auto_material_write_it_once) {
  const std::string wall = amat("zolk.dif.spec.tg0", "/material/wall.umat");
  ASSERT_TRUE(resolve({wall, wall}));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_STREQ(paths[0].c_str(), paths[1].c_str());
  EXPECT_EQ(memory.writes, 1u);
  ASSERT_NE(memory.find(paths[0].c_str()), nullptr);
  EXPECT_STREQ(memory.find(paths[0].c_str())->record.sources[0].c_str(), crate_input);
  EXPECT_EQ(strings(sources), (std::vector<std::string>{"/material/wall.umat", "/material/wall.tobj"}));
  EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
}

// A path that the list held before the call counts as written: a second
// call with the same list writes only what is new.
TEST_F(model_materials_test, auto_materials_already_listed_are_not_written_again) {
  const std::string wall = amat("zolk.dif.spec.tg0", "/material/wall.umat");
  const std::string plain = amat("zolk.dif");
  ASSERT_TRUE(resolve({wall}));
  ASSERT_TRUE(resolve({plain, wall, plain}));
  // The list now reads wall, plain, wall, plain. The second wall is known from the first call and
  // the second plain from within the same call, which leaves two writes.
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_STREQ(paths[0].c_str(), paths[2].c_str());
  EXPECT_STREQ(paths[1].c_str(), paths[3].c_str());
  EXPECT_STRNE(paths[0].c_str(), paths[1].c_str());
  EXPECT_EQ(memory.writes, 2u);
}

TEST_F(model_materials_test, sources_are_the_user_materials_then_the_texture_objects_each_once) {
  write_file(tree.source("/t/n.tobj"), "map 2d n.tga");
  const std::string nmap = "xmat_sampler : .s { name : texture_nmap value : \"/t/n.tobj\" }\n";
  // The order holds within one content: its user materials, then its texture objects, before the
  // next content adds anything. The third content names only files that are already listed, so it
  // adds a path but no source.
  ASSERT_TRUE(resolve({amat("zolk.dif.spec.tg0", "/material/wall.umat", "", nmap),
                       amat("zolk.dif.spec.weight.weight.dif.spec.weight", "/m/a.umat", "/m/b.umat"),
                       amat("zolk.dif.spec.tg0", "/material/wall.umat")}))
      << ::testing::PrintToString(errors());
  EXPECT_EQ(strings(sources), (std::vector<std::string>{"/material/wall.umat", "/material/wall.tobj", "/t/n.tobj",
                                                        "/m/a.umat", "/m/b.umat"}));
  EXPECT_EQ(paths.size(), 3u);
}

// One AutoMat content that fails, the files it finds, and the error.
struct auto_failure_case_t {
  const char* what;
  std::string content;
  std::vector<std::pair<std::string, std::string>> base_files;
  std::vector<std::pair<std::string, std::string>> project_files;
  std::string error;  // the whole message, or its beginning when it ends with "..."
};
void PrintTo(const auto_failure_case_t& c, std::ostream* os) { *os << c.what; }

// The fixture already derives from ::testing::Test. WithParamInterface adds just the parameter,
// where TestWithParam would bring in a second Test base.
class resolve_auto_materials_failure_test : public model_materials_test,
                                            public ::testing::WithParamInterface<auto_failure_case_t> {};

TEST_P(resolve_auto_materials_failure_test, fails_the_model_with_its_error_and_writes_nothing) {
  const auto_failure_case_t& c = GetParam();
  // Files can be placed under both lookup devices, since one row needs the same path to exist in
  // "base" and in the project.
  for (const auto& [path, text] : c.base_files) write_file(tree.base("base", path), text);
  for (const auto& [path, text] : c.project_files) write_file(tree.source(path), text);
  // A good content goes first, so the failing one has index 1 and its errors carry that number. It
  // also shows that materials finished before the failure remain written.
  EXPECT_FALSE(resolve({amat("zolk.dif.spec.tg0", "/material/wall.umat"), c.content}));
  ASSERT_FALSE(errors().empty());
  const std::string last = errors().back();
  // The three dots are cut off and the rest is compared as a prefix, because what follows is the
  // detail of a lower layer. Only the last error is checked; messages reported before it are left
  // open.
  if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "...") == 0) {
    EXPECT_EQ(last.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3)) << last;
  } else {
    EXPECT_EQ(last, c.error);
  }
  EXPECT_EQ(memory.writes, 1u);  // the first content only
}

// This is the same text that the project tree already holds at that path, so the collision row
// shows that identical contents do not excuse a path found in two places.
const std::string asphalt_umat = model_fixture("/material/road/asphalt.umat");

// The rows follow a content through its stages: reading the text, finding the user materials,
// loading them, combining them with the effect, and producing the final text. In the last row the
// texture path contains a quote once it is read; the content is accepted as input, but the
// material text cannot be generated from it.
INSTANTIATE_TEST_SUITE_P(
    contents, resolve_auto_materials_failure_test,
    ::testing::Values(
        auto_failure_case_t{"unreadable", "not a unit file", {}, {}, name1 + ": cannot read amat."},
        auto_failure_case_t{"missing", amat("zolk.dif.spec.tg0", "/nowhere.umat"), {}, {},
                            name1 + ": Failed to open umat '/nowhere.umat' (possibly not found)."},
        auto_failure_case_t{"missing_secondary",
                            amat("zolk.dif.spec.weight.weight.dif.spec.weight", "/m/a.umat", "/m/gone.umat"), {}, {},
                            name1 + ": Failed to open umat '/m/gone.umat' (possibly not found)."},
        auto_failure_case_t{"colliding", amat("zolk.dif", "/material/road/asphalt.umat"),
                            {{"/material/road/asphalt.umat", asphalt_umat}}, {},
                            name1 + ": umat '/material/road/asphalt.umat' has colliding ufs path."},
        auto_failure_case_t{"not_a_user_material", amat("zolk.dif.spec.tg0", "/t/auto.umat"), {},
                            {{"/t/auto.umat", amat("zolk.dif.spec.tg0")}}, name1 + ": Failed to load umat: ..."},
        auto_failure_case_t{"not_a_transition",
                            amat("zolk.dif.spec.weight.weight.dif.spec.weight", "/material/wall.umat",
                                 "/material/road/asphalt.umat"),
                            {}, {}, name1 + ": Failed to load transition umats: ..."},
        auto_failure_case_t{"other_effect", amat("zolk.dif", "/material/wall.umat"), {}, {},
                            "[wtx2zdx] error resolving material from amat: ..."},
        auto_failure_case_t{"unwritable_text",
                            amat("zolk.dif.spec.tg0", "/material/wall.umat", "",
                                 "xmat_sampler : .s { name : texture_base value : \"/t/a\\\"b.tobj\" }\n"),
                            {}, {}, name1 + ": error when generating material content."}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(model_materials_test, a_failed_auto_material_write_fails_the_model) {
  // The reflection record gives the second content a path of its own. Without it the two would be
  // equal, a single write would happen and this failure would not be reached.
  memory.fail_write = 2;
  EXPECT_FALSE(resolve({amat("zolk.dif.spec.tg0", "/material/wall.umat"),
                        amat("zolk.dif.spec.tg0", "/material/wall.umat", "",
                             "xmat_input_f : .r { name : reflection value : 0.5 }\n")}));
  // The path is in the list even though its write failed, so the return value, and not the size of
  // `paths`, tells whether the materials exist.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(errors(), std::vector<std::string>{name1 + ": error saving output material file " + paths[1].c_str()});
  EXPECT_EQ(memory.materials.size(), 1u);
}

}  // namespace
}  // namespace zarun::test
