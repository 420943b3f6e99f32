/*
 * Checks how the record of one converted output, its converter version and source paths, is stored
 * as a text file, read back, and read ahead without messages. The fixture sets up a temporary
 * installation, a device over it and a message capture. Tests then either write through the device
 * and look at the raw bytes on disk, or put raw bytes on disk and read them through the device.
 * Failures are judged by three things together: the return value, the captured messages, and
 * whether the caller's record and the folder are left as they should be.
 */
#include "qvcore/conversion/dependency_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/ufs/sysfs_backend.h"

namespace zarun::test {
namespace {

// Copies the sources in their stored order, so comparing two results also checks that the primary
// source stays in first place.
std::vector<std::string> sources_of(const dependency_record_t& record) {
  std::vector<std::string> out;
  for (const string_dyn_t& s : record.sources) out.push_back(s.c_str());
  return out;
}

class dependency_file_test : public ::testing::Test {
 protected:
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages) out.push_back(m.text);
    return out;
  }
  // Everything in the folder of the dependency file of `output`.
  std::vector<std::string> folder_names(const std::string& output) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(tree.dep(output)).parent_path()))
      names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no specified order, so the names are sorted to
    // make the comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters. The device is built from the install tree's path, so the
  // tree must come first, and since destruction runs backwards the file system scope outlives the
  // device and the capture.
  file_system_scope_t file_system;
  install_tree_t tree;
  rcfs_device_t device{"proj", tree.install().c_str()};
  message_capture_t capture;
};

// The primary source is set before the dependency because the opposite order reports errors, as
// the last test shows, and would spoil the checks for an empty capture. The tests of failing reads
// also use this record as their baseline: version "3.4" and two sources must still be there
// afterwards.
dependency_record_t chassis_record() {
  dependency_record_t record;
  record.version.assign_cstr("3.4");
  record.set_primary_source("/model/chassis.wtx");
  record.add_dependency("/model/chassis.wgm");
  return record;
}

