// wtx2zdx and mtl2rnd end to end: their command lines, the material system
// they start (and need no declarations for -V), the crate model and the two
// user materials of the material fixtures with their dependency files, the
// failures that keep or remove an earlier output, and the runtime materials
// read back by lexdup.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "program_install.h"

namespace zarun::test {
namespace {

const std::string fixtures = std::string(ZARUN_TEST_FIXTURES_DIR);
std::string expected_output(const std::string& name) { return read_file(fixtures + "/material_outputs/" + name); }

// Passes each line through error_line and joins them in order. An empty list gives an empty text,
// which is how a case states that nothing may be reported.
std::string errors_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += error_line(line);
  return text;
}

// Expected after the specific error when an input was read but its conversion failed. In the
// failure cases below it goes together with the removal of the earlier output; the cases that keep
// the output do not have it.
const std::string removed_warning =
    "*** WARNING *** : Expected rcfs_device_t::perform_conversion() to be true, but it is not.\r\n";
// Second line of the report when a file cannot be opened, after the line that names the file.
const std::string no_file = error_line("[fs] Reason: No such file or directory");

// An installation whose project "proj" holds the material fixtures (the
// crate model, wall and asphalt), with both converters and lexdup.
class material_converters_test : public ::testing::Test {
 protected:
  material_converters_test() {
    for (const char* program : {"wtx2zdx", "mtl2rnd", "lexdup"}) install.add_program(program);
    std::filesystem::create_directories(install.source(""));
    // Copies the content of the fixture folder, not the folder itself, into the project root. The
    // file models/models/crate/crate.wtx under the fixtures therefore becomes
    // /models/crate/crate.wtx, the name the command lines use. Tests may overwrite these copies
    // without touching the fixtures.
    std::filesystem::copy(fixtures + "/models", install.source(""), std::filesystem::copy_options::recursive);
  }
  bool in_cache(const std::string& path) const { return exists(install.cache(path)); }
  bool has_dep(const std::string& path) const { return exists(install.dep(path)); }

  program_install_t install;
};

struct program_t {
  const char* name;
  // Expected after "version:" in the answer to -V. The dependency files of finished conversions
  // start with the same number, so both expectations change when a converter's version does.
  const char* version;
  const char* input;     // a convertible input of the fixtures
  const char* capitals;  // its name with the extension in capitals
};
// GoogleTest uses this to print the parameter of a failed test; otherwise it would print the raw
// bytes of the struct, which are only pointers.
std::ostream& operator<<(std::ostream& os, const program_t& p) { return os << p.name; }

class material_converter_command_line_test : public material_converters_test,
                                             public ::testing::WithParamInterface<program_t> {};

// Runs a table of command lines that must end before any conversion. A root that cannot be used
// gives a specific line, if there is one, followed by the general one; a folder that does not
// exist gives only the general line. With -V the version is printed and the run succeeds even when
// an input and a root are given.
TEST_P(material_converter_command_line_test, answers_version_without_declarations_and_refuses_bad_roots) {
  const program_t& p = GetParam();
  const std::string failed = "failed to determine root directory";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    // Bare message texts; errors_of turns them into the full error output, which must match
    // exactly.
    std::vector<std::string> errors;
  } cases[] = {
      {"nothing", {}, 1, "", {std::string(p.name) + ": not enough parameters"}},
      {"version", {"-V"}, 0, std::string("version:") + p.version + "\r\n", {}},
      {"version with an input", {p.input, "-root", "proj", "-V"}, 0, std::string("version:") + p.version + "\r\n", {}},
      {"no root", {p.input}, 1, "", {"missing root parameter", failed}},
      {"root last", {p.input, "-root"}, 1, "", {"root parameter missing directory", failed}},
      {"root with two values",
       {p.input, "-root", "a", "b"},
       1,
       "",
       {"root parameter received more than one argument", failed}},
      {"missing root folder", {p.input, "-root", "nosuch"}, 1, "", {failed}},
  };
  // None of these starts the material system: they pass without its
  // declaration file.
  std::filesystem::remove(install.effect_declarations());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const program_run_t run = install.run(p.name, c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, errors_of(c.errors));
  }
  // Checked once after the loop: a single case that created the output tree would be enough to
  // fail here.
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

