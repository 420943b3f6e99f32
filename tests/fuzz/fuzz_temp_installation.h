#pragma once
// A temporary installation tree for a fuzz target that reads files through
// devices: a fresh folder under the system's temporary folder, removed when
// the process exits normally. Aborts when it cannot be made.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zarun::fuzz {

inline std::string make_temp_installation(const char* prefix) {
  static std::vector<std::string> made;
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  if (made.empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const std::string& folder : made) std::filesystem::remove_all(folder, ignored);
    });
  }
  made.push_back(pattern);
  return pattern;
}

}  // namespace zarun::fuzz
