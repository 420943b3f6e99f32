// End to end: the test tool tobj_dump reads fixture definitions through the
// texture-object reader as a converter would (a file of the unified file
// system at a resource path) and prints the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tool_run.h"

namespace zarun {
namespace {

using run_result_t = test::tool_run_t;

// Hands the arguments to the tool: the definition file first, then optionally the resource path it
// is to be read under.
run_result_t run_tobj_dump(const std::vector<std::string>& args) { return test::run_test_tool("tobj_dump", args); }

std::string fixture(const std::string& name) { return std::string(ZARUN_TEST_FIXTURES_DIR) + "/formats/texobj/" + name; }

// The lines of the printout after the block for a record without steps.
std::string names_and_rest(const std::string& name_0, const std::string& rest) {
  // Slot 0 carries the given name and slots 1 to 6 are printed empty, so all seven lines appear
  // even for a record with a single image.
  std::string out = "map_names[0] \"" + name_0 + "\"\n";
  for (int i = 1; i < 7; ++i) out += "map_names[" + std::to_string(i) + "] \"\"\n";
  return out + rest;
}

// The same 40 bytes that the record test expects after a reset; an empty definition must leave
// them untouched.
const std::string default_block =
    "block 01 0a b1 70 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 03 03 03 00 00 00 00 00 00 00 "
    "00 01 71 00\n";

// Compares the whole printout, so a change to the tool's format breaks this test as well as a
// change to the reader. The bark image comes out as "/textures/wood/bark.tga" because its name is
// placed in the directory of the resource path, not of the fixture on disk.
TEST(TobjDump, PrintsTheRecordOfAWellFormedDefinition) {
  struct case_t {
    const char* fixture;
    std::string out;
  } cases[] = {
      {"oak.tobj",
       "block 01 0a b1 70 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 08 00 02 00 01 01 01 00 01 04 00 00 00 "
       "00 00 01 01 00\n" +
           names_and_rest("/textures/wood/bark.tga",
                          "usage 1\nmipgen 3\nmipgen[0] 2 0.25 0 0 0\nmipgen[1] 0 1 0 0 0\nmipgen[2] 4 2 255 128 0\n"
                          "quality 1\naniso 16\n")},
      {"empty.tobj", default_block + names_and_rest("", "usage 0\nmipgen 0\nquality 0\naniso 255\n")},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_tobj_dump({fixture(c.fixture), std::string("/textures/wood/") + c.fixture});
    // Without a started process the exit code and output mean nothing, so the test stops here.
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << c.fixture;
    EXPECT_EQ(r.out, c.out) << c.fixture;
    EXPECT_EQ(r.err, "") << c.fixture;
  }
}

TEST(TobjDump, AFailedParseReportsOnStandardErrorAndStillPrints) {
  struct case_t {
    const char* fixture;
    std::vector<std::string> args;  // after the file; none: the default resource path
    std::string err;
    std::string printed;  // a line the printout holds
  } cases[] = {
      {"bad_usage.tobj", {"/textures/wood/bad_usage.tobj"},
       "*** ERROR *** : [texobj parse] <MEMFILE><UFS>/textures/wood/bad_usage.tobj: You can not use 'usage ui' "
       "concurrently with any of the 'nomips' 'nocompress' 'color_space' options.\r\n"
       "*** ERROR *** : Parse error '<MEMFILE><UFS>/textures/wood/bad_usage.tobj'\r\n",
       "map_names[0] \"/textures/wood/ui/button.tga\"\n"},
      {"bad_order.tobj", {"/textures/wood/bad_order.tobj"},
       "*** ERROR *** : [texobj parse] syntax error in (<MEMFILE><UFS>/textures/wood/bad_order.tobj) at line 3 - token "
       "[quality]\r\n"
       "*** ERROR *** : Parse error '<MEMFILE><UFS>/textures/wood/bad_order.tobj'\r\n",
       "mipgen 1\nmipgen[0] 2 0.25 0 0 0\n"},
      {"bad_order.tobj", {},
       "*** ERROR *** : [texobj parse] syntax error in (<MEMFILE><UFS>/bad_order.tobj) at line 3 - token [quality]\r\n"
       "*** ERROR *** : Parse error '<MEMFILE><UFS>/bad_order.tobj'\r\n",
       "map_names[0] \"/bark.tga\"\n"},
  };
  for (const case_t& c : cases) {
    std::vector<std::string> args = {fixture(c.fixture)};
    // Adds nothing when the case lists no arguments, which leaves the tool to pick the default
    // path.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result_t r = run_tobj_dump(args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << c.fixture;
    EXPECT_EQ(r.err, c.err) << c.fixture;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.fixture << "\n" << r.out;
    // rfind from position 0 can match only at the start, so this is a prefix test: the printout
    // begins with the block.
    EXPECT_EQ(r.out.rfind("block ", 0), 0u) << c.fixture;
  }
}

// The quote and the backslash are escaped too, as \x22 and \x5c, so the closing quote of a printed
// name stays unambiguous. A two-byte UTF-8 character becomes two separate escapes. The odd bytes
// are supplied in the resource path and reach the output through the image name built from its
// directory.
TEST(TobjDump, QuotesEveryByteThatIsNotPlainTextAsHex) {
  const run_result_t r = run_tobj_dump({fixture("oak.tobj"), "/a\"b\\c\x7f\xc3\xa9\t/oak.tobj"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("map_names[0] \"/a\\x22b\\x5cc\\x7f\\xc3\\xa9\\x09/bark.tga\"\n"), std::string::npos) << r.out;
}

// An unreadable file has its own exit code, 2, apart from 1 for a failed parse, and prints no
// record at all. The empty name makes the path of the fixture directory itself, so a directory is
// covered as well as a missing file.
TEST(TobjDump, AFileThatCannotBeReadExitsWithTwo) {
  for (const std::string& file : {fixture("missing.tobj"), fixture("")}) {
    const run_result_t r = run_tobj_dump({file});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 2) << file;
    EXPECT_EQ(r.out, "") << file;
  }
}

}  // namespace
}  // namespace zarun
