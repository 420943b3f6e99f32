/*
 * Runs validate_conversion_tools against small scripts that play the converters, and checks the
 * version stored in each rule and the messages given. Rules are loaded from text by the base
 * fixture, and a script answers the -V call with a chosen text. In these tests validation returns
 * true even when a converter is missing or gives no version: that is told by an info message and
 * leaves the rule's version as it was. One set of rules is validated both without and with worker
 * threads, and the result has to be the same.
 */
#include "qvcore/conversion/conversion_tool_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "converter_scripts.h"
#include "qvcore/thread/thread_test_support.h"
#include "qvcore/thread/worker_pool.h"

namespace zarun::test {
namespace {

class conversion_tool_validation_test : public rules_fixture_t {
 protected:
  // Everything but debug output is kept, so an unexpected warning or error also breaks the
  // comparisons with the expected list.
  std::vector<captured_message_t> infos() const {
    std::vector<captured_message_t> out;
    for (const captured_message_t& m : capture.messages)
      if (m.level != msg_level_debug) out.push_back(m);
    return out;
  }
  static std::string version(const char* rule_name) { return rule(rule_name)->converter_version.c_str(); }
  // Validates the loaded `shared_rules` with fresh scripts and checks what
  // came of it.
  void expect_shared_rules_validated();

