// Start-up and shut-down of the material system in a program, from the
// effect declarations of a temporary installation (xmat_probe starts it
// until the converters do).

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_install.h"

namespace zarun::test {
namespace {

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a caller that compares two results must also rule out the empty one.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncation drops the earlier content, which lets one installation serve a whole table of broken
// declarations.
void write_whole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The shipped declarations with `units` added at the end of the unit list.
std::string shipped_plus(const std::string& units) {
  std::string text = read_whole(std::string(ZARUN_DATA_DIR) + "/base/effect/def/effect_family.ukv");
  // The last brace closes the unit list, so text put in front of it becomes further units of the
  // same list. If no brace is found, substr(last) throws, and the test fails instead of going on
  // with a damaged file.
  const size_t last = text.rfind('}');
  return text.substr(0, last) + units + text.substr(last);
}

std::string unit_file(const std::string& body) { return "UkvNunit\n{\n" + body + "}\n"; }

// One line is written per entry, so the length of the vector is the number of shapes declared.
// Nine entries of "0.5" make a config one short of the expected ten.
std::string heightmap_unit(const std::vector<std::string>& shapes) {
  std::string out = "zolk_heightmap_transition_config : hm {\n";
  for (const std::string& s : shapes) out += "  transition_shapes[] : " + s + "\n";
  return out + "}\n";
}

// Declares the flavours .f0 to .f16 and requires all of them in one input of the family zolk.many.
// That is one more than the 16 named in the expected error.
std::string seventeen_required_flavours() {
  std::string out;
  for (int i = 0; i < 17; ++i)
    out += "material_flavor : .f" + std::to_string(i) + " { name : v" + std::to_string(i) + " }\n";
  out += "material_input_f : .in { name : i }\nzolk_effect_input : .ei { input : .in\n";
  for (int i = 0; i < 17; ++i) out += "  flavor_requirements[] : .f" + std::to_string(i) + "\n";
  return out + "}\nzolk_effect : .e { effect_family : zolk.many\n  inputs[] : .ei }\n";
}

// Whether `lines` appear in `text` in this order.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing or out of order: " << line << "\nin:\n" << text;
    // The next search starts behind this match, so a line listed twice has to occur twice. The
    // "-twice" test relies on this: its second "families 8" cannot be satisfied by the first one.
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// The test framework builds a new fixture object for each test, and with it a new installation. A
// test may therefore delete or overwrite the declarations without disturbing the others.
class XmatStartup : public ::testing::Test {
 protected:
  XmatStartup() { install.add_helper("xmat_probe"); }
  program_run_t probe(const std::vector<std::string>& arguments = {}) { return install.run("xmat_probe", arguments); }
  program_install_t install;
};

TEST_F(XmatStartup, TheShippedDeclarationsStartAndStop) {
  const program_run_t run = probe();
  EXPECT_EQ(run.exit_code, 0);
  // The whole line is compared, so a change to the shipped declarations that alters one of these
  // counts has to be made here too.
  EXPECT_EQ(run.out, "[probe] families 8, flavours 7, inputs 38, samplers 7, vertex attributes 6, uniforms 2\r\n");
  EXPECT_EQ(run.err, "");
}

// State left over from the first run would show up here, either as a missing "nothing left" or as
// a second start that does not report its families between the two shut-downs.
TEST_F(XmatStartup, ASecondStartUpAfterShutDownWorks) {
  const program_run_t run = probe({"-twice"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(in_order(run.out, {"families 8", "[probe] after shut-down 1: nothing left\r\n", "families 8",
                                 "[probe] after shut-down 2: nothing left\r\n"}));
  EXPECT_EQ(run.err, "");
}

// Each case puts its own text in place of the declarations, starts the probe and expects an abort
// with the listed errors. The cases share one installation, so each must set up the file itself
// and not count on what the case before left.
TEST_F(XmatStartup, BrokenDeclarationsEndTheProgram) {
  const std::string could_not_load =
      "Could not load effect/def/effect_family.ukv which is essential for managing materials.\r\n";
  const std::string failed_hook =
      error_line("[unit] The unit 'hm' of type 'zolk_heightmap_transition_config' failed in its post-load hook.");
  // Each text is meant to break one rule. The shape of 1.0001, for example, sits in a list of ten,
  // so the count is accepted and the range is what fails.
  const struct {
    const char* what;
    // Just null or not null matters here; the characters of a non-null value are not used.
    const char* file;  // null: no declaration file
    std::string text;
    // Pieces expected in this order in the error output, which may hold more text between and
    // after them.
    std::vector<std::string> err;
  } cases[] = {
      {"missing", nullptr, "",
       {error_line("Failed to open '/effect/def/effect_family.ukv!."), "Unable to initialize material system.\r\n"}},
      {"9 heightmap shapes", "", unit_file(heightmap_unit(std::vector<std::string>(9, "0.5"))),
       {error_line("[xmat_units] Heightmap config contains incorrect number of shape parameters - expected 10, got "
                   "9 (hm)."),
        failed_hook, could_not_load}},
      {"a shape of 1.0001", "",
       unit_file(heightmap_unit({"0", "0.1", "0.2", "0.3", "0.4", "1.0001", "0.6", "0.7", "0.8", "1"})),
       {error_line("[xmat_units] Heightmap config uses coefficient outside allowed range of <0.0, 1.0> (hm)."),
        failed_hook, could_not_load}},
      {"a valid name whose family is followed by more than a flavour", "",
       shipped_plus("zolk_effect_names : .more { effect_names[] : zolk.dif.specular }\n"),
       {error_line("Unable to decode zolk.dif.specular effect name into effect family and flavors."),
        "Unable to properly handle all effect recognized by the game"}},
      {"a valid name with an undeclared flavour", "",
       shipped_plus("zolk_effect_names : .more { effect_names[] : zolk.dif.spec.x }\n"),
       {error_line("Failed to recognize flavor at '.x' when parsing effect name 'zolk.dif.spec.x'."),
        error_line("Unable to decode zolk.dif.spec.x effect name into effect family and flavors."),
        "Unable to properly handle all effect recognized by the game"}},
      {"an entry with 17 required flavours", "", unit_file(seventeen_required_flavours()),
       {error_line("Effect family zolk.many has an entry with 17 required or blacklisted flavours; at most 16 are "
                   "supported."),
        could_not_load}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file == nullptr) {
      std::filesystem::remove(install.effect_declarations());
    } else {
      write_whole(install.effect_declarations(), c.text);
    }
    const program_run_t run = probe();
    // A run ended by a signal is reported as the negated signal number, so this tells an abort
    // from an ordinary error exit.
    EXPECT_EQ(run.exit_code, -SIGABRT);
    // The line with the counts must not appear, since start-up did not get that far.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(in_order(run.err, c.err));
    // The fatal line carries the reporting source's position.
    EXPECT_NE(run.err.find("*** ERROR *** : qvcore/qvutils/xmat/xmat_system("), std::string::npos) << run.err;
  }
}

TEST_F(XmatStartup, TheVersionAnswerNeedsNoDeclarations) {
  // With the file gone an ordinary start aborts, as the "missing" case above shows. A clean exit
  // here means the version is answered without loading the declarations.
  std::filesystem::remove(install.effect_declarations());
  const program_run_t run = probe({"-V"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "version:xmat-probe-1\r\n");
  EXPECT_EQ(run.err, "");
}

// This misuse is reported but is not fatal: the exit code stays 0 and the probe still prints its
// line afterwards.
TEST_F(XmatStartup, ShutDownWithoutStartUpReportsAndGoesOn) {
  const program_run_t run = probe({"-stop-only"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, error_line("Trying to uninitialize not properly inititalized material system."));
  EXPECT_EQ(run.out, "[probe] went on after the shut-down\r\n");
}

TEST(XmatInstall, TheInstallationHoldsTheShippedDeclarations) {
  temp_folder_t prefix;
  // Going through env finds cmake by way of PATH. The parent of ZARUN_BIN_DIR is passed as the
  // build tree, and the files land in a temporary prefix.
  const program_run_t run = run_program(
      "/usr/bin/env", {"cmake", "--install", std::string(ZARUN_BIN_DIR) + "/..", "--prefix", prefix.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string installed = read_whole(prefix / "base/effect/def/effect_family.ukv");
  // A missing file reads as empty, so without this line two missing files would compare equal
  // below.
  EXPECT_FALSE(installed.empty());
  EXPECT_EQ(installed, read_whole(std::string(ZARUN_DATA_DIR) + "/base/effect/def/effect_family.ukv"));
}

}  // namespace
}  // namespace zarun::test
