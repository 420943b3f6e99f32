#pragma once
// Test support: a dispatcher with a listener that records every message.
// Construct one in a test to see what the code under test reports.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qvcore/messages/messages.h"

namespace zarun::test {

struct captured_message_t {
  uint32_t level;
  std::string text;
  bool operator==(const captured_message_t&) const = default;
};

class message_capture_t : public message_handler_t {
 public:
  // Creates the dispatcher when none exists (and removes it again afterwards).
  message_capture_t() : owns_dispatcher_(!msg_dispatcher_exists()) {
    if (owns_dispatcher_) msg_dispatcher_create();
    register_message_handler(this);
  }
  ~message_capture_t() override {
    unregister_message_handler(this);
    if (owns_dispatcher_) msg_dispatcher_destroy();
  }
  void handle(const message_t& msg) override { messages.push_back({msg.level, msg.c_str()}); }

  std::vector<captured_message_t> messages;

 private:
  bool owns_dispatcher_;
};

}  // namespace zarun::test

namespace zarun::test {
// Readable failures of expectations on captured messages.
inline void PrintTo(const captured_message_t& m, std::ostream* os) { *os << "{" << m.level << ", \"" << m.text << "\"}"; }
}  // namespace zarun::test
