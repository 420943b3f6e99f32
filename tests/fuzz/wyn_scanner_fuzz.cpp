// libFuzzer target for the scanner of the intermediate model text family.
//
// Input layout: byte 0 picks the start token (0 to 5: 262 to 267; anything
// else: none); the rest is the file. The scanner runs to the end of input;
// every message is formatted and dropped (ZARUN_FUZZ_VERBOSE=1 prints them).
// Checked on every token: a known token number, a text inside the buffer
// (or empty), a line counter that never goes back, a STRING of at most 255
// bytes, and end of input for good once it came.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvcore/formats/wyn/wyn_scanner.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "fuzz_message_sink.h"

namespace {

using namespace zarun;

using sink_t = fuzz::message_sink_t;

bool known_token(uint32_t token) {
  switch (token) {
    case wyn_token_end:
    case ':':
    case '{':
    case '}':
    case '(':
    case ')':
      return true;
    default:
      return token >= wyn_token_string && token < wyn_token_after_last_keyword;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sink_t* sink = [] {
    msg_dispatcher_create();
    auto* s = new sink_t;
    register_message_handler(s);
    return s;
  }();
  (void)sink;
  if (size < 1) return 0;
  const int32_t start = data[0] < 6 ? int32_t(wyn_token_start_geometry) + data[0] : wyn_scanner_t::no_start_token;
  const size_t length = size - 1;
  // A buffer of exactly the file and its two NUL bytes, so that the address
  // sanitizer sees any read past them.
  char* buffer = static_cast<char*>(std::malloc(length + 2));
  std::memcpy(buffer, data + 1, length);
  buffer[length] = buffer[length + 1] = '\0';

  wyn_scanner_t scanner;
  scanner.begin(buffer, length, "<MEMFILE><UFS>/fuzz.wgm", start);
  int32_t line = scanner.line();
  bool first = true;
  for (;;) {
    const uint32_t token = scanner.next();
    if (!known_token(token)) std::abort();
    if (first && start >= 0 && token != uint32_t(start)) std::abort();
    first = false;
    if (scanner.line() < line) std::abort();
    line = scanner.line();
    const std::string_view text = scanner.text();
    if (!text.empty() && (text.data() < buffer || text.data() + text.size() > buffer + length)) std::abort();
    if (token == wyn_token_string && std::strlen(scanner.string_value()) > 255) std::abort();
    if (token == wyn_token_long_string) (void)std::strlen(scanner.string_value());
    if (token == wyn_token_end) break;
  }
  if (scanner.next() != wyn_token_end || scanner.bytes_left() != 0) std::abort();
  scanner.reset();
  std::free(buffer);
  return 0;
}
