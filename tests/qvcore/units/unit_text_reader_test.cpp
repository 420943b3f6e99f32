/*
 * Runs include directives against files held in memory and checks the tokens delivered, the
 * messages reported and the line numbers in them. A test fills test::memory_files(), opens a top
 * text and scans; a directive takes effect during the scan that reaches it, so one scan can pass
 * from file to file. The files being read form a stack, and location reports walk it from the
 * innermost file outwards. A refused include makes the scan fail, whereas a malformed directive is
 * reported and its line skipped, after which the same scan goes on.
 */
#include "qvcore/units/unit_text_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/unit_text_fixture.h"

namespace zarun {
namespace {

using strings = std::vector<std::string>;
using include_test = test::unit_text_fixture_t;

TEST_F(include_test, IncludedTextContinuesTheIncludingFile) {
  test::memory_files()["/def/b.uki"] = "b : 2\r\n";
  open("a : 1\r\n@include \"b.uki\"\r\nc : 3\r\n}");
  std::string seen;
  // The closing bracket also makes this scan succeed, but with an empty name, so the length is
  // what ends the loop.
  while (scan(expect_attribute_name) && reader->string_value.length() > 0) {
    seen += reader->string_value.c_str();
    ASSERT_TRUE(scan(expect_colon));
    ASSERT_TRUE(scan(expect_integer));
    seen += std::to_string(reader->int_value);
  }
  EXPECT_EQ(seen, "a1b2c3");
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(include_test, NestedErrorNamesEveryDirectiveLine) {
  // The name c.uki is looked up beside the file that includes it, in /def/sub, not beside the top
  // file.
  test::memory_files()["/def/sub/b.uki"] = "\n@include \"c.uki\"\n";
  test::memory_files()["/def/sub/c.uki"] = "x\n\n  ?";
  // The backslash in the name is turned into a slash before the lookup, so this finds
  // /def/sub/b.uki.
  open("// first\n@include \"sub\\b.uki\" // on line two\n\n");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(texts(), (strings{"[unit] File '<SYSFS>/def/sub/c.uki', line 3:",
                              "Included at '<SYSFS>/def/sub/b.uki', line 2:",
                              "Included at '<SYSFS>/def/a.ukv', line 2:",
                              "Expecting attribute name or closing bracket, found '?'"}));
}

TEST_F(include_test, IncludingFileCountsOnAfterTheIncludedOne) {
  test::memory_files()["/def/b.uki"] = "\n\n\n";
  open("@include \"b.uki\"\n\n?");
  EXPECT_FALSE(scan(expect_colon));
  EXPECT_EQ(texts(), (strings{"[unit] File '<SYSFS>/def/a.ukv', line 3:", "Expecting ':', found '?'"}));
}

struct refused_case_t {
  // Type 1 is reported as UFS and 2 as SYSFS. The include error calls 0 and 7 UNKNOWNFS.
  uint32_t device_type;
  const char* name;
  strings messages;  // after the location report
};

TEST_F(include_test, RefusedNames) {
  const refused_case_t cases[] = {
      {2, "../c.uki",
       {"Can not include a file, absolute or parent-relative paths are forbidden ('../c.uki' requested)."}},
      {2, "x/../../c.uki",
       {"Can not include a file, absolute or parent-relative paths are forbidden ('x/../../c.uki' requested)."}},
      {2, "x\\..\\c.uki",
       {"Can not include a file, absolute or parent-relative paths are forbidden ('x\\..\\c.uki' requested)."}},
      {2, "..",
       {"Can not include a file, absolute or parent-relative paths are forbidden ('..' requested)."}},
      {2, "/x/c.uki",
       {"Can not include a file, absolute or parent-relative paths are forbidden ('/x/c.uki' requested)."}},
      {2, "\\x\\c.uki",
       {"Can not include a file, absolute or parent-relative paths are forbidden ('\\x\\c.uki' requested)."}},
      {0, "c.uki", {"Can not include a file in UNKNOWNFS realm ('c.uki' requested)."}},
      {7, "c.uki", {"Can not include a file in UNKNOWNFS realm ('c.uki' requested)."}},
      {2, "missing.uki", {"Failed to open the file '<SYSFS>/def/missing.uki'."}},
  };
  for (const refused_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    capture.messages.clear();
    // The x on the next line would be a valid name, so a false result shows that a refused include
    // stops the scan instead of skipping the line.
    open(std::string("@include \"") + c.name + "\"\nx", "/def/a.ukv", c.device_type);
    EXPECT_FALSE(scan(expect_attribute_name));
    // The location report says SYSFS for types 0 and 7 too, although the include error that
    // follows it says UNKNOWNFS.
    strings expected{std::string("[unit] File '<") + (c.device_type == 1 ? "UFS" : "SYSFS") +
                     ">/def/a.ukv', line 1:"};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(texts(), expected);
  }
}

TEST_F(include_test, NamesThatOnlyLookParentRelativeAreIncluded) {
  // Only a path part that is exactly two dots counts as parent-relative. Here the dots are just
  // part of longer names.
  test::memory_files()["/def/a..b/..c.uki"] = "x";
  open("@include \"a..b/..c.uki\"\n");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(include_test, UnifiedRootDeviceWarnsOfParentRelativeNamesAndTakesAbsoluteOnes) {
  // The key keeps its two dots because the path is opened as joined, without being shortened to
  // /c.uki first.
  test::memory_files()["/def/../c.uki"] = "x";
  test::memory_files()["/x/d.uki"] = "y";
  // The directive word is accepted in capitals and with a tab after it. The absolute name is used
  // as it stands and not joined to /def.
  open("@include \"..\\c.uki\"\n@INCLUDE\t\"/x/d.uki\"\n", "/def/a.ukv", 1);
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
  EXPECT_EQ(texts(), (strings{"[unit] File '<UFS>/def/a.ukv', line 1:",
                              "Detected include file using parent-relative path ('..\\c.uki'), expect misbehaviour."}));
  // Only a warning, so the file is still included and x is delivered by the scan that reported it.
  EXPECT_EQ(capture.messages[1].level, msg_level_warning);
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "y");
}

// One include loop. The messages quote the path as joined from the directive's spelling, while the
// comparison sees through single dots, doubled slashes and parent steps: /def/sub/../a.ukv is
// recognised as /def/a.ukv.
struct recursive_case_t {
  uint32_t device_type;
  std::string text;                          // of /def/a.ukv
  std::map<std::string, std::string> files;  // besides a.ukv
  strings messages;
};

// A file that includes itself, directly or through others, under any
// spelling of its path. The files are served under the spellings too, as a
// real device would.
TEST_F(include_test, RecursiveIncludesAreRefusedWhateverTheSpelling) {
  const recursive_case_t cases[] = {
      {2, "@include \"a.ukv\"\n", {},
       {"[unit] File '<SYSFS>/def/a.ukv', line 1:", "Recursive include of '/def/a.ukv' refused."}},
      {2, "@include \"b.uki\"\n", {{"/def/b.uki", "\n@include \"a.ukv\"\n"}},
       {"[unit] File '<SYSFS>/def/b.uki', line 2:", "Included at '<SYSFS>/def/a.ukv', line 1:",
        "Recursive include of '/def/a.ukv' refused."}},
      {2, "@include \"./a.ukv\"\n", {{"/def/./a.ukv", "@include \"./a.ukv\"\n"}},
       {"[unit] File '<SYSFS>/def/a.ukv', line 1:", "Recursive include of '/def/./a.ukv' refused."}},
      {2, "@include \".\\a.ukv\"\n", {{"/def/./a.ukv", "x"}},
       {"[unit] File '<SYSFS>/def/a.ukv', line 1:", "Recursive include of '/def/./a.ukv' refused."}},
      {2, "@include \"b.uki\"\n", {{"/def/b.uki", "\n@include \".//a.ukv\"\n"}, {"/def/.//a.ukv", "x"}},
       {"[unit] File '<SYSFS>/def/b.uki', line 2:", "Included at '<SYSFS>/def/a.ukv', line 1:",
        "Recursive include of '/def/.//a.ukv' refused."}},
      {1, "@include \"sub/../a.ukv\"\n", {{"/def/sub/../a.ukv", "x"}},
       {"[unit] File '<UFS>/def/a.ukv', line 1:",
        "Detected include file using parent-relative path ('sub/../a.ukv'), expect misbehaviour.",
        "[unit] File '<UFS>/def/a.ukv', line 1:", "Recursive include of '/def/sub/../a.ukv' refused."}},
  };
  for (const recursive_case_t& c : cases) {
    SCOPED_TRACE(c.text);
    capture.messages.clear();
    // Replaces the whole map, so no file of an earlier row can satisfy an include in this one. The
    // top file has to be added after this assignment or it would be lost.
    test::memory_files() = c.files;
    test::memory_files()["/def/a.ukv"] = c.text;
    open(c.text, "/def/a.ukv", c.device_type);
    EXPECT_FALSE(scan(expect_attribute_name));
    EXPECT_EQ(texts(), c.messages);
  }
}

TEST_F(include_test, DepthIsCappedAt32) {
  // f1 to f40, each including the next; the deepest reachable file is f32.
  for (int i = 1; i <= 40; ++i) {
    test::memory_files()["/def/f" + std::to_string(i) + ".uki"] =
        "v" + std::to_string(i) + "\n@include \"f" + std::to_string(i + 1) + ".uki\"\n";
  }
  // The top file does not count towards the depth: f1 is at depth 1 and f32 at depth 32, so it is
  // the request for f33 that fails.
  open("@include \"f1.uki\"\n");
  for (int i = 1; i <= 32; ++i) {
    ASSERT_TRUE(scan(expect_attribute_name)) << i;
    EXPECT_EQ(reader->string_value.c_str(), "v" + std::to_string(i));
  }
  EXPECT_FALSE(scan(expect_attribute_name));
  const strings messages = texts();
  // Entry 0 is f32, entries 1 to 31 are f31 down to f1, entry 32 is the top file and entry 33 is
  // the error.
  ASSERT_EQ(messages.size(), 34u);  // the innermost file, 32 including files, the error
  EXPECT_EQ(messages.front(), "[unit] File '<SYSFS>/def/f32.uki', line 2:");
  EXPECT_EQ(messages[1], "Included at '<SYSFS>/def/f31.uki', line 2:");
  EXPECT_EQ(messages[32], "Included at '<SYSFS>/def/a.ukv', line 1:");
  EXPECT_EQ(messages.back(), "Include depth above 32 ('f33.uki' requested).");
}

TEST_F(include_test, DisabledIncludes) {
  test::memory_files()["/def/b.uki"] = "x";
  open("@include \"b.uki\"\n");
  // Setting this after open is early enough, because the directive is acted on only when the scan
  // reaches it.
  reader->includes_disabled = 1;
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(texts(), (strings{"[unit] File '<SYSFS>/def/a.ukv', line 1:", "File includes are disabled."}));
}

TEST_F(include_test, UnreadableFileIsReportedWithoutLocation) {
  test::memory_files()["/def/b.uki"] = "x";
  // The file exists but reading it fails. Unlike a missing file, which is reported with the line
  // of its directive, this gives a single message that names the file itself.
  test::unreadable_files().push_back("/def/b.uki");
  open("@include \"b.uki\"\n");
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(texts(), (strings{"[unit] Error while reading units from file '<SYSFS>/def/b.uki'."}));
}

// A bad directive is reported, its line skipped, and scanning goes on.
TEST_F(include_test, BadDirectivesSkipTheirLine) {
  using namespace std::string_literals;
  const struct {
    // A std::string, because the row with a zero byte would be cut short if it were held as a
    // plain pointer.
    std::string line;
    const char* found;
  } cases[] = {
      {"@include \"\"", "\""},
      {"@include b.uki", "b"},
      {"@include \"b.uki\" \"c.uki\"", "\"c.uki\""},
      {"@include \"b.uki\" x", "x"},
      {"@include \"b\0.uki\""s, "\"b"},  // a zero byte would cut the name short
      {"@include \r", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    capture.messages.clear();
    // If a bad directive were obeyed after all, the scan would deliver this word instead of x.
    test::memory_files()["/def/b.uki"] = "never";
    open(c.line + "\nx");
    ASSERT_TRUE(scan(expect_attribute_name)) << last_message();
    EXPECT_STREQ(reader->string_value.c_str(), "x");
    // The line feed that ends the skipped line is still counted, even in the last row, where it is
    // itself the unexpected character.
    EXPECT_EQ(reader->top->line, 2u);
    EXPECT_EQ(texts(), (strings{"[unit] File '<SYSFS>/def/a.ukv', line 1:",
                                std::string("Expecting include file name, found '") + c.found + "'"}));
  }
}

// The rest of a bad directive's line, or a block comment, may hold comment
// starts on a last line without a line feed. Scanning them must not search
// for the line's end once per start: these 16 MB lines are read in linear
// time, where such searches would take the better part of an hour.
TEST_F(include_test, CommentStartsOnALongLastLineWithoutLineFeed) {
  const uint64_t size = uint64_t{16} << 20;
  std::string slashes;
  std::string stars;
  // Each round adds four characters, so size / 4 rounds give texts of exactly 16 MB.
  for (uint64_t i = 0; i < size / 4; ++i) {
    slashes += "////";
    stars += "*a//";  // never "*/"
  }
  const strings after_directive{"[unit] File '<SYSFS>/def/a.ukv', line 1:", "Expecting include file name, found 'x'",
                                "[unit] File '<SYSFS>/def/a.ukv':", "Unexpected end of file."};
  const struct {
    const char* what;
    std::string text;
    strings messages;
  } cases[] = {
      {"hashes", "@include x " + std::string(size, '#'), after_directive},
      {"slashes", "@include x " + slashes, after_directive},
      {"block comment", "/*" + stars, {"[unit] File '<SYSFS>/def/a.ukv':", "Unexpected end of file."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    capture.messages.clear();
    open(c.text);
    EXPECT_FALSE(scan(expect_attribute_name));
    EXPECT_EQ(texts(), c.messages);
  }
}

TEST_F(include_test, DirectiveMustStartItsLineAndEndWithABlank) {
  // After leading blanks the '@' is an ordinary unexpected character, so the scan fails instead of
  // skipping the line. The same holds when a line feed directly follows the word.
  open("  @include \"b.uki\"\n");
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(last_message(), "Expecting attribute name or closing bracket, found '@'");
  open("@include\n");
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(last_message(), "Expecting attribute name or closing bracket, found '@'");
}

// A line comment after the name takes the line feed: the directive goes on
// to the next line, which an empty line ends.
TEST_F(include_test, CommentAfterTheNameCarriesTheDirectiveOn) {
  test::memory_files()["/def/b.uki"] = "y";
  open("@include \"b.uki\" // note\n\nx");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "y");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
  EXPECT_EQ(reader->top->line, 3u);

  capture.messages.clear();
  open("@include \"b.uki\" // note\nz\nx");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
  EXPECT_EQ(texts(), (strings{"[unit] File '<SYSFS>/def/a.ukv', line 2:", "Expecting include file name, found 'z'"}));
}

TEST_F(include_test, EndOfTextInsideADirective) {
  // The name is complete, but the include takes place only once a line feed ends the directive.
  // The end of the text is therefore an error with nothing to quote.
  open("@include \"b.uki\"");
  EXPECT_FALSE(scan(expect_attribute_name));
  EXPECT_EQ(texts(), (strings{"[unit] File '<SYSFS>/def/a.ukv', line 1:", "Expecting include file name, found ''"}));
}

// An included file may leave an expectation in force for the including one.
TEST_F(include_test, CommentOpenedInAnIncludedFileEndsInTheIncludingOne) {
  test::memory_files()["/def/b.uki"] = "y /* open\n";
  open("@include \"b.uki\"\n still */ x");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "y");
  ASSERT_TRUE(scan(expect_attribute_name));
  EXPECT_STREQ(reader->string_value.c_str(), "x");
}

TEST_F(include_test, EndOfFileUnwindsTheIncludeStack) {
  test::memory_files()["/def/b.uki"] = "// nothing\n";
  open("@include \"b.uki\"\n");
  EXPECT_TRUE(scan(expect_end_of_file));
  // Both files have been taken off the stack, so there is no current file left whose line could be
  // read.
  EXPECT_EQ(reader->top, nullptr);
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
}  // namespace zarun
