#pragma once
// Shared by the fuzz targets of lexdup's strict readers: runs one check over
// the input, read whole through a memory file, and holds the result
// to what the readers promise. An accepted text reports nothing; a refused
// one reports at least one problem (the first problem of a text is always
// printed); every report names the source, the file and a line of the text.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace zarun::fuzz {

class report_checker_t final : public message_handler_t {
 public:
  void handle(const message_t& msg) override {
    ++count;
    const char* text = msg.c_str();
    if (msg.level != msg_level_error || std::strncmp(text, prefix, std::strlen(prefix)) != 0) __builtin_trap();
    unsigned line = 0;
    if (std::sscanf(text + std::strlen(prefix), "%u)", &line) != 1 || line < 1 || line > max_line) __builtin_trap();
  }
  const char* prefix = "";
  uint32_t max_line = 1;
  uint32_t count = 0;
};

template <typename Reader>
void fuzz_strict_text(const uint8_t* data, size_t size, const char* file_name, Reader read) {
  static report_checker_t* checker = [] {
    if (!msg_dispatcher_exists()) msg_dispatcher_create();
    auto* c = new report_checker_t;
    register_message_handler(c);
    return c;
  }();
  static std::string prefix;
  prefix = std::string("[fuzz] ") + file_name + "(";
  checker->prefix = prefix.c_str();
  checker->max_line = 1;
  for (size_t i = 0; i < size; ++i) checker->max_line += data[i] == '\n' ? 1 : 0;
  checker->count = 0;
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, file_name)) return;
  const bool accepted = read("fuzz", file_name, file.get());
  if (accepted != (checker->count == 0)) __builtin_trap();
}

}  // namespace zarun::fuzz
