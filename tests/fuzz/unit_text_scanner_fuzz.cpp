// libFuzzer target for the text unit scanner and reader.
//
// Input layout: byte 0 holds the device type (bit 0: unified root device,
// else system device) and bit 1 disables includes; byte 1 holds the length k
// (0 to 31) of a script of expectations that follows; the rest is the file.
// The scanner is called under the script's expectations in turn (the full
// grammar order when k is 0) until it fails, reaches the end of the text, or
// has been called 4096 times. Every included file is served from memory with
// the same text, so includes nest until the depth limit or the cycle check
// stops them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_text_file_access.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"

namespace {

using namespace zarun;

std::string included_text;

unit_text_file_read_t read_from_memory(const char* path, uint32_t, char*& contents, uint64_t& size) {
  if (std::strstr(path, "missing") != nullptr) return unit_text_file_not_opened;
  if (std::strstr(path, "broken") != nullptr) return unit_text_file_not_read;
  size = included_text.size() + 2;
  contents = static_cast<char*>(std::malloc(size));
  std::memcpy(contents, included_text.data(), included_text.size());
  contents[size - 2] = contents[size - 1] = '\0';
  return unit_text_file_read_ok;
}

void location(mstring_t& out, const char* path, uint32_t device_type) { out.format("<%u>%s", device_type, path); }

const unit_text_file_access_t memory_access{read_from_memory, location};

// Messages are formatted (a listener exists) and dropped.
class sink_t final : public message_handler_t {
 public:
  void handle(const message_t& msg) override { length += msg.text.length(); }
  uint64_t length = 0;
};

// The order in which the unit loader asks for the parts of a file.
const unit_text_expect_t grammar[] = {
    expect_file_magic, expect_open_brace, expect_unit_type,  expect_colon,     expect_unit_name,
    expect_open_brace, expect_attribute_name, expect_index,  expect_colon,     expect_vector3,
    expect_attribute_name, expect_colon, expect_quaternion,  expect_attribute_name, expect_colon,
    expect_unknown_value, expect_unit_type, expect_end_of_file,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sink_t* sink = [] {
    msg_dispatcher_create();
    auto* s = new sink_t;
    register_message_handler(s);
    unit_text_set_file_access(&memory_access);
    return s;
  }();
  (void)sink;
  if (size < 2) return 0;
  const uint32_t device_type = (data[0] & 1) != 0 ? 1 : 2;
  const bool includes_disabled = (data[0] & 2) != 0;
  const size_t script_length = data[1] % 32;
  if (size < 2 + script_length) return 0;
  const uint8_t* script = data + 2;
  const char* text = reinterpret_cast<const char*>(data + 2 + script_length);
  const size_t text_size = size - 2 - script_length;

  critical_section_guard_t lock(unit_load_lock());
  included_text.assign(text, text_size);
  std::string buffer(text, text_size);
  buffer.append(2, '\0');
  {
    unit_text_reader_t reader("/def/a.ukv", device_type, buffer.data(), buffer.size());
    reader.includes_disabled = includes_disabled ? 1 : 0;
    for (uint32_t call = 0; call < 4096; ++call) {
      unit_text_expect_t expect;
      if (script_length == 0) {
        expect = grammar[call % (sizeof grammar / sizeof grammar[0])];
      } else {
        expect = unit_text_expect_t(script[call % script_length] % unit_text_expect_count);
      }
      reader.progress = 0;
      unit_text_set_expect(expect);
      const bool ok = unit_text_scan(reader);
      if (!ok || (expect == expect_end_of_file && reader.top == nullptr)) break;
      if (reader.top != nullptr && reader.top->line == 0) std::abort();
    }
  }
  if (unit_text_get_expect() != expect_initial) std::abort();
  return 0;
}
