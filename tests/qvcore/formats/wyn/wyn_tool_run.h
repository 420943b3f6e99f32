#pragma once
// Test support for the tests of the intermediate-text test tools: run a tool
// (support/test_tool_run.h) and read a fixture.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_tool_run.h"

namespace zarun::test {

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
