// The wyn_tokens test tool end to end: exact standard output, standard error
// and exit code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wyn_tool_run.h"

namespace zarun {
namespace {

using test::formats_fixture;
using run_result_t = test::tool_run_t;

// The arguments are those after the tool's name.
run_result_t run_tool(const std::vector<std::string>& args) { return test::run_test_tool("wyn_tokens", args); }

std::string fixture(const std::string& name) { return formats_fixture(name); }

// Both runs read the same file; a second argument changes only the name shown in the messages, so
// standard output must stay identical.
TEST(WynTokensTool, PrintsEveryTokenAndTheScannerMessages) {
  const std::string path = std::string(ZARUN_TEST_FIXTURES_DIR) + "/formats/edges.txt";
  struct case_t {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{path}, fixture("edges.tokens"), fixture("edges.messages")},
      {{path, "/models/e.wgm"}, fixture("edges.tokens"), [] {
         std::string err = fixture("edges.messages");
         // Replaces the 10 characters of "/edges.txt" wherever they occur. Searching from the
         // start again ends because the new name does not contain the old one.
         for (size_t at; (at = err.find("/edges.txt")) != std::string::npos;) err.replace(at, 10, "/models/e.wgm");
         return err;
       }()},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_tool(c.args);
    // Without a started process the exit code and outputs mean nothing, so the test stops here.
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

TEST(WynTokensTool, FailsWithTwoForAFileThatCannotBeRead) {
  const run_result_t r = run_tool({std::string(ZARUN_TEST_FIXTURES_DIR) + "/formats/no_such_file.wgm"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 2);
  // Nothing may reach standard output on failure; the wording on standard error is left open.
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zarun
