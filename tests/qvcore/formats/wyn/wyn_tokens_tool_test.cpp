// The wyn_tokens test tool end to end: exact standard output, standard error
// and exit code.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/process/child_process.h"
#include "qvcore/collections/string_array.h"

namespace zarun {
namespace {

struct run_result_t {
  bool started;
  int exit_code;
  std::string out, err;
};

run_result_t run_tool(const std::vector<std::string>& args) {
  child_process_t child;
  child.executable.assign_cstr(ZARUN_TEST_HELPERS_DIR "/wyn_tokens");
  for (const std::string& a : args) string_array_append(child.arguments, a.c_str());
  run_result_t r{child.run(), 0, "", ""};
  if (r.started) {
    r.exit_code = static_cast<int32_t>(child.exit_code);
    r.out = child.stdout_reader->text.c_str();
    r.err = child.stderr_reader->text.c_str();
  }
  return r;
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/formats/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(WynTokensTool, PrintsEveryTokenAndTheScannerMessages) {
  const std::string path = std::string(ZARUN_TEST_FIXTURES_DIR) + "/formats/edges.txt";
  struct case_t {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{path}, fixture("edges.tokens"), fixture("edges.messages")},
      {{path, "/models/e.wgm"}, fixture("edges.tokens"), [] {
         std::string err = fixture("edges.messages");
         for (size_t at; (at = err.find("/edges.txt")) != std::string::npos;) err.replace(at, 10, "/models/e.wgm");
         return err;
       }()},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_tool(c.args);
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
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zarun
