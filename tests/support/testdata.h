#pragma once
// Test support: where the shared reference data lives. The environment
// variable ZARUN_TESTDATA_DIR overrides the folder the build was configured
// with (a work tree whose sibling folders differ from the main checkout's).

#include <cstdlib>
#include <string>

namespace zarun::test {

inline std::string testdata_path(const std::string& name) {
  const char* dir = std::getenv("ZARUN_TESTDATA_DIR");
  if (dir == nullptr || *dir == '\0') dir = ZARUN_TESTDATA_DIR;
  return std::string(dir) + "/" + name;
}

}  // namespace zarun::test
