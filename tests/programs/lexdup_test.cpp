#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_install.h"

namespace zarun::test {
namespace {

class lexdup_test : public ::testing::Test {
 protected:
  lexdup_test() { install.add_program("lexdup"); }
  program_run_t lexdup(const std::vector<std::string>& arguments) const { return install.run("lexdup", arguments); }
  program_install_t install;
};

TEST_F(lexdup_test, copies_a_text_without_carriage_returns_and_records_its_source) {
  write_file(install.source("/unit/car.ukv"), "UkvNunit\r\n{\r\n\tname: \"a\rb\"\r\n}\r\n\r");
  const program_run_t run = lexdup({"/unit/car.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(install.cache("/unit/car.ukv")), "UkvNunit\n{\n\tname: \"ab\"\n}\n");
  EXPECT_EQ(read_file(install.dep("/unit/car.ukv")), "version:1\r\n/unit/car.ukv\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install.cache("/unit")), {}), 1);
}

TEST_F(lexdup_test, inputs_stand_anywhere_but_right_after_an_option) {
  write_file(install.source("/a.ukv"), "a");
  write_file(install.source("/b.ukv"), "b");
  write_file(install.source("/c.ukv"), "c");
  const program_run_t run = lexdup({"/a.ukv", "-format", "/b.ukv", "-root", "proj"});
  // "/b.ukv" is the value of -format.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("lexdup: invalid format type: /b.ukv"));
  EXPECT_FALSE(exists(install.cache("/a.ukv")));

  // An argument after an option's first value is another value of it for
  // the option, but an input for the walk over the command line.
  const program_run_t ok = lexdup({"/a.ukv", "-root", "proj", "-format", "ukv", "/c.ukv"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(read_file(install.cache("/a.ukv")), "a");
  EXPECT_EQ(read_file(install.cache("/c.ukv")), "c");
  EXPECT_FALSE(exists(install.cache("/b.ukv")));
}

TEST_F(lexdup_test, refuses_format_values_other_than_ukv_and_mat) {
  write_file(install.source("/a.ukv"), "a");
  for (const char* value : {"UKV", "ukvx", "uk", "Mat"}) {
    const program_run_t run = lexdup({"/a.ukv", "-root", "proj", "-format", value});
    EXPECT_EQ(run.exit_code, 1) << value;
    EXPECT_EQ(run.err, error_line(std::string("lexdup: invalid format type: ") + value));
  }
  const program_run_t no_value = lexdup({"/a.ukv", "-root", "proj", "-format"});
  EXPECT_EQ(no_value.exit_code, 1);
  EXPECT_EQ(no_value.err, error_line("lexdup: invalid format type: "));
  EXPECT_FALSE(exists(install.cache("/a.ukv")));
  const program_run_t mat = lexdup({"/a.ukv", "-root", "proj", "-format", "mat"});
  EXPECT_EQ(mat.exit_code, 0) << mat.err;
}

TEST_F(lexdup_test, counts_inputs_that_cannot_be_opened) {
  write_file(install.source("/a.ukv"), "a");
  const program_run_t run = lexdup({"/missing.ukv", "/a.ukv", "/gone.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, error_line("/missing.ukv: Unable to open file") + error_line("/gone.ukv: Unable to open file"));
  EXPECT_EQ(read_file(install.cache("/a.ukv")), "a");
  EXPECT_FALSE(exists(install.dep("/missing.ukv")));
}

TEST_F(lexdup_test, an_input_climbing_out_of_the_project_is_not_read) {
  write_file(install.root() + "/secret.ukv", "secret");
  std::filesystem::create_directories(install.source(""));
  const program_run_t run = lexdup({"/../secret.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("/../secret.ukv: Unable to open file"), std::string::npos) << run.err;
}

TEST_F(lexdup_test, a_failed_rewrite_leaves_no_output_that_passes_as_fresh) {
  write_file(install.source("/a.ukv"), "new");
  ASSERT_EQ(lexdup({"/a.ukv", "-root", "proj"}).exit_code, 0);
  // The output's place is taken by a folder: the finished copy cannot be put
  // in place.
  std::filesystem::remove(install.cache("/a.ukv"));
  std::filesystem::create_directories(install.cache("/a.ukv/x"));
  const program_run_t run = lexdup({"/a.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(error_line("/a.ukv: Failed to write back the filtered data from the target memory file.")),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(exists(install.dep("/a.ukv")));
  EXPECT_FALSE(exists(install.cache("/a.ukv.atomic")));
}

}  // namespace
}  // namespace zarun::test