TEST_F(dependency_file_test, a_record_is_written_as_crlf_lines_and_reads_back_equal) {
  const std::string expected = "version:3.4\r\n/model/chassis.wtx\r\n/model/chassis.wgm\r\n";
  ASSERT_TRUE(dependency_file_write(device, chassis_record(), "/model/chassis.zdx"));
  EXPECT_EQ(read_file(tree.dep("/model/chassis.zdx")), expected);
  // Written next to the file and renamed into place: nothing else is left.
  EXPECT_EQ(folder_names("/model/chassis.zdx"), std::vector<std::string>{"chassis.zdx"});

  dependency_record_t back;
  ASSERT_TRUE(dependency_file_read(device, back, "/model/chassis.zdx"));
  EXPECT_STREQ(back.version.c_str(), "3.4");
  EXPECT_EQ(sources_of(back), (std::vector<std::string>{"/model/chassis.wtx", "/model/chassis.wgm"}));

  // Bare LF line ends must give the same record as the CRLF that the writer produces. The check
  // for messages at the end covers the write and both reads.
  write_file(tree.dep("/model/lf.zdx"), "version:3.4\n/model/chassis.wtx\n/model/chassis.wgm\n");
  dependency_record_t lf;
  ASSERT_TRUE(dependency_file_read(device, lf, "/model/lf.zdx"));
  EXPECT_STREQ(lf.version.c_str(), "3.4");
  EXPECT_EQ(sources_of(lf), sources_of(back));
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(dependency_file_test, writing_replaces_the_file_instead_of_writing_into_it) {
  const std::string path = tree.dep("/m/a.zdx");
  write_file(path, "version:1.0\r\n/m/old.wtx\r\n");
  // A second name of the old file keeps the old text: the new file is a new one.
  ASSERT_EQ(::link(path.c_str(), (path + ".other").c_str()), 0);
  ASSERT_TRUE(dependency_file_write(device, chassis_record(), "/m/a.zdx"));
  EXPECT_EQ(read_file(path), "version:3.4\r\n/model/chassis.wtx\r\n/model/chassis.wgm\r\n");
  EXPECT_EQ(read_file(path + ".other"), "version:1.0\r\n/m/old.wtx\r\n");
}

TEST_F(dependency_file_test, writing_creates_missing_folders) {
  ASSERT_TRUE(dependency_file_write(device, chassis_record(), "/deep/er/still/x.zdx"));
  EXPECT_TRUE(exists(tree.dep("/deep/er/still/x.zdx")));
}

TEST_F(dependency_file_test, a_failed_write_leaves_neither_a_partial_nor_a_temporary_file) {
  // The target is a folder: the finished file cannot be renamed onto it.
  std::filesystem::create_directories(tree.dep("/m/a.zdx/inner"));
  EXPECT_FALSE(dependency_file_write(device, chassis_record(), "/m/a.zdx"));
  // The one name left is the folder standing in the way. A temporary file that was not cleaned up
  // would show as a second entry.
  EXPECT_EQ(folder_names("/m/a.zdx"), std::vector<std::string>{"a.zdx"});

  // The temporary file cannot be created: its folder is a file.
  write_file(tree.dep("/n"), "");
  capture.messages.clear();
  EXPECT_FALSE(dependency_file_write(device, chassis_record(), "/n/b.zdx"));
  ASSERT_FALSE(capture.messages.empty());
  // Only the last message is compared, and it names the path of the dependency file itself.
  EXPECT_EQ(capture.messages.back().text,
            "[fs] Failed to open file '" + tree.dep("/n/b.zdx") + "' in the create_truncate mode.");
  EXPECT_FALSE(exists(tree.dep("/n/b.zdx")));
}

// A record that lost a source to a failed append must not mark its output
// fresh: the old dependency file goes and no new one is written, so the
// next update converts the output again.
TEST_F(dependency_file_test, an_incomplete_record_removes_the_file_instead_of_writing_it) {
  // A valid file is put in place first, so that its absence afterwards proves the refused write
  // removed it and did not merely skip writing.
  write_file(tree.dep("/m/a.zdx"), "version:3.4\r\n/model/chassis.wtx\r\n/model/chassis.wgm\r\n");
  dependency_record_t record = chassis_record();
  // The flag is set by hand here; version and sources are otherwise good, so nothing else can be
  // the reason for the refusal.
  record.incomplete = true;
  EXPECT_FALSE(dependency_file_write(device, record, "/m/a.zdx"));
  EXPECT_FALSE(exists(tree.dep("/m/a.zdx")));
  // The folder itself must survive: iterating over a missing one would throw instead of giving an
  // empty list.
  EXPECT_EQ(folder_names("/m/a.zdx"), std::vector<std::string>{});
  // A record read back from a file is complete again.
  ASSERT_TRUE(dependency_file_write(device, chassis_record(), "/m/a.zdx"));
  // Reads into the same record, whose flag is still true from above, so the reader has to reset it
  // rather than just leave it alone.
  ASSERT_TRUE(dependency_file_read(device, record, "/m/a.zdx"));
  EXPECT_FALSE(record.incomplete);
}

TEST_F(dependency_file_test, an_output_without_a_system_location_is_refused) {
  // The name is 265 characters long: the slash, 260 times 'x' and the four of ".zdx". It and the
  // path that climbs with ".." fail in the same way, before a file is made, and are reported under
  // the output's own name.
  const std::string long_name = "/" + std::string(260, 'x') + ".zdx";
  for (const std::string& output : {std::string("/../../escape.zdx"), long_name}) {
    capture.messages.clear();
    EXPECT_FALSE(dependency_file_write(device, chassis_record(), output.c_str()));
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_EQ(capture.messages.back().text, output + ": failed to get system location of dependency file.");
  }
  EXPECT_FALSE(exists(tree.install() + "/rsrc/escape.zdx"));
}

// A missing file is an ordinary case, so it gives false without a message, whereas a malformed one
// reports an error in the cases below. Either way the record passed in keeps its old contents.
TEST_F(dependency_file_test, reading_a_missing_file_fails_quietly) {
  dependency_record_t record = chassis_record();
  EXPECT_FALSE(dependency_file_read(device, record, "/m/none.zdx"));
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_STREQ(record.version.c_str(), "3.4");
}

// Puts raw texts on disk and reads them twice, directly and ahead. Outer blanks of a source line
// go and inner ones stay, so "  /x.wtx  trailing  " gives "/x.wtx  trailing", while a version ends
// at its first blank. The last version line wins, even an empty one, which then counts as missing.
// An empty line is an error. A "." or ".." component is refused in the primary source, yet
// "/m/../shared.wgm" passes as a later one, and "..x" is just a name.
TEST_F(dependency_file_test, what_the_reader_accepts_and_refuses) {
  const std::string long_version(40, 'v');
  // An empty `error` marks a text that must read; otherwise `version` and `sources` are not looked
  // at.
  struct case_t {
    std::string text;
    std::string version;               // expected, when it reads
    std::vector<std::string> sources;  // expected, when it reads
    std::string error;                 // expected message, when it fails ("%s" = the output path)
  } const cases[] = {
      {"version:3.4\n/a.wtx", "3.4", {"/a.wtx"}, ""},  // a last line without LF
      {"/a.wtx\r\n/b.wgm\r\nversion:2\r\n", "2", {"/a.wtx", "/b.wgm"}, ""},
      {"version:1\r\nversion:2\r\n/a\r\n", "2", {"/a"}, ""},
      // A source is its whole line: a name cut at a blank names another file.
      {"  /x.wtx  trailing  \r\nversion:1\r\n", "1", {"/x.wtx  trailing"}, ""},
      {"version:1\r\n/a b.wtx\r\n/c d.wgm \r\n", "1", {"/a b.wtx", "/c d.wgm"}, ""},
      {"version:1\r\n/a\tb.wtx\r\n", "1", {"/a\tb.wtx"}, ""},
      {"version:1\r\n\\m\\a.wtx\r\n\\m\\b.wgm\r\n", "1", {"/m/a.wtx", "/m/b.wgm"}, ""},
      {"version:1\r\n/m/..x/a..wtx\r\n/m/../shared.wgm\r\n", "1", {"/m/..x/a..wtx", "/m/../shared.wgm"}, ""},
      {"version:1 trailing\r\n/a\rjunk\r\n", "1", {"/a"}, ""},
      // The version is kept whole: a rule keeps its converter's whole version.
      {"version:" + long_version + "\r\n/a\r\n", long_version, {"/a"}, ""},
      {"version:1\r\n/a\r\n\r\n/b\r\n", "", {}, "Error processing dependency file '%s'."},
      {"version:1\r\n/a\r\n   \r\n", "", {}, "Error processing dependency file '%s'."},
      {"", "", {}, "Malformed dependency file '%s' - missing 'version:'."},
      {"/a\r\n", "", {}, "Malformed dependency file '%s' - missing 'version:'."},
      {"version:1\r\nversion:\r\n/a\r\n", "", {}, "Malformed dependency file '%s' - missing 'version:'."},
      {"version:1\r\n", "", {}, "Malformed dependency file '%s' - missing sources."},
      // The primary source names the converter's input and output.
      {"version:1\r\na.wtx\r\n", "", {}, "Error processing dependency file '%s'."},
      {"version:1\r\n/m/../../x.wtx\r\n", "", {}, "Error processing dependency file '%s'."},
      {"version:1\r\n/m/./x.wtx\r\n", "", {}, "Error processing dependency file '%s'."},
      {"version:1\r\n/m/..\r\n", "", {}, "Error processing dependency file '%s'."},
      {"version:1\r\n\\m\\..\\..\\x.wtx\r\n", "", {}, "Error processing dependency file '%s'."},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(tree.dep("/m/a.zdx"), c.text);
    capture.messages.clear();
    // A fresh baseline for each case: a reader that filled in part of the record before failing
    // would be noticed.
    dependency_record_t record = chassis_record();
    const bool read = dependency_file_read(device, record, "/m/a.zdx");
    if (c.error.empty()) {
      ASSERT_TRUE(read) << (capture.messages.empty() ? "" : capture.messages.back().text);
      EXPECT_EQ(record.version.c_str(), c.version);
      EXPECT_EQ(sources_of(record), c.sources);
      EXPECT_TRUE(capture.messages.empty());
    } else {
      EXPECT_FALSE(read);
      std::string error = c.error;
      // The texts that fail must contain "%s". Without it `find` gives npos and `replace` throws.
      error.replace(error.find("%s"), 2, "/m/a.zdx");
      // Exactly one message is wanted, and the assertion also protects the indexing below.
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].text, error);
      EXPECT_EQ(capture.messages[0].level, msg_level_error);
      // The caller's record is untouched.
      EXPECT_STREQ(record.version.c_str(), "3.4");
      EXPECT_EQ(sources_of(record).size(), 2u);
    }

    // A read started ahead finds the same, without a word.
    capture.messages.clear();
    dependency_record_t ahead_record = chassis_record();
    // Starts as a value that no case expects, since the file exists in each of them.
    dependency_file_found_t found = dependency_file_found_t::none;
    {
      // The inner scope ends the read-ahead before the messages are checked, so anything reported
      // while it is destroyed would be caught too.
      dependency_file_ahead_t ahead;
      ASSERT_TRUE(dependency_file_read_ahead(device, ahead, "/m/a.zdx"));
      found = dependency_file_take_quiet(ahead, ahead_record, "/m/a.zdx");
    }
    EXPECT_TRUE(capture.messages.empty());
    EXPECT_EQ(found, c.error.empty() ? dependency_file_found_t::record : dependency_file_found_t::unusable);
    // An unusable file must leave the baseline version and sources in place, just as with the
    // direct read.
    EXPECT_EQ(ahead_record.version.c_str(), std::string(c.error.empty() ? c.version : "3.4"));
    EXPECT_EQ(sources_of(ahead_record), c.error.empty() ? c.sources : sources_of(chassis_record()));
  }
}

