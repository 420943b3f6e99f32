#pragma once
// Test support for the tests of the intermediate-text test tools: run a tool
// with arguments and take its exit code and output; read a fixture.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/collections/string_array.h"
#include "qvcore/process/child_process.h"

namespace zarun::test {

struct tool_run_t {
  bool started;
  int exit_code;
  std::string out, err;
};

inline tool_run_t run_test_tool(const char* tool, const std::vector<std::string>& args) {
  child_process_t child;
  child.executable.assign_cstr((std::string(ZARUN_TEST_HELPERS_DIR "/") + tool).c_str());
  for (const std::string& a : args) string_array_append(child.arguments, a.c_str());
  tool_run_t r{child.run(), 0, "", ""};
  if (r.started) {
    r.exit_code = static_cast<int32_t>(child.exit_code);
    r.out = child.stdout_reader->text.c_str();
    r.err = child.stderr_reader->text.c_str();
  }
  return r;
}

inline std::string formats_fixture_path(const std::string& name) {
  return std::string(ZARUN_TEST_FIXTURES_DIR) + "/formats/" + name;
}

inline std::string formats_fixture(const std::string& name) {
  std::ifstream in(formats_fixture_path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace zarun::test
