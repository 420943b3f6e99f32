/*
 * Runs the installed dupliro program on small source trees and compares its exit code, its
 * messages and the files in the cache. Sources get fixed modification times before a run, so that
 * a copied time can be told from the time of copying. Failures are provoked by a missing input and
 * by a name that climbs out of the tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "program_install.h"

namespace zarun::test {
namespace {

// Whole seconds since the Unix epoch, or -1 when the file cannot be examined, which matches none
// of the times set here.
int64_t mtime_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
}

// The file clock may count from another epoch than the system clock, so the time is set by age:
// the seconds from the wanted time to now are taken off the file clock's now.
void set_mtime(const std::string& path, int64_t seconds) {
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() -
                std::chrono::seconds(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count() -
                                     seconds));
}

class dupliro_test : public ::testing::Test {
 protected:
  dupliro_test() { install.add_program("dupliro"); }
  program_run_t dupliro(const std::vector<std::string>& arguments) const { return install.run("dupliro", arguments); }
  program_install_t install;
};

TEST_F(dupliro_test, copies_files_byte_for_byte_with_their_time_and_no_dependency_file) {
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  std::string binary("\x00\x01\r\n\xff", 5);
  write_file(install.source("/tex/a.dds"), binary);
  write_file(install.source("/snd/b.ogg"), "b\r\n");
  set_mtime(install.source("/tex/a.dds"), 1000000000);
  set_mtime(install.source("/snd/b.ogg"), 1200000000);
  // A longer old output shows whether the copy replaces the file whole: an overwrite in place
  // would leave the old tail behind.
  write_file(install.cache("/snd/b.ogg"), "an older copy, longer than the new one");
  const program_run_t run = dupliro({"/tex/a.dds", "/snd/b.ogg", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(install.cache("/tex/a.dds")), binary);
  EXPECT_EQ(read_file(install.cache("/snd/b.ogg")), "b\r\n");
  EXPECT_EQ(mtime_of(install.cache("/tex/a.dds")), 1000000000);
  EXPECT_EQ(mtime_of(install.cache("/snd/b.ogg")), 1200000000);
  EXPECT_FALSE(std::filesystem::exists(install.dep("/tex/a.dds")));
  EXPECT_FALSE(std::filesystem::exists(install.dep("/snd/b.ogg")));
}

TEST_F(dupliro_test, a_missing_input_fails_alone_and_inputs_stop_at_the_first_option) {
  write_file(install.source("/a.bin"), "a");
  write_file(install.source("/c.bin"), "c");
  write_file(install.source("/late.bin"), "late");
  const program_run_t run = dupliro({"/a.bin", "/missing.bin", "/c.bin", "-root", "proj", "-more", "/late.bin"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("/missing.bin: copy operation failed.") +
                         error_line("[fs] Reason: No such file or directory"));
  EXPECT_EQ(read_file(install.cache("/a.bin")), "a");
  EXPECT_EQ(read_file(install.cache("/c.bin")), "c");
  EXPECT_FALSE(exists(install.cache("/missing.bin")));
  EXPECT_FALSE(exists(install.cache("/late.bin")));
}

TEST_F(dupliro_test, an_input_climbing_out_of_the_trees_is_refused) {
  write_file(install.root() + "/secret.bin", "secret");
  // The project folder must exist, or the run would already fail on its root.
  std::filesystem::create_directories(install.source(""));
  const program_run_t run = dupliro({"/../../secret.bin", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(error_line("/../../secret.bin: failed to get target system location.")), std::string::npos)
      << run.err;
  // From rsrc/proj/@cache the two steps up lead to rsrc, where an unchecked copy would land.
  EXPECT_FALSE(exists(install.root() + "/rsrc/secret.bin"));
}

}  // namespace
}  // namespace zarun::test
