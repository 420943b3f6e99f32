#include "text_file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mat_text.h"
#include "strict_unit_text.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun::test {
namespace {

using reader_t = bool (*)(const char* source_name, const char* file_name, file_t* text);

struct reader_case_t {
  const char* name;
  reader_t read;
  text_check_t check;
  const char* file_name;
  std::string text;
  bool fail_reads;
  bool accepted;
  // The one message of a failed read; empty when the file is read.
  std::string read_error;
};

// Each reader reads the whole file and answers what its check says of the
// bytes, or reports the failed read in its own form.
TEST(text_file_check, readers_check_the_whole_file_or_report_the_failed_read) {
  const std::string unit_text = "UkvNunit\n{\nu : x {\n\tname: \"a\"\n}\n}\n";
  const std::string mat_text = "effect : \"e\" {\n\tshininess : 24.000000\n}\n";
  const std::vector<reader_case_t> cases = {
      {"unit text accepted", read_strict_unit_text, check_strict_unit_text, "/a.ukv", unit_text, false, true, ""},
      // The fault is in the last byte: a short read would accept the text.
      {"unit text refused at its end", read_strict_unit_text, check_strict_unit_text, "/a.ukv", unit_text + "~",
       false, false, ""},
      {"unit text unreadable", read_strict_unit_text, check_strict_unit_text, "/a.ukv", unit_text, true, false,
       "error reading from file /a.ukv"},
      {"material accepted", read_mat_text, check_mat_text, "/m.mat", mat_text, false, true, ""},
      {"material refused at its end", read_mat_text, check_mat_text, "/m.mat", mat_text + "}", false, false, ""},
      {"material unreadable", read_mat_text, check_mat_text, "/m.mat", mat_text, true, false,
       "[proj] error reading from file /m.mat"},
  };
  for (const reader_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<captured_message_t> expected;
    if (!c.read_error.empty()) {
      expected.push_back({msg_level_error, c.read_error});
    } else {
      message_capture_t direct;
      EXPECT_EQ(c.check("proj", c.file_name, c.text.data(), c.text.size()), c.accepted);
      expected = direct.messages;
    }
    memory_file_t file(c.file_name, c.text);
    file.fail_reads = c.fail_reads;
    message_capture_t capture;
    EXPECT_EQ(c.read("proj", c.file_name, &file), c.accepted);
    EXPECT_EQ(capture.messages, expected);
    EXPECT_EQ(c.accepted, capture.messages.empty());
  }
}

}  // namespace
}  // namespace zarun::test