TEST_P(material_converter_command_line_test, without_declarations_a_conversion_ends_the_process) {
  const program_t& p = GetParam();
  std::filesystem::remove(install.effect_declarations());
  const program_run_t run = install.run(p.name, {p.input, "-root", "proj"});
  // run reports a process ended by a signal as the negative signal number, so this tells an abort
  // from an ordinary exit with a failure code.
  EXPECT_EQ(run.exit_code, -SIGABRT);
  // The position of the first message is the start of the search for the second one, which fixes
  // their order: first the file that did not open, then the material system that could not start.
  const size_t reported = run.err.find(error_line("Failed to open '/effect/def/effect_family.ukv!."));
  ASSERT_NE(reported, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Unable to initialize material system.", reported), std::string::npos) << run.err;
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

TEST_P(material_converter_command_line_test, an_extension_in_capitals_is_not_an_input) {
  const program_t& p = GetParam();
  const program_run_t run = install.run(p.name, {p.capitals, "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // Takes the part from the last dot on, such as ".wtx", out of the valid input name, because the
  // message has to show the extension in small letters.
  const std::string extension = std::string(p.input).substr(std::string(p.input).rfind('.'));
  EXPECT_EQ(run.err, error_line(std::string(p.capitals) + ": invalid filename (should end with '" + extension + "')"));
}

TEST_P(material_converter_command_line_test, an_input_name_of_256_bytes_fails_instead_of_being_cut) {
  const program_t& p = GetParam();
  const std::string extension = std::string(p.input).substr(std::string(p.input).rfind('.'));
  // One slash, the filler and the extension add up to 256 bytes: for ".wtx" that is 1 + 251 + 4,
  // for ".umat" 1 + 250 + 5. This is one byte more than the limit of 255 in the message.
  const std::string name = "/" + std::string(255 - extension.size(), 'n') + extension;
  ASSERT_EQ(name.size(), 256u);
  // Puts a readable file under the first 255 bytes of the name. A program that cut the name would
  // find this file and go on, instead of failing to open anything.
  write_file(install.source(name.substr(0, 255)), "x");
  const program_run_t run = install.run(p.name, {name, "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line(name + ": input name is longer than 255 bytes."));
  // Nothing under a cut name either.
  if (exists(install.root() + "/rsrc/proj/@cache")) {
    // The iterator throws on a folder that does not exist, hence the test before the loop. Folders
    // may be there; only regular files count as output.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(install.root() + "/rsrc/proj/@cache"))
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

// The last argument names each instance after its program, so a failed test shows which converter
// it ran. GoogleTest requires these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(programs, material_converter_command_line_test,
                         ::testing::Values(program_t{"wtx2zdx", "3.4", "/models/crate/crate.wtx",
                                                     "/models/crate/crate.WTX"},
                                           program_t{"mtl2rnd", "1.4", "/material/wall.umat", "/material/wall.UMAT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One model gives two outputs, each with its own dependency file. The descriptor depends on the
// model and on the texture object, the generated material on the model alone.
TEST_F(material_converters_test, the_crate_becomes_its_descriptor_and_generated_material) {
  const program_run_t run = install.run("wtx2zdx", {"/models/crate/crate.wtx", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(install.cache("/models/crate/crate.zdx")), expected_output("crate.zdx"));
  EXPECT_EQ(read_file(install.dep("/models/crate/crate.zdx")),
            "version:3.4\r\n/models/crate/crate.wtx\r\n/models/crate/wood.tobj\r\n");
  // The folder "c4" repeats the first two characters of the file name. The name is fixed here, so
  // a change in how the converter forms it shows up as a failure, even if the content stays the
  // same.
  const std::string generated = "/automat/c4/c4a81fa0afada79c.mat";
  EXPECT_EQ(read_file(install.cache(generated)).size(), 520u);
  EXPECT_EQ(read_file(install.dep(generated)), "version:3.4\r\n/models/crate/crate.wtx\r\n");
  // The road slot names the texture folder's material, which mtl2rnd makes.
  EXPECT_FALSE(in_cache("/material/road/asphalt.mat"));
}

// Converts two materials in one run, then passes the results to lexdup with its material check on.
// The second half shows that what mtl2rnd writes is accepted as material text by another program.
TEST_F(material_converters_test, user_materials_become_runtime_materials_with_their_texture_objects) {
  const program_run_t run =
      install.run("mtl2rnd", {"/material/wall.umat", "/material/road/asphalt.umat", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(install.cache("/material/wall.mat")), expected_output("wall.mat"));
  // An output and a recorded file that were both empty would compare as equal; the fixed size
  // rules that out.
  EXPECT_EQ(read_file(install.cache("/material/wall.mat")).size(), 642u);
  EXPECT_EQ(read_file(install.dep("/material/wall.mat")),
            "version:1.4\r\n/material/wall.umat\r\n/material/wall.tobj\r\n");
  EXPECT_EQ(read_file(install.cache("/material/road/asphalt.mat")), expected_output("asphalt.mat"));
  EXPECT_EQ(read_file(install.dep("/material/road/asphalt.mat")),
            "version:1.4\r\n/material/road/asphalt.umat\r\n/material/road/asphalt.tobj\r\n");

  // Read back as unit text by lexdup, in a second project: unchanged.
  std::filesystem::create_directories(install.root() + "/other/m");
  // The copies go into a project of their own, so lexdup writes to the cache of "other" and does
  // not overwrite the outputs under test in the cache of "proj".
  std::filesystem::copy(install.cache("/material/wall.mat"), install.root() + "/other/m/wall.mat");
  std::filesystem::copy(install.cache("/material/road/asphalt.mat"), install.root() + "/other/m/asphalt.mat");
  const program_run_t copy =
      install.run("lexdup", {"/m/wall.mat", "/m/asphalt.mat", "-root", "other", "-format", "mat"});
  EXPECT_EQ(copy.exit_code, 0);
  EXPECT_EQ(copy.err, "");
  EXPECT_EQ(read_file(install.root() + "/rsrc/other/@cache/m/wall.mat"), expected_output("wall.mat"));
  EXPECT_EQ(read_file(install.root() + "/rsrc/other/@cache/m/asphalt.mat"), expected_output("asphalt.mat"));
  // lexdup drops carriage returns, so its copy can equal the input only if the converter ends
  // lines with bare line feeds.
  EXPECT_EQ(expected_output("wall.mat").find('\r'), std::string::npos);
}

// A texture object that does not read leaves its sampler unresolved, but it
// is still a source of the material: repairing it must make the material
// stale, and converting again then resolves it.
TEST_F(material_converters_test, an_unreadable_texture_object_is_still_a_source) {
  const std::string object = install.source("/material/wall.tobj");
  const std::string good = read_file(object);
  // The second line carries a filter value the reader refuses, so the file opens but does not
  // parse.
  write_file(object, "map 2d a.tga\nfilter sideways");
  const program_run_t run = install.run("mtl2rnd", {"/material/wall.umat", "-root", "proj"});
  // The error is reported, but the conversion still counts as a success and writes a material, one
  // that differs from the recorded output.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("/material/wall.tobj: Failed to parse tobj file."), std::string::npos) << run.err;
  EXPECT_NE(read_file(install.cache("/material/wall.mat")), expected_output("wall.mat"));
  EXPECT_EQ(read_file(install.dep("/material/wall.mat")),
            "version:1.4\r\n/material/wall.umat\r\n/material/wall.tobj\r\n");

  // With the good text back, the same command must give the recorded output, so nothing of the
  // unresolved sampler may remain from the first run.
  write_file(object, good);
  EXPECT_EQ(install.run("mtl2rnd", {"/material/wall.umat", "-root", "proj"}).exit_code, 0);
  EXPECT_EQ(read_file(install.cache("/material/wall.mat")), expected_output("wall.mat"));
}

TEST_F(material_converters_test, only_the_last_extension_of_an_input_is_replaced) {
  // The copy has a new name but the same text. Its dependency file still lists wall.tobj, so the
  // texture object comes from the text and not from the name of the input.
  std::filesystem::copy(install.source("/material/wall.umat"), install.source("/material/a.b.umat"));
  const program_run_t run = install.run("mtl2rnd", {"/material/a.b.umat", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(in_cache("/material/a.b.mat"));
  EXPECT_EQ(read_file(install.dep("/material/a.b.mat")),
            "version:1.4\r\n/material/a.b.umat\r\n/material/wall.tobj\r\n");
}

// Failures of single inputs: the messages, and whether an earlier output and
// its dependency file survive (an input that does not read) or go (one that
// reads but cannot be converted).
struct input_failure_t {
  const char* what;
  const char* program;
  std::vector<std::pair<std::string, std::string>> files;  // written into the project first
  std::string input;
  std::string output;
  // The whole expected error output. "%I" stands for the installation's root, which is known only
  // once the fixture exists, after these values are built.
  std::string err;
  // Applies to the output and its dependency file alike: both stay or both go.
  bool earlier_output_stays;
};
std::ostream& operator<<(std::ostream& os, const input_failure_t& c) { return os << c.what; }

// A Look block stands inside Global, on the second line, where the parser does not accept it; the
// expected message names that line and token.
const std::string bad_model =
    "Header { FormatVersion: 1 Source: \"x\" Type: \"model\" Name: \"x\" }\nGlobal { Look { } }\n";
// Well-formed unit text whose unit is an xmat_auto_header. It can be read, but mtl2rnd refuses it
// as a user material, so it belongs to the failures that remove the earlier output.
const std::string auto_material =
    "UkvNunit\n{\nxmat_auto_header : .header {\n effect: \"zolk.dif\"\n ref_umat_ufs_path: "
    "\"/material/wall.umat\"\n}\n}\n";

class material_converter_input_failure_test : public material_converters_test,
                                              public ::testing::WithParamInterface<input_failure_t> {};

TEST_P(material_converter_input_failure_test, reports_and_keeps_or_removes_the_earlier_output) {
  const input_failure_t& c = GetParam();
  for (const auto& [path, text] : c.files) write_file(install.source(path), text);
  // Plants an output and a dependency file as if an earlier run had made them, so that the checks
  // at the end can tell kept from removed.
  write_file(install.cache(c.output), "earlier");
  write_file(install.dep(c.output), "version:0\r\n" + c.input + "\r\n");
  const program_run_t run = install.run(c.program, {c.input, "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  std::string err = c.err;
  // Each pass replaces one "%I" and searches again from the start, so the loop ends only if the
  // root itself does not contain that pair.
  for (size_t at; (at = err.find("%I")) != std::string::npos;) err.replace(at, 2, install.root());
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(in_cache(c.output), c.earlier_output_stays);
  EXPECT_EQ(has_dep(c.output), c.earlier_output_stays);
}

// The first two cases fail while reading, once because the geometry file is absent and once
// because the model text does not parse, and keep the earlier output. The last two are read and
// then refused: a model that declares two looks but holds one, and an automatic material given as
// a user material. Those lose the earlier output, and their errors end with the conversion
// warning.
INSTANTIATE_TEST_SUITE_P(
    inputs, material_converter_input_failure_test,
    ::testing::Values(
        input_failure_t{"model_without_geometry",
                        "wtx2zdx",
                        {{"/models/x/x.wtx", read_file(fixtures + "/models/models/crate/crate.wtx")}},
                        "/models/x/x.wtx",
                        "/models/x/x.zdx",
                        error_line("/models/x/x.wgm: failed to open") + no_file,
                        true},
        input_failure_t{"model_that_does_not_parse",
                        "wtx2zdx",
                        {{"/models/x/x.wtx", bad_model},
                         {"/models/x/x.wgm", read_file(fixtures + "/models/models/crate/crate.wgm")}},
                        "/models/x/x.wtx",
                        "/models/x/x.zdx",
                        error_line("<%I/proj | >/models/x/x.wtx:2: syntax error [ token 'Look' ]") +
                            error_line("cannot parse /models/x/x.wtx"),
                        true},
        input_failure_t{
            "model_the_descriptor_refuses",
            "wtx2zdx",
            {{"/models/x/x.wtx",
              "Header { FormatVersion: 1 Source: \"x\" Type: \"model\" Name: \"x\" }\n"
              "Global { LookCount: 2 VariantCount: 1 PartCount: 1 MaterialCount: 1 }\n"
              "Look { Name: \"l\" Material { Alias: \"r\" Effect: \"zolk.dif\" "
              "AttributeCount: 0 TextureCount: 1 Texture { Tag: \"texture_base\" "
              "Value: \"/material/road/asphalt\" } } }\n"
              "Variant { Name: \"v\" Part { Name: \"p\" AttributeCount: 0 } }\n"},
             {"/models/x/x.wgm", read_file(fixtures + "/models/models/crate/crate.wgm")}},
            "/models/x/x.wtx",
            "/models/x/x.zdx",
            error_line("<%I/proj | >/models/x/x.wtx: LookCount 2 exceeds the 1 looks present") + removed_warning,
            false},
        input_failure_t{"auto_material_given_as_user_material",
                        "mtl2rnd",
                        {{"/material/x.umat", auto_material}},
                        "/material/x.umat",
                        "/material/x.mat",
                        error_line("Failed to load umat: Linked file '<%I/proj | >/material/x.umat' is not an Umat..") +
                            removed_warning,
                        false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(material_converters_test, names_that_are_no_inputs_fail_alone) {
  // The valid input stands between two names with wrong extensions. The exit code counts the two
  // refused names, and the material between them must still be converted.
  const program_run_t run =
      install.run("mtl2rnd", {"/material/a.UMAT", "/material/wall.umat", "/material/a.mat", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, errors_of({"/material/a.UMAT: invalid filename (should end with '.umat')",
                                "/material/a.mat: invalid filename (should end with '.umat')"}));
  EXPECT_TRUE(in_cache("/material/wall.mat"));
}

}  // namespace
}  // namespace zarun::test
