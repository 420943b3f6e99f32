// The command line that every converter program shares: -V, -root and the
// root folder, run on the installed copy programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_install.h"

namespace zarun::test {
namespace {

// One run of a program with everything it must produce; out and errors are compared exactly, so an
// empty value demands a silent stream.
struct command_line_case_t {
  const char* what;
  std::vector<std::string> arguments;
  int exit_code;
  std::string out;
  std::vector<std::string> errors;  // "%p" stands for the program name
};

// Builds the whole expected error stream, one error_line per message in order. Each message is
// taken by copy, so the case table stays unchanged, and its first "%p" is replaced: for lexdup,
// "%p: not enough parameters" becomes "lexdup: not enough parameters".
std::string expected_errors(const std::vector<std::string>& errors, const std::string& program) {
  std::string text;
  for (std::string e : errors) {
    const size_t at = e.find("%p");
    if (at != std::string::npos) e.replace(at, 2, program);
    text += error_line(e);
  }
  return text;
}

// Gives each test, for each program, an installation of its own that holds that program and the
// source /u/a.txt.
class converter_command_line_test : public ::testing::TestWithParam<const char*> {
 protected:
  converter_command_line_test() {
    install.add_program(GetParam());
    std::filesystem::create_directories(install.source("/u"));
    write_file(install.source("/u/a.txt"), "text\r\n");
  }
  program_install_t install;
};

TEST_P(converter_command_line_test, answers_version_and_refuses_bad_roots) {
  const std::string program = GetParam();
  const std::string failed = "failed to determine root directory";
  // A folder that exists, but outside the installation's own name space.
  const std::string outside = "../" + std::filesystem::path(install.root()).filename().string() + "/proj";
  // The root "proj/u/a.txt" relies on the file the fixture wrote. The climbing root leaves the
  // installation and comes back to the existing proj folder, so it has to fail for its form and
  // not because the folder is missing.
  const std::vector<command_line_case_t> cases = {
      {"nothing", {}, 1, "", {"%p: not enough parameters"}},
      {"version", {"-V"}, 0, "version:1\r\n", {}},
      {"version with inputs converts nothing", {"/u/a.txt", "-root", "proj", "-V"}, 0, "version:1\r\n", {}},
      {"no root", {"/u/a.txt"}, 1, "", {"missing root parameter", failed}},
      {"root without value", {"/u/a.txt", "-root"}, 1, "", {"root parameter missing directory", failed}},
      {"root with two values",
       {"/u/a.txt", "-root", "proj", "other"},
       1,
       "",
       {"root parameter received more than one argument", failed}},
      {"missing root folder", {"/u/a.txt", "-root", "nosuch"}, 1, "", {failed}},
      {"root is a file", {"/u/a.txt", "-root", "proj/u/a.txt"}, 1, "", {failed}},
      {"root of 256 bytes", {"/u/a.txt", "-root", std::string(256, 'p')}, 1, "", {failed}},
      {"climbing root", {"/u/a.txt", "-root", outside}, 1, "", {failed}},
      {"climbing root with backslashes", {"/u/a.txt", "-root", "..\\x\\..\\proj"}, 1, "", {failed}},
      {"absolute root", {"/u/a.txt", "-root", install.source("")}, 1, "", {failed}},
      {"empty root", {"/u/a.txt", "-root", ""}, 1, "", {failed}},
      {"root alone converts nothing", {"-root", "proj"}, 0, "", {}},
  };
  for (const command_line_case_t& c : cases) {
    const program_run_t run = install.run(program, c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, expected_errors(c.errors, program)) << c.what;
  }
  // The cases share one installation, so this single check after the loop covers them all,
  // including those that exit with 0.
  EXPECT_FALSE(std::filesystem::exists(install.root() + "/rsrc/proj/@cache/u/a.txt"));
}

// The source lies in proj/sub/u, so the input is found, and its output lands under rsrc/proj/sub,
// only if the backslash is taken as a folder separator.
TEST_P(converter_command_line_test, a_root_written_with_backslashes_is_used_with_slashes) {
  const std::string program = GetParam();
  write_file(install.source("/sub/u/b.txt"), "b");
  const program_run_t run = install.run(program, {"/u/b.txt", "-root", "proj\\sub"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(install.root() + "/rsrc/proj/sub/@cache/u/b.txt"), "b");
}

TEST_P(converter_command_line_test, an_input_name_of_256_bytes_fails_instead_of_being_cut) {
  const std::string program = GetParam();
  // Cut to 255 bytes the name would name this existing file.
  const std::string fits = "/" + std::string(250, 'n') + ".txt";
  write_file(install.source(fits), "x");
  // The fitting name has 1 + 250 + 4 = 255 bytes. One more "t" makes 256, and cutting that to 255
  // would give back exactly the existing file, whose output must therefore not appear.
  const std::string too_long = fits + "t";
  const program_run_t run = install.run(program, {too_long, "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line(too_long + ": input name is longer than 255 bytes."));
  EXPECT_FALSE(std::filesystem::exists(install.cache(fits)));
}

// Runs every test above once per program; the value is both the program to install and the name
// expected in its messages.
INSTANTIATE_TEST_SUITE_P(copy_programs, converter_command_line_test, ::testing::Values("lexdup", "dupliro"));

}  // namespace
}  // namespace zarun::test
