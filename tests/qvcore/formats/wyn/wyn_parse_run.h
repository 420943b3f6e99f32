#pragma once
// Test support for the grammar tests: parse a whole text from a memory file
// and take the result and the messages (without the file-name prefix).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/formats/wyn/wyn_parse.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun::test {

struct parse_result_t {
  bool ok;
  std::vector<std::string> messages;  // without the "mem:/t.wyn:" prefix
};

inline parse_result_t parse(const std::string& text, int32_t start, wyn_owner_list_t& owners) {
  message_capture_t capture;
  memory_file_t file("/t.wyn", text);
  parse_result_t r{wyn_parse_file(&file, owners, start), {}};
  for (const auto& m : capture.messages) {
    EXPECT_EQ(m.level, 3u) << m.text;
    const std::string prefix = "mem:/t.wyn:";
    r.messages.push_back(m.text.compare(0, prefix.size(), prefix) == 0 ? m.text.substr(prefix.size()) : m.text);
  }
  return r;
}

inline std::string header(uint32_t version = 5) {
  return "Header { FormatVersion: " + std::to_string(version) + " Source: \"s\" Type: \"t\" Name: \"n\" }\n";
}

}  // namespace zarun::test
