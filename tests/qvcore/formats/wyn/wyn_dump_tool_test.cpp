// The wyn_dump test tool end to end over the fixtures of every format:
// exact standard output, standard error and exit code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wyn_tool_run.h"

namespace zarun {
namespace {

using test::formats_fixture;
using test::formats_fixture_path;
using test::run_test_tool;
using test::tool_run_t;

// Each run gets the format, the fixture on disk and a resource path under /models. Standard output
// must equal the fixture's name with .dump appended, byte for byte, so a change to the dump's
// layout means new .dump files for all eight fixtures.
TEST(WynDumpTool, PrintsTheRootOfEveryValidFixture) {
  struct case_t {
    const char* format;
    const char* file;
  } cases[] = {{"wgm", "tri.wgm"}, {"wgm", "arm.wgm"}, {"wgm", "armskin.wgm"}, {"wcl", "crate.wcl"}, {"wsk", "arm.wsk"}, {"wnm", "wave.wnm"}, {"wtx", "crate.wtx"}, {"wfb", "cross.wfb"}};
  for (const case_t& c : cases) {
    const tool_run_t r =
        run_test_tool("wyn_dump", {c.format, formats_fixture_path(c.file), std::string("/models/") + c.file});
    // A tool that could not be launched stops the test here, so the checks below speak of its own
    // exit code and output.
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << c.file;
    EXPECT_EQ(r.err, "") << c.file;
    EXPECT_EQ(r.out, formats_fixture(std::string(c.file) + ".dump")) << c.file;
  }
}

// A file that fails to parse gives exit code 1, an empty standard output and one message on
// standard error. The message names the resource path rather than the fixture's path on disk, then
// the line and the token.
TEST(WynDumpTool, ReportsTheFirstErrorAndPrintsNothing) {
  struct case_t {
    const char* format;
    const char* file;
    std::vector<std::string> args;  // after FORMAT FILE
    std::string err;
  } cases[] = {
      {"wgm", "bad_sum.wgm", {"/models/bad_sum.wgm"},
       "<MEMFILE><UFS>/models/bad_sum.wgm:79: mismatching VertexCount count [ token '' ]"},
      {"wgm", "bad_items.wgm", {"/models/bad_items.wgm"},
       "<MEMFILE><UFS>/models/bad_items.wgm:42: mismatching Stream item count and VertexCount [ token '}' ]"},
      {"wgm", "bad_pskin.wgm", {"/models/bad_pskin.wgm"},
       "<MEMFILE><UFS>/models/bad_pskin.wgm:17: invalid PieceIndex [ token '1' ]"},
      {"wcl", "bad_type.wcl", {"/models/bad_type.wcl"},
       "<MEMFILE><UFS>/models/bad_type.wcl:17: unknown Type [ token '\"' ]"},
      {"wsk", "bad_bones.wsk", {"/models/bad_bones.wsk"},
       "<MEMFILE><UFS>/models/bad_bones.wsk:7: incorrect number of bones in Skeleton [ token '}' ]"},
      {"wnm", "bad_keys.wnm", {"/anim/bad_keys.wnm"},
       "<MEMFILE><UFS>/anim/bad_keys.wnm:10: mismatching Stream item count and KeyframeCount [ token '}' ]"},
      {"wtx", "bad_looks.wtx", {"/models/bad_looks.wtx"},
       "<MEMFILE><UFS>/models/bad_looks.wtx:17: mismatching Material item count and global MaterialCount [ token '}' ]"},
      {"wfb", "bad_variants.wfb", {"/prefab/bad_variants.wfb"},
       "<MEMFILE><UFS>/prefab/bad_variants.wfb:18: mismatching Stream item count and variant count [ token '}' ]"},
      // The resource path defaults to "/" and the base name.
      {"wgm", "bad_sum.wgm", {}, "<MEMFILE><UFS>/bad_sum.wgm:79: mismatching VertexCount count [ token '' ]"},
      // A collision file read as geometry.
      {"wgm", "crate.wcl", {"/c"}, "<MEMFILE><UFS>/c:2: unsupported FormatVersion [ token '}' ]"},
  };
  for (const case_t& c : cases) {
    std::vector<std::string> args = {c.format, formats_fixture_path(c.file)};
    // An empty list leaves the resource path out of the command line, which is how the default
    // gets tested.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_run_t r = run_test_tool("wyn_dump", args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    // The tool puts its own prefix before the message and ends it with a carriage return and
    // newline. Comparing the whole text also rules out a second message.
    EXPECT_EQ(r.err, "*** ERROR *** : " + c.err + "\r\n") << c.file;
  }
}

// Code 2 keeps these failures apart from the 1 of a file that doesn't parse. It covers too few
// arguments, an unknown format, a file that doesn't exist and more than three arguments. The text
// on standard error is left open.
TEST(WynDumpTool, FailsWithTwoForBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"wgm"},
      {"obj", formats_fixture_path("tri.wgm")},
      {"wgm", formats_fixture_path("no_such_file.wgm")},
      {"wgm", formats_fixture_path("tri.wgm"), "/a", "/b"},
  };
  for (const std::vector<std::string>& args : cases) {
    const tool_run_t r = run_test_tool("wyn_dump", args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 2) << args.size();
    EXPECT_EQ(r.out, "") << args.size();
  }
}

}  // namespace
}  // namespace zarun