  converter_scripts_t scripts;
};

struct answer_case_t {
  const char* answer;
  const char* version;  // null: "version not reported"
};

TEST_F(conversion_tool_validation_test, the_version_is_the_trimmed_text_after_the_mark) {
  ASSERT_TRUE(load_rules(R"(
    config : config { rulelists[] : rules }
    rulelist : rules { elements[] : texts }
    rule : texts { src_extension : ".txt"  converter : tool }
  )"));
  // The mark must open the answer, in lower case and with no blank before the colon. Blanks are
  // trimmed at the end alone: "version: 3.4 \t\f\r\n" gives " 3.4" with its leading space. A mark
  // with nothing after it reports an empty version, which is not the same as reporting none.
  const answer_case_t cases[] = {
      {"version:3.4\n", "3.4"},
      {"version:3.4\r\n", "3.4"},
      {"version: 3.4 \t\f\r\n", " 3.4"},
      {"version:1 beta 2\n", "1 beta 2"},
      {"version:\n", ""},
      {"version:3.4\nmore lines\n", "3.4\nmore lines"},
      {"VERSION:3.4\n", nullptr},
      {"version :3.4\n", nullptr},
      {" version:3.4\n", nullptr},
      {"", nullptr},
  };
  scripts.add("tool", "");
  for (const answer_case_t& c : cases) {
    SCOPED_TRACE(c.answer);
    scripts.set_answer("tool", c.answer);
    // The planted value tells the two outcomes apart: "version:\n" replaces it with an empty text,
    // an answer without the mark leaves "old".
    rule("texts")->converter_version.assign_cstr("old");
    capture.messages.clear();
    EXPECT_TRUE(validate_conversion_tools());
    if (c.version != nullptr) {
      EXPECT_EQ(version("texts"), c.version);
      EXPECT_EQ(infos(), std::vector<captured_message_t>{});
    } else {
      EXPECT_EQ(version("texts"), "old");
      const std::vector<captured_message_t> expected = {{msg_level_info, "tool: version not reported!"}};
      EXPECT_EQ(infos(), expected);
    }
  }
}

// Each converter serves two rules. "answering" and "missing" are shared across the two rule lists,
// so an answer remembered for one list alone would show up as a second run.
const char* const shared_rules = R"(
  config : config { rulelists[] : first  rulelists[] : second }
  rulelist : first { elements[] : a  elements[] : b }
  rulelist : second { elements[] : c  elements[] : d  elements[] : e  elements[] : f }
  rule : a { src_extension : ".a"  converter : answering }
  rule : b { src_extension : ".b"  converter : missing }
  rule : c { src_extension : ".c"  converter : answering }
  rule : d { src_extension : ".d"  converter : missing }
  rule : e { src_extension : ".e"  converter : silent }
  rule : f { src_extension : ".f"  converter : silent }
)";

TEST_F(conversion_tool_validation_test, a_converter_that_answers_runs_once_the_others_once_per_rule) {
  // Without workers each converter runs where its first rule stands; with
  // them the first runs are made ahead, together: the same runs, versions
  // and messages either way.
  ensure_run_context_system();
  ASSERT_TRUE(load_rules(shared_rules));
  for (const int32_t workers : {0, 3}) {
    SCOPED_TRACE(workers);
    // With 0 no pool is started at all. A failed check inside the helper does not leave this loop,
    // so a started pool is still stopped.
    if (workers != 0) start_thread_pool(worker_strategy_explicit, workers, 0);
    expect_shared_rules_validated();
    if (workers != 0) stop_thread_pool();
  }
}

void conversion_tool_validation_test::expect_shared_rules_validated() {
  // Scripts of its own: their counts of runs start at nothing.
  converter_scripts_t fresh;
  capture.messages.clear();
  // The rules stay loaded between the two passes. Versions left from the first would hide a rule
  // that the second pass missed, since an unreported version is not overwritten.
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) rule(name)->converter_version.clear();
  const std::string forty = "1234567890123456789012345678901234567890";
  fresh.add("answering", "version:" + forty + "\r\n");
  fresh.add("silent", "no version here\n");
  EXPECT_TRUE(validate_conversion_tools());
  EXPECT_EQ(fresh.starts("answering"), "-V\n");
  // Without a version there is nothing to reuse, so the script runs for rule e and again for rule
  // f.
  EXPECT_EQ(fresh.starts("silent"), "-V\n-V\n");
  // The whole version, for every rule: a cut one would never match the
  // version the converter writes into its dependency files.
  EXPECT_EQ(version("a"), forty);
  EXPECT_EQ(version("c"), forty);
  EXPECT_EQ(version("b"), "");
  EXPECT_EQ(version("d"), "");
  EXPECT_EQ(version("e"), "");
  // The messages come in the order of the rules b, d, e, f, whatever order the runs finish in.
  const std::vector<captured_message_t> expected = {
      {msg_level_info, "missing: not found!"},
      {msg_level_info, "missing: not found!"},
      {msg_level_info, "silent: version not reported!"},
      {msg_level_info, "silent: version not reported!"},
  };
  EXPECT_EQ(infos(), expected);
}

TEST_F(conversion_tool_validation_test, rules_without_a_converter_and_a_missing_configuration_ask_nobody) {
  ASSERT_TRUE(load_rules(R"(
    config : config { rulelists[] : rules }
    rulelist : rules { elements[] : legacy }
    rule : legacy { src_extension : ".old" }
  )"));
  // The rule names no converter, which is not reported as "not found"; the second call has no
  // configuration to walk through.
  EXPECT_TRUE(validate_conversion_tools());
  drop_conversion_config();
  EXPECT_TRUE(validate_conversion_tools());
  EXPECT_EQ(infos(), std::vector<captured_message_t>{});
}

TEST_F(conversion_tool_validation_test, a_converter_path_longer_than_255_bytes_is_not_started) {
  // That makes 256 bytes, one more than a path may have.
  const std::string name(254, 'c');  // "./" + 254 bytes
  ASSERT_TRUE(load_rules("config : config { rulelists[] : rules }\n"
                         "rulelist : rules { elements[] : long }\n"
                         "rule : long { src_extension : \".x\"  converter : \"" +
                         name + "\" }"));
  // The program that the path cut to 255 bytes would name.
  const std::string cut = scripts.folder() / name.substr(0, 253);
  // This decoy has a path of 2 + 253 = 255 bytes and answers with version 1. If the long path were
  // cut, the decoy would run and the rule's version would be "1" instead of empty.
  write_file(cut, "#!/bin/sh\necho version:1\n");
  ::chmod(cut.c_str(), 0755);
  EXPECT_TRUE(validate_conversion_tools());
  EXPECT_EQ(version("long"), "");
  const std::vector<captured_message_t> expected = {{msg_level_info, name + ": not found!"}};
  EXPECT_EQ(infos(), expected);
}

}  // namespace
}  // namespace zarun::test
