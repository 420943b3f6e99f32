#pragma once
// Test support for lexdup's readers: runs one check over a text and collects
// what it reported (every report must be an error).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun::test {

struct check_result_t {
  bool accepted;
  std::vector<std::string> errors;
};

// `checker(data, size)` returns whether the text was accepted.
template <typename checker_t>
check_result_t run_text_check(checker_t checker, const std::string& text) {
  message_capture_t capture;
  const bool accepted = checker(text.data(), text.size());
  std::vector<std::string> errors;
  for (const captured_message_t& m : capture.messages) {
    EXPECT_EQ(m.level, msg_level_error) << m.text;
    errors.push_back(m.text);
  }
  return {accepted, errors};
}

}  // namespace zarun::test
