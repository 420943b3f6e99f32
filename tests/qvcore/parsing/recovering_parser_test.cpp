#include "qvcore/parsing/recovering_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

constexpr int32_t end_kind = 0;

// Hands out a fixed list of token kinds, one per line, then the end.
struct list_scanner_t {
  text_parse_context_t& context;
  std::vector<int32_t> kinds;
  size_t next_index = 0;
  int32_t next() {
    if (next_index == kinds.size()) return end_kind;
    context.line = static_cast<uint32_t>(next_index + 1);
    return kinds[next_index++];
  }
};

// Reads the expected kinds in order; after an error it goes on with the next
// expected kind, as a rule does when it resumes at an error alternative.
struct sequence_parser_t : recovering_parser_t<list_scanner_t> {
  sequence_parser_t(text_parse_context_t& context, list_scanner_t& scanner)
      : recovering_parser_t(context, scanner, "syntax error", end_kind) {}
  uint32_t read(const std::vector<int32_t>& expected) {
    uint32_t accepted = 0;
    for (int32_t kind : expected) {
      if (aborted_) break;
      if (expect(kind)) ++accepted;
    }
    return accepted;
  }
  bool aborted() const { return aborted_; }
};

TEST(RecoveringParser, ReportsAgainOnlyAfterThreeShiftsAndAbortsAtTheEnd) {
  struct case_t {
    const char* name;
    std::vector<int32_t> tokens;
    std::vector<int32_t> expected;
    std::vector<std::string> reports;
    bool aborted;
  } cases[] = {
      {"clean", {1, 2, 3}, {1, 2, 3}, {}, false},
      // The mismatch is reported and keeps the lookahead; the next mismatch,
      // while recovering, drops it silently, and the token after it matches.
      {"one error", {1, 9, 2, 3}, {1, 2, 2, 2, 3}, {"[test] t.txt(2): syntax error (attribute: )"}, false},
      // Three shifts after the first error a new one is reported.
      {"two errors", {9, 1, 2, 3}, {1, 9, 1, 2, 4},
       {"[test] t.txt(1): syntax error (attribute: )", "[test] t.txt(4): syntax error (attribute: )"}, false},
      // Two shifts are not enough: the second error stays silent.
      {"error too soon", {9, 1, 3}, {1, 9, 1, 2}, {"[test] t.txt(1): syntax error (attribute: )"}, false},
      // An error at the end of the text while recovering ends the parse.
      {"end while recovering", {1, 9}, {1, 2, 2, 2}, {"[test] t.txt(2): syntax error (attribute: )"}, true},
  };
  for (const case_t& c : cases) {
    test::message_capture_t capture;
    text_parse_context_t context("test", "t.txt");
    list_scanner_t scanner{context, c.tokens};
    sequence_parser_t parser(context, scanner);
    parser.read(c.expected);
    std::vector<std::string> reports;
    for (const test::captured_message_t& m : capture.messages) reports.push_back(m.text);
    EXPECT_EQ(reports, c.reports) << c.name;
    EXPECT_EQ(parser.aborted(), c.aborted) << c.name;
    EXPECT_EQ(context.error != 0, !c.reports.empty()) << c.name;
  }
}

}  // namespace
}  // namespace zarun
