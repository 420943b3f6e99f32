#pragma once
// A message listener for fuzz targets: every message is formatted (so its
// arguments are exercised) and dropped; ZARUN_FUZZ_VERBOSE prints them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qvcore/messages/messages.h"

namespace zarun::fuzz {

class message_sink_t final : public message_handler_t {
 public:
  void handle(const message_t& msg) override {
    length += msg.text.length();
    if (verbose) std::fprintf(stderr, "%s\n", msg.c_str());
  }
  uint64_t length = 0;
  bool verbose = std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr;
};

// Creates the message dispatcher when there is none yet and listens to it
// with a sink of its own; called once per target, the sink lives on.
inline message_sink_t* install_message_sink() {
  if (!msg_dispatcher_exists()) msg_dispatcher_create();
  auto* sink = new message_sink_t;
  register_message_handler(sink);
  return sink;
}

}  // namespace zarun::fuzz
