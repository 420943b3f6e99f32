#pragma once
// Test support for the text unit reader: files served from memory, the load
// lock held, messages recorded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_text_file_access.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"
#include "support/message_capture.h"

namespace zarun::test {

// Files by path; the same map serves every device type.
inline std::map<std::string, std::string>& memory_files() {
  static std::map<std::string, std::string> files;
  return files;
}
// Paths whose reading fails after they were opened.
inline std::vector<std::string>& unreadable_files() {
  static std::vector<std::string> paths;
  return paths;
}

inline unit_text_file_read_t read_memory_file(const char* path, uint32_t, char*& contents, uint64_t& size) {
  const auto it = memory_files().find(path);
  if (it == memory_files().end()) return unit_text_file_not_opened;
  for (const std::string& p : unreadable_files()) {
    if (p == path) return unit_text_file_not_read;
  }
  size = it->second.size() + 2;
  contents = static_cast<char*>(std::malloc(size));
  std::memcpy(contents, it->second.data(), it->second.size());
  contents[size - 2] = contents[size - 1] = '\0';
  return unit_text_file_read_ok;
}

inline void memory_location(mstring_t& out, const char* path, uint32_t device_type) {
  out.format("<%s>%s", device_type == 1 ? "UFS" : "SYSFS", path);
}

class unit_text_fixture_t : public ::testing::Test {
  // First in, last out: everything below runs under the load lock.
  critical_section_guard_t guard_{unit_load_lock()};

 protected:
  unit_text_fixture_t() {
    memory_files().clear();
    unreadable_files().clear();
    unit_text_set_file_access(&access_);
  }
  ~unit_text_fixture_t() override {
    reader.reset();
    unit_text_set_file_access(nullptr);
  }

  // A reader over `text` (two zero bytes are appended) as the file `name`.
  void open(const std::string& text, const char* name = "/def/a.ukv", uint32_t device_type = 2) {
    reader.reset();
    buffer_ = text;
    buffer_.push_back('\0');
    buffer_.push_back('\0');
    reader = std::make_unique<unit_text_reader_t>(name, device_type, buffer_.data(), buffer_.size());
  }

  bool scan(unit_text_expect_t expect) {
    unit_text_set_expect(expect);
    return unit_text_scan(*reader);
  }

  // Texts of the recorded messages, optionally from one level.
  std::vector<std::string> texts(int level = -1) const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages) {
      if (level < 0 || m.level == uint32_t(level)) out.push_back(m.text);
    }
    return out;
  }
  std::string last_message() const { return capture.messages.empty() ? "" : capture.messages.back().text; }

  message_capture_t capture;
  std::unique_ptr<unit_text_reader_t> reader;

 private:
  unit_text_file_access_t access_{read_memory_file, memory_location};
  std::string buffer_;
};

}  // namespace zarun::test
