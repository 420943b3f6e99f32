#include "qvcore/ufs/fs_read_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

std::vector<std::string> lines_of(const std::string& text, bool* ok = nullptr) {
  auto_ptr_t<mem_file_t> file;
  EXPECT_TRUE(mem_file_create_over(file, text.data(), text.size(), "lines.txt"));
  array_dyn_t<string_dyn_t> lines;
  EXPECT_NE(lines.append(string_dyn_t("stale")), nullptr);  // emptied first
  const bool done = fs_read_lines(lines, file.get());
  if (ok != nullptr) *ok = done;
  std::vector<std::string> out;
  for (const string_dyn_t& line : lines) out.emplace_back(line.c_str());
  return out;
}

TEST(FsReadLines, SplitsAtLineFeeds) {
  struct case_t {
    std::string text;
    std::vector<std::string> lines;
  };
  const case_t cases[] = {
      {"", {}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},                  // last line without a line feed
      {"one\n\ntwo\n", {"one", "", "two"}},           // two line feeds: an empty line
      {"\n", {""}},
      {"a\rjunk\nb\n", {"a", "b"}},                  // a CR ends the line's text
      {"a\n\rrest", {"a"}},                          // a last line starting with CR is dropped
      {std::string("a\n\0rest", 7), {"a"}},          // ... and one starting with NUL
      {std::string("x\0y\nz", 5), {"x", "z"}},       // a NUL ends the text too
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = false;
    EXPECT_EQ(lines_of(c.text, &ok), c.lines);
    EXPECT_TRUE(ok);
  }
}

TEST(FsReadLines, FailedReadGivesNoLines) {
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create(file));
  ASSERT_TRUE(file->write("a\nb\n", 4));
  // The read starts at the position: from there the whole size is not there.
  file->position = 1;
  array_dyn_t<string_dyn_t> lines;
  ASSERT_NE(lines.append(string_dyn_t("old")), nullptr);
  EXPECT_FALSE(fs_read_lines(lines, file.get()));
  EXPECT_TRUE(lines.empty());
}

// A file of four bytes whose every read fails.
class unreadable_file_t final : public file_t {
 public:
  unreadable_file_t() : file_t("unreadable") {}
  bool stat(fs_stat_t* record) override {
    if (record != nullptr) record->size = 4;
    return true;
  }
  fs_io_request_t* io_read(void*, uint64_t, uint64_t) override { return nullptr; }
  bool get_system_path(mstring_t&) const override { return false; }
  bool get_ufs_path(mstring_t&) const override { return false; }
  bool get_location(mstring_t& out) const override { return out.assign_cstr("<TEST>unreadable"); }
};

// A read that fails from the start reports what the buffered read reports.
TEST(FsReadLines, AnUnreadableFileIsReportedByTheBufferedRead) {
  test::message_capture_t capture;
  unreadable_file_t file;
  array_dyn_t<string_dyn_t> lines;
  ASSERT_NE(lines.append(string_dyn_t("old")), nullptr);
  EXPECT_FALSE(fs_read_lines(lines, &file));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(file.position, 0u);
  EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{
                                  {msg_level_error, "[fs] cached read - buffer update failed (<TEST>unreadable)"},
                              }));
}

}  // namespace
}  // namespace zarun
