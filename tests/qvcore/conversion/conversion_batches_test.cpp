/*
 * Runs real converter processes through the batch runner and checks how items are grouped, what
 * each process receives, what is reported and what the returned failure count is. A test loads two
 * rules, queues source paths with a rule, and hands them to run_conversions on a pool of four
 * workers. The fixture converter appends its arguments to a log, which the tests read back and
 * sort, while reported messages come from the capture. Environment variables steer the fixture's
 * behaviour, so they have to be cleared after each test.
 */
#include "qvcore/conversion/conversion_batches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "platform/executable_suffix.h"
#include "qvcore/conversion/conversion_task.h"
#include "qvcore/thread/thread_test_support.h"
#include "qvcore/thread/worker_pool.h"

namespace zarun::test {
namespace {

// Neither rule gives a batch_limit, so both start with the default of 64. They share one converter
// and differ in extension and options, which lets a test tell a change of rule from a change of
// program.
const char* const batch_rules = R"(
  config : config { rulelists[] : rules }
  rulelist : rules { elements[] : model  elements[] : other }
  rule : model { src_extension : ".wgm"  dst_extension : ".zgo"  converter : fakeconv }
  rule : other { src_extension : ".xmat"  dst_extension : ".zmat"  converter : fakeconv  options : "-other" }
)";

// TearDown unsets every name here. A variable that a test sets but that is missing from this list
// would carry over into the tests after it.
const char* const fixture_settings[] = {"FIXTURE_LOG", "FIXTURE_EXIT", "FIXTURE_OUT",
                                        "FIXTURE_ERR", "FIXTURE_KILL", "FIXTURE_GATHER"};

using args_t = std::vector<std::string>;

// Runs conversions on four workers in a temporary current folder that holds
// the fixture converter as "fakeconv"; each converter run appends its
// arguments to `log_path`.
class conversion_batches_test_t : public rules_fixture_t {
 protected:
  void SetUp() override {
    ensure_run_context_system();
    ASSERT_TRUE(load_rules(batch_rules));
    // Saved before the folder is changed, so that TearDown can go back.
    previous_folder_ = std::filesystem::current_path();
    std::filesystem::create_symlink(std::string(ZARUN_TEST_HELPERS_DIR) + "/conversion_fixture" +
                                        platform::executable_suffix,
                                    work_.path() + "/fakeconv" + platform::executable_suffix);
    // The rules name the converter without a folder, so it has to be found from the current
    // folder, where the link was just made.
    std::filesystem::current_path(work_.path());
    log_path_ = work_.path() + "/runs.log";
    ::setenv("FIXTURE_LOG", log_path_.c_str(), 1);
    start_thread_pool(worker_strategy_explicit, 4, 0);
    device_ = std::make_unique<rcfs_device_t>("proj", tree_.install().c_str());
  }
  void TearDown() override {
    // The device goes first and the pool stops next. The old current folder is restored here
    // because work_ is destroyed only after TearDown, and the process should not still be standing
    // in it.
    device_.reset();
    stop_thread_pool();
    for (const char* name : fixture_settings) ::unsetenv(name);
    std::filesystem::current_path(previous_folder_);
  }

  // Returns the runner's failure count. Items keep the order of sources, which decides the batch
  // each one lands in.
  int32_t run(const std::vector<std::string>& sources, const char* rule_name = "model") {
    conversion_item_list_t items;
    for (const std::string& s : sources) EXPECT_NE(items.append(s.c_str(), rule(rule_name)), nullptr);
    return conversion_batch_runner()->run_conversions(*device_, items);
  }

  // The arguments of every converter run, ordered by their first argument.
  std::vector<args_t> runs() const {
    std::vector<args_t> all;
    // If no converter ran there is no log; the stream then yields no lines and the result is
    // empty, which BadTemplateCountsOneFailureWithoutARun relies on.
    std::ifstream in(log_path_);
    std::string line;
    while (std::getline(in, line)) {
      args_t args;
      std::stringstream fields(line);
      std::string field;
      while (std::getline(fields, field, '\t')) args.push_back(field);
      all.push_back(args);
    }
    // Workers finish in any order, so the log order varies between runs. Sorting makes it
    // comparable.
    std::sort(all.begin(), all.end());
    return all;
  }

  std::vector<std::string> infos() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages)
      if (m.level == msg_level_info) out.push_back(m.text);
    return out;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages)
      if (m.level == msg_level_error) out.push_back(m.text);
    return out;
  }

  static std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> paths;
    char number[16];
    for (int i = 0; i < count; ++i) {
      // Zero padding makes text order equal number order, so sorted runs line up with the slices
      // of the source list.
      std::snprintf(number, sizeof number, "%04d", i);
      paths.push_back(stem + number + ".wgm");
    }
    return paths;
  }

  // A run over `sources` (a slice of them) with the given extra arguments.
  static args_t batch(const std::vector<std::string>& sources, size_t from, size_t to) {
    // The slice is half open: from is included and to is not. The root arguments follow the
    // sources because these rules have no options.
    args_t args(sources.begin() + static_cast<long>(from), sources.begin() + static_cast<long>(to));
    args.push_back("-root");
    args.push_back("proj");
    return args;
  }

  install_tree_t tree_;
  file_system_scope_t file_system_;
  temp_folder_t work_;
  std::filesystem::path previous_folder_;
  std::string log_path_;
  std::unique_ptr<rcfs_device_t> device_;
};