// Covers both ends of a read-ahead that is never taken: one that had no file to start on, and one
// destroyed while it still holds its request.
TEST_F(dependency_file_test, a_read_ahead_starts_nothing_without_a_file_and_is_waited_for_when_dropped) {
  dependency_file_ahead_t missing;
  EXPECT_FALSE(dependency_file_read_ahead(device, missing, "/m/none.zdx"));
  EXPECT_FALSE(missing.file);

  write_file(tree.dep("/m/a.zdx"), "version:1\r\n/a\r\n");
  {
    dependency_file_ahead_t dropped;
    ASSERT_TRUE(dependency_file_read_ahead(device, dropped, "/m/a.zdx"));
    // Shows that a request was really held when the scope ends; otherwise the count of zero below
    // would prove nothing.
    EXPECT_NE(dropped.request, nullptr);
  }
  // Its request went back to the pool: none is left in use.
  ASSERT_NE(sysfs_backend(), nullptr);
  EXPECT_EQ(sysfs_backend()->requests_in_use(), 0u);
  EXPECT_TRUE(capture.messages.empty());
}

// Both calls are made in the wrong order, and both still return true and append. The list
// therefore follows the order of the calls, with the primary source second. The second call is
// reported as setting multiple primary sources although only a dependency was there before it.
TEST(dependency_record, sources_are_appended_even_when_their_order_is_wrong) {
  message_capture_t capture;
  dependency_record_t record;
  EXPECT_TRUE(record.add_dependency("/further.wgm"));
  EXPECT_TRUE(record.set_primary_source("/primary.wtx"));
  EXPECT_EQ(sources_of(record), (std::vector<std::string>{"/further.wgm", "/primary.wtx"}));
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0], (captured_message_t{msg_level_error,
                                                     "Attempt to set dependency without setting the primary source "
                                                     "first."}));
  EXPECT_EQ(capture.messages[1], (captured_message_t{msg_level_error, "Attempt to set multiple primary sources."}));
}

}  // namespace
}  // namespace zarun::test
