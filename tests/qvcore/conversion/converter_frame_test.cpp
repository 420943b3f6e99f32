/*
 * Checks the steps that converter programs share: judging root and input names, putting a built
 * output and its dependency file into place, and converting one source file from end to end. The
 * rule behind the writing tests is that a dependency file must not outlast a failed write, because
 * it is what makes an output count as fresh. Those tests fail at a chosen stage through an
 * unreadable input or a blocked path, and record_stage collects the reported stage in g_stages.
 * The conversion tests pass a toy converter to converter_convert_file; the text of the input
 * decides which result its build function returns.
 */
#include "qvcore/conversion/converter_frame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace zarun::test {
namespace {

TEST(converter_root_name_test, only_names_inside_the_installation_are_safe) {
  struct case_t {
    const char* name;
    bool safe;
  };
  // Refused are the empty name, a name that starts with a slash of either kind, and a name with
  // ".." as a whole part between slashes of either kind. "..a" and "..b" merely begin with dots
  // and pass, as does a single "." part.
  const case_t cases[] = {
      {"proj", true},         {"base_vehicle", true}, {"a/b", true},      {"a/..b", true},
      {"..a/b", true},        {"a/./b", true},        {"", false},        {"/proj", false},
      {"\\proj", false},      {"..", false},          {"../proj", false}, {"a/../../x", false},
      {"a\\..\\x", false},    {"a/..", false},
  };
  for (const case_t& c : cases) EXPECT_EQ(converter_root_name_is_safe(c.name), c.safe) << c.name;
}

TEST(converter_input_name_test, a_name_of_256_bytes_is_refused_rather_than_cut) {
  message_capture_t capture;
  // The slash and 254 letters make 255 bytes, the longest name that passes, and it passes without
  // a message. One letter more is refused, and the message quotes the name in full.
  const std::string fits = "/" + std::string(254, 'a');
  const std::string too_long = fits + "b";
  EXPECT_TRUE(converter_input_name_fits(fits.c_str()));
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_FALSE(converter_input_name_fits(too_long.c_str()));
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, too_long + ": input name is longer than 255 bytes.");
}

// A built output whose bytes cannot be read: the copy into the cache fails
// after the output was opened.
class unreadable_file_t final : public file_t {
 public:
  unreadable_file_t() : file_t("/unreadable") {}
  // Stat succeeds and gives a size above zero, so the copy has bytes to ask for and fails at its
  // first read instead of at the opening.
  bool stat(fs_stat_t* record) override {
    if (record != nullptr) {
      record->type = fs_dir_entry_file;
      record->size = record->stored_size = 10000;
    }
    return true;
  }
  // A null request stands for a read that could not be started.
  fs_io_request_t* io_read(void*, uint64_t, uint64_t) override { return nullptr; }
  bool get_system_path(mstring_t&) const override { return false; }
  bool get_ufs_path(mstring_t&) const override { return false; }
  bool get_location(mstring_t& out) const override { return out.assign_cstr("<unreadable>"); }
};

// The stage callback is a plain function with no pointer to the test, so the stages go into a
// global, which the fixture's constructor clears for each test.
std::vector<converter_output_failure_t> g_stages;
void record_stage(converter_output_failure_t stage, const char*) { g_stages.push_back(stage); }

class converter_write_output_test : public ::testing::Test {
 protected:
  // The members are complete when this body runs, so the file system is started and the tree's
  // folder exists before the files are written.
  converter_write_output_test() {
    g_stages.clear();
    record.version.assign_cstr("1");
    record.set_primary_source("/u/x.ukv");
    // An earlier conversion's output and its dependency file.
    write_file(tree.cache("/u/x.ukv"), "old output");
    write_file(tree.dep("/u/x.ukv"), "version:1\r\n/u/x.ukv\r\n");
  }
  // Lists the folder that holds the output, so that a temporary file left beside it is noticed.
  std::vector<std::string> cache_folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(tree.cache("/u/x.ukv")).parent_path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  file_system_scope_t file_system;
  install_tree_t tree;
  // Declared after tree because it is built from the tree's path.
  rcfs_device_t device{"proj", tree.install().c_str()};
  message_capture_t capture;
  dependency_record_t record;
};

