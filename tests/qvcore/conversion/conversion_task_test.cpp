/*
 * Checks how conversion_task_t turns a rule's options and a batch of sources into a program path
 * and an argument list. The fixture loads one rule; its command helper rewrites that rule's
 * options, hands the sources to a task and calls build_command. Options without %s follow the
 * sources, while options with %s are a template that places them, and "-root" with the root name
 * comes last either way. The last test calls add_words directly, without a rule.
 */
#include "qvcore/conversion/conversion_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "platform/executable_suffix.h"

namespace zarun::test {
namespace {

const char* const task_rules = R"(
  config : config { rulelists[] : rules }
  rulelist : rules { elements[] : model }
  rule : model { src_extension : ".wgm"  dst_extension : ".zgo"  converter : wgm2zgo }
)";

class conversion_task_test_t : public rules_fixture_t {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use rule("model")
  // without checking for null.
  void SetUp() override { ASSERT_TRUE(load_rules(task_rules)); }

  // The command for `sources` with the options set to `options`; false when
  // it cannot be built.
  bool command(const char* options, const std::vector<std::string>& sources, std::vector<std::string>& arguments,
               std::string* executable = nullptr) {
    rule("model")->options.assign_cstr(options);
    array_dyn_t<string_dyn_t> batch;
    for (const std::string& s : sources) batch.append(string_dyn_t(s.c_str()));
    // The task takes the strings out of batch, which is why it has to be empty right afterwards.
    conversion_task_t task(rule("model"), "R", "", batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(task.priority, 1);
    EXPECT_STREQ(task.name, "conversion_task_t");
    string_dyn_t program;
    array_dyn_t<string_dyn_t> args;
    const bool built = task.build_command(program, args);
    // Arguments are copied out even when the build failed, and cleared first so that none from an
    // earlier call remain.
    arguments.clear();
    for (const string_dyn_t& a : args) arguments.push_back(a.c_str());
    if (executable != nullptr) *executable = program.c_str();
    return built;
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages)
      if (m.level == msg_level_error) out.push_back(m.text);
    return out;
  }
};

using args_t = std::vector<std::string>;

TEST_F(conversion_task_test_t, ArgumentsFollowTheOptions) {
  struct case_t {
    const char* options;
    args_t sources;
    args_t expected;
  };
  const args_t ab{"/a.wgm", "/b.wgm"};
  // Text right before %s ends as an argument of its own, while text right after it sticks to the
  // last source: "x%sy" with /a and /b gives x, /a, /by. In a template %% becomes one %.
  const case_t cases[] = {
      {"", ab, {"/a.wgm", "/b.wgm", "-root", "R"}},
      {"-tangent", ab, {"/a.wgm", "/b.wgm", "-tangent", "-root", "R"}},
      {"%s -format ukv", ab, {"/a.wgm", "/b.wgm", "-format", "ukv", "-root", "R"}},
      {" \t%s   -format\tx  ukv \r\n", ab, {"/a.wgm", "/b.wgm", "-format\tx", "ukv", "-root", "R"}},
      {"-in%s -quick", ab, {"-in", "/a.wgm", "/b.wgm", "-quick", "-root", "R"}},
      {"-a %s -b %s", ab, {"-a", "/a.wgm", "/b.wgm", "-b", "/a.wgm", "/b.wgm", "-root", "R"}},
      {"x%sy", {"/a", "/b"}, {"x", "/a", "/by"}},
      {"%s%s", {"/a"}, {"/a", "/a"}},
      {"-p%% %s", {"/a"}, {"-p%", "/a"}},
      {"-p%% -q", {"/a"}, {"/a", "-p%%", "-q"}},  // not a template: as written
      {"%s %s %s %s %s %s", {"/a"}, {"/a", "/a", "/a", "/a", "/a", "/a"}},
      // Sources with blanks or looking like options stay one argument each.
      {"", {"/my file.wgm", "/-root x.wgm"}, {"/my file.wgm", "/-root x.wgm", "-root", "R"}},
      {"-in%s -quick", {"/my file.wgm"}, {"-in", "/my file.wgm", "-quick", "-root", "R"}},
  };
  for (const case_t& c : cases) {
    args_t arguments;
    ASSERT_TRUE(command(c.options, c.sources, arguments)) << c.options;
    args_t expected = c.expected;
    // Short cases leave out the closing pair, which is added here: {"x", "/a", "/by"} has "/a"
    // next to last, so "-root" and "R" follow. The size test comes first because size() - 2 would
    // wrap around for a shorter list.
    if (expected.size() < 2 || expected[expected.size() - 2] != "-root") {
      expected.push_back("-root");
      expected.push_back("R");
    }
    EXPECT_EQ(arguments, expected) << c.options;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(conversion_task_test_t, BadTemplatesAreReportedNotFormatted) {
  // Each entry holds a %s and so counts as a template. There %n, %d and a lone % at the end are
  // refused, and so is a seventh %s; six still pass in the table above.
  const char* const bad[] = {"-in%s %n", "-a%d %s", "-in%s -x%", "%s %s %s %s %s %s %s", "-o %s%"};
  for (const char* options : bad) {
    capture.messages.clear();
    args_t arguments;
    EXPECT_FALSE(command(options, {"/a.wgm"}, arguments)) << options;
    ASSERT_EQ(errors().size(), 1u) << options;
    EXPECT_NE(errors()[0].find("wgm2zgo"), std::string::npos);
    EXPECT_NE(errors()[0].find(options), std::string::npos);
  }
}

TEST_F(conversion_task_test_t, ExecutablePathIsNeverCut) {
  args_t arguments;
  std::string executable;
  ASSERT_TRUE(command("", {"/a"}, arguments, &executable));
  EXPECT_EQ(executable, std::string("./wgm2zgo") + platform::executable_suffix);

  // sizeof counts the terminating zero and the + 1 gives it back. An empty suffix leaves 253
  // letters, and 2 + 253 = 255.
  const std::string longest(253 - sizeof(platform::executable_suffix) + 1, 'c');  // "./" + name + suffix = 255
  rule("model")->converter.assign_cstr(longest.c_str());
  ASSERT_TRUE(command("", {"/a"}, arguments, &executable));
  EXPECT_EQ(executable.size(), 255u);

  const std::string too_long = longest + "c";
  rule("model")->converter.assign_cstr(too_long.c_str());
  EXPECT_FALSE(command("", {"/a"}, arguments));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find(too_long), std::string::npos);
}

TEST(conversion_task_words, OnlyTheSpaceSeparates) {
  array_dyn_t<string_dyn_t> arguments;
  // Runs of spaces, also at the ends, make no empty arguments, but a tab or line end stays inside
  // its word.
  const std::string text = "  a\tb   c\n ";
  ASSERT_TRUE(conversion_task_t::add_words(arguments, text.data(), text.size()));
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_STREQ(arguments[0].c_str(), "a\tb");
  EXPECT_STREQ(arguments[1].c_str(), "c\n");
  // Words are appended to what the array holds, so empty text succeeds and leaves the two there.
  ASSERT_TRUE(conversion_task_t::add_words(arguments, "", 0));
  EXPECT_EQ(arguments.size(), 2u);
}

}  // namespace
}  // namespace zarun::test
