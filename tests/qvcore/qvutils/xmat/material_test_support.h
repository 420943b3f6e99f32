#pragma once
// Test support for material files: texts served as memory files, the
// shared material fixtures, and the messages of one level.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_file.h"
#include "support/message_capture.h"

namespace zarun::test {

// A file of tests/data/materials/.
inline std::string material_fixture(const std::string& path) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/materials/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A read-only memory file over its own copy of `text`.
class text_file_t {
 public:
  text_file_t(std::string body, const std::string& name) : text(std::move(body)) {
    EXPECT_TRUE(mem_file_create_over(file, text.data(), text.size(), name.c_str()));
  }
  file_t& operator*() { return *file; }
  std::string location() const { return fs_file_location(file.get()).c_str(); }

  std::string text;
  auto_ptr_t<mem_file_t> file;
};

inline std::vector<std::string> messages_of(const message_capture_t& capture, uint32_t level) {
  std::vector<std::string> out;
  for (const captured_message_t& m : capture.messages) {
    if (m.level == level) out.push_back(m.text);
  }
  return out;
}

}  // namespace zarun::test