TEST_F(conversion_batches_test_t, BatchLimitSplitsOneRule) {
  const auto sources = numbered("/m/s", 130);
  EXPECT_EQ(run(sources), 0);
  // 130 items at a limit of 64 give 64 + 64 + 2.
  EXPECT_EQ(runs(), (std::vector<args_t>{batch(sources, 0, 64), batch(sources, 64, 128), batch(sources, 128, 130)}));
  const std::vector<std::string> reported = infos();
  ASSERT_EQ(reported.size(), 130u);
  // There is one message for each item, not for each batch. The trailing space stands before the
  // empty options.
  EXPECT_EQ(std::count(reported.begin(), reported.end(), "[proj] fakeconv /m/s0007.wgm "), 1);
}

TEST_F(conversion_batches_test_t, CommandLineEstimateSplitsLongPaths) {
  const auto sources = numbered("/" + std::string(90, 'd'), 40);
  // 1 slash, 90 letters, 4 digits and 4 characters of extension make 99.
  ASSERT_EQ(sources[0].size(), 99u);
  EXPECT_EQ(run(sources), 0);
  // Batches close after 15 paths, far below the limit of 64, so here the length of the command
  // line splits them: 15 + 15 + 10.
  EXPECT_EQ(runs(), (std::vector<args_t>{batch(sources, 0, 15), batch(sources, 15, 30), batch(sources, 30, 40)}));
}

TEST_F(conversion_batches_test_t, RulesAndBatchLimitOneStartNewBatches) {
  // Changes the model rule alone. Its two items run separately, while the two items of the other
  // rule still share one run.
  rule("model")->batch_limit = 1;
  conversion_item_list_t items;
  items.append("/a.wgm", rule("model"));
  items.append("/b.wgm", rule("model"));
  items.append("/c.xmat", rule("other"));
  items.append("/d.xmat", rule("other"));
  EXPECT_EQ(conversion_batch_runner()->run_conversions(*device_, items), 0);
  EXPECT_EQ(runs(), (std::vector<args_t>{{"/a.wgm", "-root", "proj"},
                                         {"/b.wgm", "-root", "proj"},
                                         {"/c.xmat", "/d.xmat", "-other", "-root", "proj"}}));
}

TEST_F(conversion_batches_test_t, SourcesArriveWhereTheOptionsPlaceThem) {
  rule("model")->options.assign_cstr("-in%s -quick");
  EXPECT_EQ(run({"/a.wgm", "/my file.wgm"}), 0);
  // The sources take the place of %s instead of standing first, and each arrives as an argument of
  // its own, the path with a space unbroken. The messages below show the options unexpanded.
  EXPECT_EQ(runs(), (std::vector<args_t>{{"-in", "/a.wgm", "/my file.wgm", "-quick", "-root", "proj"}}));
  EXPECT_EQ(infos(), (std::vector<std::string>{"[proj] fakeconv /a.wgm -in%s -quick",
                                               "[proj] fakeconv /my file.wgm -in%s -quick"}));
}

TEST_F(conversion_batches_test_t, BadTemplateCountsOneFailureWithoutARun) {
  rule("model")->options.assign_cstr("-in%s %n");
  // Two items share the batch, yet the count is 1: a template that cannot be expanded fails the
  // batch as a whole before a process starts.
  EXPECT_EQ(run({"/a.wgm", "/b.wgm"}), 1);
  EXPECT_TRUE(runs().empty());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("fakeconv"), std::string::npos);
  EXPECT_NE(errors()[0].find("-in%s %n"), std::string::npos);
}

