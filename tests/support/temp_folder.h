/*
 * Gives a test its own folder on disk and small helpers to write, read and look for files in it.
 * The constructor makes the folder and the destructor empties and removes it, so paths built from
 * the object are good only while it lives.
 */
#pragma once
// Test support: a fresh folder under /tmp for one test, removed with
// everything in it when the object goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zarun::test {

class temp_folder_t {
 public:
  temp_folder_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarun-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so pattern holds the real folder name
    // afterwards.
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~temp_folder_t() {
    std::error_code ignored;
    // Folders a test made unwritable must be writable again to be emptied.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    // A folder is visited before the iterator descends into it, so the rights added in the body
    // are in place when increment opens it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      // is_directory follows links, so without the second test a link would change the rights of a
      // folder outside this tree.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, or while the other object still uses it.
  temp_folder_t(const temp_folder_t&) = delete;
  temp_folder_t& operator=(const temp_folder_t&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace zarun::test
