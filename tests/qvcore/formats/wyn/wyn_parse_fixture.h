#pragma once
// Test support for the item-stream tests: one parse's state over a scanner
// that has just read a "}" with a given number of input bytes still unread,
// messages captured, and an allocator that records what the streams ask for
// and fails every request from a chosen size up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wyn_parse_state.h"
#include "support/message_capture.h"

namespace zarun::test {

struct test_allocator_t {
  static inline size_t fail_from_bytes = ~size_t(0);
  static inline std::vector<size_t> requests;
  static void* reallocate(void* block, size_t bytes) {
    requests.push_back(bytes);
    return bytes >= fail_from_bytes ? nullptr : std::realloc(block, bytes);
  }
};

class parse_fixture_t {
 public:
  explicit parse_fixture_t(uint64_t unread_bytes = 4096) : buffer_("}" + std::string(unread_bytes, ' ')) {
    buffer_.append(2, '\0');
    scanner.begin(buffer_.data(), buffer_.size() - 2, "/t.wgm", wyn_scanner_t::no_start_token);
    scanner.next();
    state.reallocate = &test_allocator_t::reallocate;
    test_allocator_t::fail_from_bytes = ~size_t(0);
    test_allocator_t::requests.clear();
  }
  ~parse_fixture_t() { test_allocator_t::fail_from_bytes = ~size_t(0); }

  // The parser's form of a message at this fixture's place.
  static std::string parser_message(const std::string& text) { return "/t.wgm:1: " + text + " [ token '}' ]"; }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const captured_message_t& m : capture.messages) out.push_back(m.text);
    return out;
  }

 private:
  std::string buffer_;

 public:
  message_capture_t capture;
  wyn_scanner_t scanner;
  wyn_owner_list_t owners;
  wyn_scanner_reporter_t reporter{scanner};
  wyn_parse_state_t state{owners, scanner, reporter};
};

}  // namespace zarun::test