TEST_F(converter_write_output_test, replaces_the_output_and_then_its_dependency_file) {
  auto_ptr_t<mem_file_t> built;
  ASSERT_TRUE(mem_file_create(built));
  ASSERT_TRUE(built->write("new", 3));
  EXPECT_TRUE(converter_write_output(device, "/u/x.ukv", built.get(), record, record_stage));
  EXPECT_EQ(read_file(tree.cache("/u/x.ukv")), "new");
  // The dependency file has CRLF line ends, with the converter version on the first line and the
  // primary source on the second.
  EXPECT_EQ(read_file(tree.dep("/u/x.ukv")), "version:1\r\n/u/x.ukv\r\n");
  EXPECT_EQ(cache_folder(), std::vector<std::string>{"x.ukv"});  // no temporary file left
  EXPECT_TRUE(g_stages.empty());
}

TEST_F(converter_write_output_test, a_failed_copy_leaves_neither_output_nor_dependency_file) {
  unreadable_file_t built;
  // The full write removes the old output when the copy fails; converter_replace_output, tested
  // further down, keeps it after the same failure.
  EXPECT_FALSE(converter_write_output(device, "/u/x.ukv", &built, record, record_stage));
  EXPECT_EQ(g_stages, std::vector<converter_output_failure_t>{converter_output_failure_t::write});
  EXPECT_FALSE(exists(tree.cache("/u/x.ukv")));
  EXPECT_FALSE(exists(tree.dep("/u/x.ukv")));
  EXPECT_TRUE(cache_folder().empty());
}

TEST_F(converter_write_output_test, an_output_that_cannot_be_opened_keeps_no_dependency_file) {
  // The output's folder is a file: nothing can be created in it.
  write_file(tree.cache("/v"), "old output");
  write_file(tree.dep("/v/x.ukv"), "version:1\r\n/v/x.ukv\r\n");
  // The output can stay empty, as the failure comes at the opening, before its bytes matter.
  auto_ptr_t<mem_file_t> built;
  ASSERT_TRUE(mem_file_create(built));
  EXPECT_FALSE(converter_write_output(device, "/v/x.ukv", built.get(), record, record_stage));
  EXPECT_EQ(g_stages, std::vector<converter_output_failure_t>{converter_output_failure_t::open});
  // What stood there stays, but no dependency file makes anything fresh.
  EXPECT_EQ(read_file(tree.cache("/v")), "old output");
  EXPECT_FALSE(exists(tree.dep("/v/x.ukv")));
}

TEST_F(converter_write_output_test, a_failed_dependency_file_removes_the_new_output) {
  // The dependency file's place is taken by a folder that cannot be replaced.
  std::filesystem::remove(tree.dep("/u/x.ukv"));
  // The inner folder is needed: a folder that is not empty can be neither removed by a plain
  // delete nor renamed over. The old dependency file had to go first, since a folder cannot be
  // created where a file stands.
  std::filesystem::create_directories(tree.dep("/u/x.ukv/inside"));
  auto_ptr_t<mem_file_t> built;
  ASSERT_TRUE(mem_file_create(built));
  ASSERT_TRUE(built->write("new", 3));
  EXPECT_FALSE(converter_write_output(device, "/u/x.ukv", built.get(), record, record_stage));
  EXPECT_EQ(g_stages, std::vector<converter_output_failure_t>{converter_output_failure_t::dependencies});
  // The new output was written before the dependency file failed. It is taken away again rather
  // than left without a record of its sources.
  EXPECT_FALSE(exists(tree.cache("/u/x.ukv")));
}

TEST_F(converter_write_output_test, replacing_alone_keeps_the_old_output_when_the_copy_fails) {
  // The output half on its own (texdup writes its dependency files later):
  // the old output stays whole, without its dependency file.
  unreadable_file_t built;
  // This half reports through a fault record instead of the callback: the stage, and the location
  // of the file concerned.
  converter_output_fault_t fault;
  EXPECT_FALSE(converter_replace_output(device, "/u/x.ukv", &built, fault));
  EXPECT_EQ(fault.stage, converter_output_failure_t::write);
  // The location is that of the file being written, not of the input, which calls itself
  // "<unreadable>".
  EXPECT_TRUE(std::string(fault.location.c_str()).starts_with("<atomic>")) << fault.location.c_str();
  EXPECT_EQ(read_file(tree.cache("/u/x.ukv")), "old output");
  EXPECT_FALSE(exists(tree.dep("/u/x.ukv")));
  EXPECT_EQ(cache_folder(), std::vector<std::string>{"x.ukv"});  // the temporary file is gone
}

