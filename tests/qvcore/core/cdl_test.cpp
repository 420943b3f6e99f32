/*
 * Checks how a command line is stored in a table and how options are looked up in it afterwards. A
 * fixture points the process-wide table pointer at a table of its own for the length of one test,
 * and its helper turns strings into an argv array for cdl_init. The tests then select an option
 * with cdl_param and read the selected range with cdl_argc and cdl_arg, or look straight into the
 * table. The selection is state kept between calls, so cdl_param has to come before the two
 * queries; the captured messages show what happens when it does not.
 */
#include "qvcore/core/cdl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

using test::captured_message_t;
using test::message_capture_t;

const captured_message_t missing_param = {msg_level_error,
                                          "[cdl] A call to cdl_argc() without matching cdl_param()."};

// Each test fills its own table and leaves the process table as it found it.
class Cdl : public testing::Test {
 protected:
  void SetUp() override {
    // The pointer saved here must go back in TearDown, because table_ is a member of the fixture
    // and dies with it.
    saved_ = g_cdl_table;
    g_cdl_table = &table_;
  }
  void TearDown() override { g_cdl_table = saved_; }

  bool init(const std::vector<std::string>& args) {
    // The pointers borrow the text of args, which is often a temporary that is gone when init
    // returns. Checks made later therefore rely on the table holding its own copy of the texts.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return cdl_init(static_cast<int>(argv.size()), argv.data());
  }

  cdl_table_t table_ = {};

 private:
  cdl_table_t* saved_ = nullptr;
};

TEST_F(Cdl, SelectsOptionsAndTheirValues) {
  struct case_t {
    std::vector<std::string> args;
    const char* name;
    int32_t index;
    // The option itself is counted: with "-root" at index 2 followed by "d" and then "-x", the
    // range is "-root d" and the count is 2. An option without values gives 1, and a missing
    // option gives 0.
    uint32_t argc;
    const char* arg;  // null: none
  } cases[] = {
      {{"prog", "a", "-root", "d", "-x"}, "-root", 2, 2, "d"},
      {{"prog", "a", "-root", "d", "-x"}, "-x", 4, 1, nullptr},
      {{"prog", "a", "-root", "d", "-x"}, "-Root", -1, 0, nullptr},
      {{"prog", "-root", "d", "e"}, "-root", 1, 3, "d"},
      // A value beginning with '-' or '+' ends the values.
      {{"prog", "-scale", "-1", "2"}, "-scale", 1, 1, nullptr},
      {{"prog", "-scale", "1", "+2"}, "-scale", 1, 2, "1"},
      // The first occurrence wins.
      {{"prog", "-o", "a", "-o", "b"}, "-o", 1, 2, "a"},
      // The program path is never compared.
      {{"-root", "x"}, "-root", -1, 0, nullptr},
      {{"prog"}, "-root", -1, 0, nullptr},
      {{"prog", "-root"}, "-root", 1, 1, nullptr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " args, " << c.name);
    // The cases share one table, so each init has to replace the arguments and the selection left
    // by the case before.
    ASSERT_TRUE(init(c.args));
    message_capture_t capture;
    EXPECT_EQ(cdl_param(c.name), c.index);
    EXPECT_EQ(cdl_argc(), c.argc);
    if (c.arg == nullptr) {
      EXPECT_EQ(cdl_arg(), nullptr);
    } else {
      ASSERT_NE(cdl_arg(), nullptr);
      EXPECT_STREQ(cdl_arg(), c.arg);
    }
    EXPECT_TRUE(capture.messages.empty());
  }
}

// The distance of 10 between the first two texts is the nine characters of "/bin/prog" plus its
// terminating zero.
TEST_F(Cdl, StoresTheWholeCommandLineAsTheScope) {
  ASSERT_TRUE(init({"/bin/prog", "a", "-root", "d"}));
  EXPECT_EQ(table_.count, 4u);
  ASSERT_EQ(cdl_scope_size(), 4u);
  EXPECT_STREQ(cdl_scope_arg(0), "/bin/prog");
  EXPECT_STREQ(cdl_scope_arg(3), "d");
  // Texts are stored one after the other in the buffer.
  EXPECT_EQ(cdl_scope_arg(1), cdl_scope_arg(0) + 10);
}

