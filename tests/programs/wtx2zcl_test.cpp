// The collision converter end to end: the compiled collision of a small
// boat byte for byte with its two-source dependency file, and the messages
// and exit codes of its command line and input failures.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_install.h"

namespace zarun::test {
namespace {

// Compiles a boat from a pair of sources and compares the result with a hex table decoded at
// startup. The collision file is the argument, and the text model is found beside it under the
// same name, so both have to be in place before a run. The later tests change the model's text and
// reuse the table, either with one byte altered or to show that good inputs still convert. The
// remaining checks cover messages, exit codes and which files stay in the cache.
const std::string fixtures = std::string(ZARUN_TEST_FIXTURES_DIR) + "/wtx2zcl";

// Bytes from a hex dump ("0000: 06 00 ..." lines, the offset column skipped).
std::string from_hex(const std::string& dump) {
  std::istringstream lines(dump);
  std::string line, out;
  while (std::getline(lines, line)) {
    // A line without a colon is taken whole, because npos + 1 wraps round to 0.
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) out.push_back(static_cast<char>(std::stoul(word, nullptr, 16)));
  }
  return out;
}

// L = 1, V = 1, K = 2 ("deck", then the empty alias), T = 1: the tables end
// at 84 where the mesh begins; the variant's stream holds the sphere
// "buoy", the hull's trimesh and the End item.
const std::string boat_zcl = from_hex(
    "0000: 06 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00\n"
    "0010: 01 00 00 00 28 00 00 00 30 00 00 00 38 00 00 00\n"
    "0020: 40 00 00 00 50 00 00 00 6A 34 0D 00 00 00 00 00\n"
    "0030: 89 53 00 00 00 00 00 00 01 00 00 00 00 00 00 00\n"
    "0040: 03 00 00 00 03 00 00 00 54 00 00 00 78 00 00 00\n"
    "0050: 7E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "0060: 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "0070: 00 00 00 00 00 00 80 3F 02 00 01 00 00 00 02 00\n"
    "0080: 00 00 28 00 00 00 01 00 00 00 00 00 80 3F B2 DF\n"
    "0090: 1D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "00a0: 00 00 00 00 00 3F 05 00 00 00 14 00 00 00 00 00\n"
    "00b0: 00 00 00 00 00 00 00 00 00 00 06 00 00 00 FF FF\n"
    "00c0: FF FF\n");

class wtx2zcl_test : public ::testing::Test {
 protected:
  wtx2zcl_test() { install.add_program("wtx2zcl"); }
  program_run_t wtx2zcl(const std::vector<std::string>& arguments) const { return install.run("wtx2zcl", arguments); }
  // Left out of the constructor, since the version test needs no sources. Tests that alter the
  // model call this first and then write over boat.wtx.
  void add_boat() {
    write_file(install.source("/ships/boat.wtx"), read_file(fixtures + "/ships/boat.wtx"));
    write_file(install.source("/ships/boat.wcl"), read_file(fixtures + "/ships/boat.wcl"));
  }
  program_install_t install;
};

TEST_F(wtx2zcl_test, compiles_the_boat_byte_for_byte_with_both_sources_in_its_dependency_file) {
  add_boat();
  const program_run_t run = wtx2zcl({"/ships/boat.wcl", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // Checks the table itself before it is used: twelve rows of 16 bytes and a last row of 2 make
  // 194. A byte lost in an edit is then reported as such and not as a converter error.
  ASSERT_EQ(boat_zcl.size(), 194u);
  EXPECT_EQ(read_file(install.cache("/ships/boat.zcl")), boat_zcl);
  // The argument comes first and the model second, so a change to either source can be noticed.
  EXPECT_EQ(read_file(install.dep("/ships/boat.zcl")), "version:1.1\r\n/ships/boat.wcl\r\n/ships/boat.wtx\r\n");
}

TEST_F(wtx2zcl_test, answers_its_version_without_the_material_declarations) {
  // The declarations are taken away before the run, so an answer shows that -V is handled without
  // needing them.
  std::filesystem::remove(install.effect_declarations());
  const program_run_t run = wtx2zcl({"-V"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "version:1.1\r\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(wtx2zcl_test, reports_its_command_line_and_input_failures) {
  add_boat();
  // No text model beside it, and a collision file that would not parse.
  write_file(install.source("/ships/raft.wcl"), "Header {\n");
  // Here the collision file is the boat's good one and the fault lies in the model, which stops
  // after its header.
  write_file(install.source("/ships/dinghy.wcl"), read_file(fixtures + "/ships/boat.wcl"));
  write_file(install.source("/ships/dinghy.wtx"), "Header { FormatVersion: 1 }\n");
  struct case_t {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string err;  // the whole error output, or its end after the parser's messages
    bool whole;
  } cases[] = {
      {"no parameters", {}, 1, error_line("wtx2zcl: not enough parameters"), true},
      {"another extension", {"/ships/boat.wtx", "-root", "proj"}, 1,
       error_line("/ships/boat.wtx: invalid filename (should end with '.wcl')"), true},
      {"a missing text model is found before any parse", {"/ships/raft.wcl", "-root", "proj"}, 1,
       error_line("/ships/raft.wtx: failed to open") + error_line("[fs] Reason: No such file or directory"), true},
      {"a text model that does not parse", {"/ships/dinghy.wcl", "-root", "proj"}, 1,
       error_line("/ships/dinghy.wtx: cannot parse"), false},
      {"failures count", {"/ships/raft.wcl", "/ships/boat.wcl", "/ships/dinghy.wcl", "-root", "proj"}, 2,
       error_line("/ships/dinghy.wtx: cannot parse"), false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const program_run_t run = wtx2zcl(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    if (c.whole) {
      EXPECT_EQ(run.err, c.err);
    } else {
      ASSERT_GE(run.err.size(), c.err.size());
      EXPECT_EQ(run.err.substr(run.err.size() - c.err.size()), c.err) << run.err;
      // The failing file is dinghy's model, so its collision file must not appear in the messages,
      // not even as part of the parser's output.
      EXPECT_EQ(run.err.find("dinghy.wcl"), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(exists(install.cache("/ships/raft.zcl")));
  EXPECT_FALSE(exists(install.cache("/ships/dinghy.zcl")));
  // The boat is converted in the last case alone, between two failing inputs, so this shows that
  // it was neither skipped nor disturbed by them.
  EXPECT_EQ(read_file(install.cache("/ships/boat.zcl")), boat_zcl);
}

TEST_F(wtx2zcl_test, reads_the_substance_of_an_auto_material_through_the_running_material_system) {
  add_boat();
  std::string model = read_file(fixtures + "/ships/boat.wtx");
  // The end is placed 2 past the start of "} }", on the second brace. The cut therefore takes the
  // Material paragraph with its own brace and leaves the brace of the paragraph around it.
  const size_t from = model.find("  Material {"), to = model.find("} }\n", from) + 2;
  model.replace(from, to - from,
                "  AutoMat { Alias: \"deck\" Index: 0 Content: \"\"\"UkvNunit\n{\n"
                "xmat_auto_header : .header { effect : \"zolk.dif\" }\n"
                "xmat_input_str : .record0 { name : substance value : snow }\n}\n\"\"\" }");
  write_file(install.source("/ships/boat.wtx"), model);
  const program_run_t run = wtx2zcl({"/ships/boat.wcl", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  std::string expected = boat_zcl;
  // Offset 0x38 is the ninth byte of the row marked 0030, where the table has 01. The other bytes
  // must match, so declaring the material this way leaves no further trace in the output.
  expected[0x38] = 4;  // "snow" where the Material paragraph had "road"
  EXPECT_EQ(read_file(install.cache("/ships/boat.zcl")), expected);
}

TEST_F(wtx2zcl_test, a_model_that_no_longer_builds_loses_its_earlier_output) {
  add_boat();
  // Without this first success the checks at the end would pass even if a failed build removed
  // nothing.
  ASSERT_EQ(wtx2zcl({"/ships/boat.wcl", "-root", "proj"}).exit_code, 0);
  std::string model = read_file(fixtures + "/ships/boat.wtx");
  // Quotes included, both names are 6 characters. The collision file still says hull, so the
  // model's part keel has no partner there. If the name were not found, replace would throw and
  // the test would fail.
  model.replace(model.find("\"hull\""), 6, "\"keel\"");
  write_file(install.source("/ships/boat.wtx"), model);
  const program_run_t run = wtx2zcl({"/ships/boat.wcl", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  // Messages about the model name it by its location on the project.
  EXPECT_EQ(run.err, error_line("<" + install.root() + "/proj | >/ships/boat.wcl: Missing part (keel) in the .wcl "
                                "file, your .wtx and .wcl is desynced!") +
                         "*** WARNING *** : Expected rcfs_device_t::perform_conversion() to be true, but it is not.\r\n");
  EXPECT_FALSE(exists(install.cache("/ships/boat.zcl")));
  EXPECT_FALSE(exists(install.dep("/ships/boat.zcl")));
}

}  // namespace
}  // namespace zarun::test
