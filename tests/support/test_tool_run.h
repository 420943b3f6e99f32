#pragma once
// Runs one of the test helper programs (built beside the tests) with
// arguments and takes its exit code and both outputs.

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

}  // namespace zarun::test