TEST_F(Cdl, QueriesWithoutParamReportAndReadFromTheStart) {
  ASSERT_TRUE(init({"prog", "a", "b", "-x"}));
  message_capture_t capture;
  // With nothing selected the range is the whole command line, so the count of 4 includes the
  // program path, while cdl_arg skips the first element and gives "a". Each of the two queries
  // reports its own message.
  EXPECT_EQ(cdl_argc(), 4u);
  EXPECT_STREQ(cdl_arg(), "a");
  EXPECT_EQ(capture.messages, (std::vector<captured_message_t>{missing_param, missing_param}));

  // After a failed cdl_param the range is the not-found range: no message.
  capture.messages.clear();
  EXPECT_EQ(cdl_param("-y"), -1);
  EXPECT_EQ(cdl_argc(), 0u);
  EXPECT_EQ(cdl_arg(), nullptr);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(Cdl, OnlyThePathStoredGivesNoArgAndStillReports) {
  ASSERT_TRUE(init({"prog"}));
  message_capture_t capture;
  EXPECT_EQ(cdl_argc(), 1u);
  EXPECT_EQ(cdl_arg(), nullptr);
  EXPECT_EQ(capture.messages.size(), 2u);
}

TEST_F(Cdl, KeepsAtMost128Arguments) {
  std::vector<std::string> args;
  // The texts are "0" to "128", so the one left out is "128" and slot 127 holds "127".
  for (int i = 0; i < 129; ++i) args.push_back(std::to_string(i));
  EXPECT_FALSE(init(args));
  EXPECT_EQ(table_.count, 128u);
  EXPECT_STREQ(table_.argv[127], "127");
  EXPECT_EQ(table_.option_end, 128u);

  args.pop_back();
  EXPECT_TRUE(init(args));
  EXPECT_EQ(table_.count, 128u);
}

TEST_F(Cdl, StopsAtTheFirstTextThatDoesNotFit) {
  // prog (5 bytes) + 2 x 1000 (1001 each) = 2007; 40 more bytes fit exactly.
  const std::string big(1000, 'x');
  EXPECT_TRUE(init({"prog", big, big, std::string(40, 'y')}));
  EXPECT_EQ(table_.count, 4u);

  // The texts need 2007 + 42 = 2049 bytes, one more than the 2048 that just fitted. The short "z"
  // would still have fitted, but storing ends at the first failure, so cdl_param cannot find it.
  EXPECT_FALSE(init({"prog", big, big, std::string(41, 'y'), "z"}));
  EXPECT_EQ(table_.count, 3u);
  EXPECT_EQ(table_.scope_end, 3u);
  EXPECT_EQ(cdl_param("z"), -1);

  // The limit counts UTF-8 bytes: 1022 two-byte characters need 2045 bytes.
  std::string wide;
  for (int i = 0; i < 1022; ++i) wide += "\xC3\xA9";
  // With "prog" the total is 5 + 2045 = 2050 bytes and fails; with "p" it is 2 + 2045 = 2047 and
  // fits.
  EXPECT_FALSE(init({"prog", wide}));
  EXPECT_EQ(table_.count, 1u);
  EXPECT_TRUE(init({"p", wide}));
  EXPECT_EQ(table_.count, 2u);
}

TEST_F(Cdl, StopsAtInvalidUtf8) {
  // The last entry is the start of the three-byte text accepted at the end of this test, cut
  // before its third byte.
  const char* bad[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF", "\xE2\x82"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(init({"prog", "ok", b, "after"}));
    EXPECT_EQ(table_.count, 2u);
    EXPECT_STREQ(table_.argv[1], "ok");
  }
  EXPECT_TRUE(init({"prog", "\xE2\x82\xAC", "\xF4\x8F\xBF\xBF"}));
  EXPECT_STREQ(table_.argv[1], "\xE2\x82\xAC");
}

TEST_F(Cdl, ReportsWhichArgumentWasNotStoredAndWhy) {
  const std::string big(1000, 'x');
  std::vector<std::string> many(130, "a");
  std::vector<std::string> many_and_bad = many;
  many_and_bad[5] = "b\xFF";
  struct case_t {
    const char* what;
    std::vector<std::string> args;
    // The number of arguments passed in, also when more than 128 were given. Going over that count
    // is not a failure of its own: 130 good arguments give failure none with index 0, so given is
    // what tells the two apart.
    uint32_t given;
    cdl_init_failure_t failure;
    uint32_t failed_index;
  } cases[] = {
      {"all stored", {"prog", "a", "b"}, 3, cdl_init_failure_none, 0},
      {"not UTF-8", {"prog", "ok", "a\xFF", "after"}, 4, cdl_init_failure_not_utf8, 2},
      {"no room", {"prog", big, big, std::string(41, 'y'), "z"}, 5, cdl_init_failure_no_room, 3},
      {"too many", many, 130, cdl_init_failure_none, 0},
      {"too many, one not UTF-8", many_and_bad, 130, cdl_init_failure_not_utf8, 5},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    (void)init(c.args);
    const cdl_init_report_t& report = cdl_last_init_report();
    EXPECT_EQ(report.given, c.given);
    EXPECT_EQ(report.failure, c.failure);
    EXPECT_EQ(report.failed_index, c.failed_index);
    if (c.failure != cdl_init_failure_none) {
      ASSERT_NE(report.failed_text, nullptr);
      EXPECT_EQ(report.failed_text, c.args[c.failed_index]);
    }
  }
}

}  // namespace
}  // namespace zarun
