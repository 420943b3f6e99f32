/*
 * Checks a program's whole life from outside by running the core_probe helper as a child process
 * and looking at its exit code, standard output and standard error. Start-up, tool body and
 * shutdown show only through these three, so most cases compare the complete texts and a stray
 * message from any phase fails them. Each run is first asserted to have started, as its other
 * results mean nothing otherwise. The exit code conversion is also tested directly, without a
 * process.
 */
#include "qvcore/startup/program_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tool_run.h"

namespace zarun {
namespace {

using run_result_t = test::tool_run_t;

run_result_t run_probe(const std::vector<std::string>& args) { return test::run_test_tool("core_probe", args); }

TEST(ProgramMain, RunsTheToolBodyBetweenStartUpAndShutDown) {
  // The program's path counts as an argument, so two given ones are reported as three. `-V` prints
  // the version and ends before the tool body, hence without its warning.
  struct case_t {
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {{"-V"}, 0, "version:probe-1\r\n", ""},
      {{"a", "b"}, 0, "[probe] tool body ran with 3 arguments\r\n", "*** WARNING *** : [probe] a warning\r\n"},
      {{"-result", "3"}, 3, "[probe] tool body ran with 3 arguments\r\n", "*** WARNING *** : [probe] a warning\r\n"},
      {{"-result", "300"}, 255, "[probe] tool body ran with 3 arguments\r\n", "*** WARNING *** : [probe] a warning\r\n"},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_probe(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(ProgramMain, TheReadServerServesChunkReadsBetweenStartUpAndShutDown) {
  const std::string file = std::string(ZARUN_TESTDATA_DIR) + "/gdeflate/short_text.bin";
  const run_result_t r = run_probe({"-chunk", file});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[probe] chunk GDef\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(ProgramMain, ArgumentsThatCannotAllBeStoredFailWithoutRunningTheTool) {
  const std::string not_stored =
      "*** ERROR *** : [cdl] Too many or too long command-line arguments; some were not stored.\r\n";
  // The general message comes first, then the reason. Argument numbers count the path as 0, so the
  // bad one after `-result 2` is number 3. Exit code 1 instead of the requested 2 shows that the
  // tool body did not run.
  struct case_t {
    const char* what;
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {"too many",
       std::vector<std::string>(200, "x"),
       "*** ERROR *** : [cdl] Too many arguments: 201 given, at most 128 stored (the program's path included).\r\n"},
      {"not UTF-8",
       {"-result", "2", "a\xFF\x01", "b"},
       "*** ERROR *** : [cdl] Argument 3 is not valid UTF-8: 'a\\xff\\x01'.\r\n"},
      {"too long",
       {"-result", "2", std::string(2100, 'y')},
       "*** ERROR *** : [cdl] Argument 3 is too long: the arguments may take 2048 bytes together, one terminating "
       "zero each.\r\n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result_t r = run_probe(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, not_stored + c.why);
  }
}

TEST(ProgramMain, FatalAssertionReportsAndFails) {
  const run_result_t r = run_probe({"-fatal"});
  ASSERT_TRUE(r.started);
  // The run helper reports death by a signal as a negative exit code.
  EXPECT_LT(r.exit_code, 0);  // ended by SIGABRT
  // The source line number stands between the two searched pieces and is left out, so edits to the
  // probe do not break the test.
  EXPECT_NE(r.err.find("*** ERROR *** : tests/helpers/core_probe("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": probe asked to fail\r\n"), std::string::npos) << r.err;
}

TEST(ProgramMain, ExitCodesKeepEightBitsWithoutTurningFailureIntoSuccess) {
  struct case_t {
    int result, code;
  } cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 255}, {100000, 255}, {-7, 249}, {-1, 255}, {-255, 1}, {-1000, 255}};
  // Results from -255 to 255 keep their low eight bits, so -7 becomes 256 - 7 = 249. Those further
  // out become 255: plain truncation would turn 256 into 0, which means success.
  for (const case_t& c : cases) EXPECT_EQ(process_exit_code(c.result), c.code) << c.result;
}

}  // namespace
}  // namespace zarun