// A converter that upper-cases its input and names a further source; it
// cannot parse inputs that hold "bad syntax" and fails to build from inputs
// that hold "fail".
converter_build_t upper_case_build(rcfs_device_t&, const texture_lookup_list_t&, const char*, file_t* input,
                                   file_t* output, dependency_record_t& record) {
  std::string text(input->get_size(), '\0');
  if (!input->read(text.data(), text.size())) return converter_build_t::input_failed;
  if (text.find("bad syntax") != std::string::npos) return converter_build_t::input_failed;
  // The two failures have different effects on the cache: after input_failed the last output and
  // its dependency file stay, after build_failed both are removed.
  if (text.find("fail") != std::string::npos) return converter_build_t::build_failed;
  // The cast to unsigned char matters because std::toupper is undefined for negative values, which
  // a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // No such file is created by the tests; the name is recorded as given, without the source having
  // to exist.
  record.add_dependency("/shared/palette.txt");
  return output->write(text.data(), text.size()) ? converter_build_t::built : converter_build_t::build_failed;
}
// The wording for a wrong file name comes from the converter, which gets the refused path through
// this function.
void report_not_low(const char* input_path) { msg_error("%s: invalid filename (should end with '.low')", input_path); }
const converter_t upper_case_converter = {"up", "2.1", ".low", ".upp", report_not_low, upper_case_build};

class converter_convert_file_test : public ::testing::Test {
 protected:
  // Messages of every level are kept, so an empty list means that the conversion said nothing at
  // all.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages) out.push_back(m.text);
    return out;
  }
  file_system_scope_t file_system;
  install_tree_t tree;
  rcfs_device_t device{"proj", tree.install().c_str()};
  texture_lookup_list_t lookup;
  message_capture_t capture;
};

TEST_F(converter_convert_file_test, builds_the_output_under_the_derived_name_with_its_sources) {
  // The folder has a dot in its name too. Just the last extension may be replaced, giving
  // "/a.b/name.upp"; a cut at the first dot would give "/a.upp".
  write_file(tree.source("/a.b/name.low"), "abc");
  EXPECT_TRUE(converter_convert_file(upper_case_converter, device, lookup, "/a.b/name.low"));
  EXPECT_EQ(read_file(tree.cache("/a.b/name.upp")), "ABC");
  // The input itself comes first after the version, then the source that the build function added.
  EXPECT_EQ(read_file(tree.dep("/a.b/name.upp")), "version:2.1\r\n/a.b/name.low\r\n/shared/palette.txt\r\n");
  EXPECT_TRUE(texts().empty());
}

TEST_F(converter_convert_file_test, refuses_wrong_names_and_missing_inputs) {
  // The file exists under this very name, so the refusal comes from the extension alone, whose
  // case must match.
  write_file(tree.source("/n.LOW"), "abc");
  EXPECT_FALSE(converter_convert_file(upper_case_converter, device, lookup, "/n.LOW"));
  // Three bytes are fewer than the four of ".low", so a comparison of the name's end must check
  // the length first.
  EXPECT_FALSE(converter_convert_file(upper_case_converter, device, lookup, "low"));
  // This name passes the check and fails at the opening, which adds two messages: the converter's
  // own and the reason from the file system.
  EXPECT_FALSE(converter_convert_file(upper_case_converter, device, lookup, "/missing.low"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"/n.LOW: invalid filename (should end with '.low')",
                                               "low: invalid filename (should end with '.low')",
                                               "/missing.low: failed to open",
                                               "[fs] Reason: No such file or directory"}));
}

TEST_F(converter_convert_file_test, an_input_that_cannot_be_parsed_keeps_the_last_good_output) {
  write_file(tree.source("/n.low"), "abc");
  ASSERT_TRUE(converter_convert_file(upper_case_converter, device, lookup, "/n.low"));
  // The text is kept so that the failed conversion can be shown to leave the file unchanged, not
  // merely present.
  const std::string dependencies = read_file(tree.dep("/n.upp"));
  write_file(tree.source("/n.low"), "bad syntax");
  EXPECT_FALSE(converter_convert_file(upper_case_converter, device, lookup, "/n.low"));
  EXPECT_EQ(read_file(tree.cache("/n.upp")), "ABC");
  EXPECT_EQ(read_file(tree.dep("/n.upp")), dependencies);
}

TEST_F(converter_convert_file_test, a_failing_builder_leaves_no_earlier_output_behind) {
  write_file(tree.source("/n.low"), "abc");
  // A good conversion has to come first; without its files the two checks at the end would hold
  // even if nothing were removed.
  ASSERT_TRUE(converter_convert_file(upper_case_converter, device, lookup, "/n.low"));
  write_file(tree.source("/n.low"), "fail");
  EXPECT_FALSE(converter_convert_file(upper_case_converter, device, lookup, "/n.low"));
  EXPECT_FALSE(exists(tree.cache("/n.upp")));
  EXPECT_FALSE(exists(tree.dep("/n.upp")));
}

}  // namespace
}  // namespace zarun::test