TEST_F(conversion_batches_test_t, ItemWithoutRuleCountsOne) {
  conversion_item_list_t items;
  items.append("/a.wgm", nullptr);
  items.append("/b.wgm", rule("model"));
  // The item without a rule adds 1 and an error message, and the next item is still converted.
  EXPECT_EQ(conversion_batch_runner()->run_conversions(*device_, items), 1);
  EXPECT_EQ(runs(), (std::vector<args_t>{{"/b.wgm", "-root", "proj"}}));
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(conversion_batches_test_t, ConverterThatCannotStartCountsOne) {
  rule("model")->converter.assign_cstr("noconv");
  EXPECT_EQ(run({"/a.wgm"}), 1);
  // The failed start is reported at info level, after the usual message for the item.
  EXPECT_EQ(infos(), (std::vector<std::string>{"[proj] noconv /a.wgm ", "Unable to create child process for 'noconv'!"}));
}

TEST_F(conversion_batches_test_t, ExitCodesAreSummedAndOutputsReported) {
  rule("model")->batch_limit = 1;
  ::setenv("FIXTURE_EXIT", "3", 1);
  // A limit of 1 gives three runs, each ending with 3, and the results add up to 9.
  EXPECT_EQ(run({"/a.wgm", "/b.wgm", "/c.wgm"}), 9);

  // The capture keeps growing, so it is emptied before each further run to compare that run's
  // messages alone.
  capture.messages.clear();
  ::setenv("FIXTURE_EXIT", "0", 1);
  ::setenv("FIXTURE_ERR", "warned\n", 1);
  EXPECT_EQ(run({"/a.wgm"}), 0);
  EXPECT_EQ(infos(), (std::vector<std::string>{"[proj] fakeconv /a.wgm ", "warned\n"}));

  capture.messages.clear();
  ::setenv("FIXTURE_OUT", "made\n", 1);
  EXPECT_EQ(run({"/a.wgm"}), 0);
  // FIXTURE_ERR is still set from the run before. Its text comes last and has no heading, while
  // the other output is announced by "output:".
  EXPECT_EQ(infos(), (std::vector<std::string>{"[proj] fakeconv /a.wgm ", "output:", "made\n", "warned\n"}));
}

// A converter's output too long for one message goes out in pieces that end
// at line breaks; shorter output is one message as it is. The limit is
// scaled down from the 2 GiB that one message can format.
TEST(conversion_report_text, LongOutputIsReportedInPiecesEndingAtLineBreaks) {
  const struct {
    const char* text;
    uint64_t limit;
    std::vector<std::string> messages;
  } cases[] = {
      {"a\nbc\n", 8, {"a\nbc\n"}},                       // shorter than the limit: whole
      {"one\ntwo\nthree\n", 8, {"one\ntwo", "three\n"}},  // cut at the last break of a piece
      {"one\ntwo\nthree", 9, {"one\ntwo", "three"}},
      {"abcdefghij\nkl\nm", 4, {"abcd", "efgh", "ij", "kl\nm"}},  // no break in a piece: cut at the limit
      {"\n\n\nabcd", 4, {"\n\n", "abcd"}},                       // empty lines stay lines
      {"\nabcd", 4, {"", "abcd"}},
      {"12345678", 8, {"12345678"}},                      // as long as the limit: one piece
  };
  // For "one\ntwo\nthree\n" and limit 8, the first 8 bytes end in a break. The cut falls there and
  // the break is dropped, giving "one\ntwo". The 6 bytes left fit the limit and go out unchanged,
  // final break included. In the row with limit 4, "kl\nm" is exactly 4 bytes and therefore is not
  // cut at its break.
  for (const auto& row : cases) {
    message_capture_t capture;
    conversion_report_text(string_dyn_t(row.text), row.limit);
    std::vector<std::string> infos;
    for (const auto& m : capture.messages) {
      EXPECT_EQ(m.level, msg_level_info);
      infos.push_back(m.text);
    }
    EXPECT_EQ(infos, row.messages) << row.text;
  }
}

TEST_F(conversion_batches_test_t, ConverterKilledBySignalCountsOne) {
  ::setenv("FIXTURE_KILL", "1", 1);
  // Both items are in one batch, so one killed process counts 1, whatever the number of its items
  // or of the signal.
  EXPECT_EQ(run({"/a.wgm", "/b.wgm"}), 1);
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_EQ(errors(), std::vector<std::string>{"[proj] Converter 'fakeconv' was ended by signal 9."});
}

TEST_F(conversion_batches_test_t, DeviceHandsItsItemsToTheRunner) {
  device_->runner = conversion_batch_runner();
  // The fixture writes no output: the device would count the missing one.
  write_file(tree_.cache("/a.zgo"), "output");
  conversion_item_list_t items;
  items.append("/a.wgm", rule("model"));
  EXPECT_EQ(device_->run_conversions(items), 0);
  EXPECT_EQ(runs(), (std::vector<args_t>{{"/a.wgm", "-root", "proj"}}));
}

TEST_F(conversion_batches_test_t, BatchesRunAtOnceOnTheWorkers) {
  rule("model")->batch_limit = 1;
  ::setenv("FIXTURE_GATHER", "4", 1);
  // With FIXTURE_GATHER the log holds a start and an end line for each run instead of arguments,
  // so 8 runs leave 16 lines. Run one after another, the second line would already be "end".
  EXPECT_EQ(run(numbered("/s", 8)), 0);
  std::ifstream in(log_path_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 16u);
  // Every one of the first four runs started before any run ended.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), std::vector<std::string>(4, "start"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "end"), 8);
}

}  // namespace
}  // namespace zarun::test
