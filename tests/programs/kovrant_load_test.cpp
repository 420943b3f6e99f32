// The driver under load, end to end in a temporary installation tree: a
// whole-tree conversion of a large generated project with eight workers,
// twice in a row, then two drivers at once over the same project. Every run
// has a time limit: a driver still running then is killed and the test
// fails.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_install.h"
#include "program_process.h"

namespace zarun::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// Sanitized programs start and run several times slower: a smaller tree
// keeps the run affordable.
constexpr int folder_count = 50;
constexpr std::chrono::milliseconds run_limit = 300s;
#else
constexpr int folder_count = 200;
constexpr std::chrono::milliseconds run_limit = 120s;
#endif
constexpr int files_per_folder = 100;

std::string source_name(int folder, int file) {
  char name[32];
  std::snprintf(name, sizeof(name), "/d%03d/f%03d.dat", folder, file);
  return name;
}

class kovrant_load_test : public ::testing::Test {
 protected:
  kovrant_load_test() {
    install.add_program("kovrant");
    install.add_program("dupliro");
    write_file(install.bin("kovrant.ukv"), R"(UkvNunit
{
config : config { rulelists[] : rules }
rulelist : rules { elements[] : data }
rule : data { src_extension : ".dat"  dst_extension : ".dat"  converter : dupliro  self_dependency : true }
}
)");
    for (int folder = 0; folder < folder_count; ++folder) {
      for (int file = 0; file < files_per_folder; ++file) {
        const std::string name = source_name(folder, file);
        write_file(install.source(name), name + "\n");
      }
    }
  }

  void start(program_process_t& driver, const std::vector<std::string>& arguments) {
    const std::string name = scratch / ("driver" + std::to_string(++runs_));
    ASSERT_TRUE(driver.start(install.bin("kovrant"), arguments, install.root() + "/bin", {}, name + ".out",
                             name + ".err"));
  }

  // Every output is there with its source's bytes.
  void expect_all_outputs() {
    int wrong = 0;
    for (int folder = 0; folder < folder_count; ++folder) {
      for (int file = 0; file < files_per_folder; ++file) {
        const std::string name = source_name(folder, file);
        if (read_file(install.cache(name)) != name + "\n" && ++wrong <= 10) ADD_FAILURE() << "wrong output " << name;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  program_install_t install;
  temp_folder_t scratch;
  int runs_ = 0;
};

TEST_F(kovrant_load_test, whole_tree_runs_with_eight_workers_and_two_drivers_at_once_convert_every_source) {
  const int sources = folder_count * files_per_folder;
  if (sources < 20000) {
    std::printf("[ note     ] sanitizer build: %d sources instead of 20000\n", sources);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round + 1));
    program_process_t driver;
    start(driver, {"-threads", "8", "-root", "proj", "-all"});
    EXPECT_EQ(driver.wait(run_limit), 0) << driver.out() << driver.err();
    expect_all_outputs();
  }

  program_process_t first;
  program_process_t second;
  start(first, {"-threads", "8", "-root", "proj", "-all"});
  start(second, {"-threads", "8", "-root", "proj", "-all"});
  const int first_exit = first.wait(run_limit);
  const int second_exit = second.wait(run_limit);
  EXPECT_EQ(first_exit, 0) << first.out() << first.err();
  EXPECT_EQ(second_exit, 0) << second.out() << second.err();
  expect_all_outputs();

  // Nothing is left to do afterwards.
  program_process_t update;
  start(update, {"-threads", "8", "-root", "proj", "-update"});
  EXPECT_EQ(update.wait(run_limit), 0) << update.out() << update.err();
  EXPECT_EQ(update.out().find("dupliro /d"), std::string::npos) << "an -update after -all converts nothing";
  expect_all_outputs();
}

// Outputs with dependency files are written by both drivers' converters at
// once: neither may fail for the other, nor leave an output torn.
TEST(kovrant_concurrency_test, two_drivers_at_once_both_write_every_output_with_its_dependency_file) {
  program_install_t install;
  temp_folder_t scratch;
  install.add_program("kovrant");
  install.add_program("lexdup");
  write_file(install.bin("kovrant.ukv"), R"(UkvNunit
{
config : config { rulelists[] : rules }
rulelist : rules { elements[] : text }
rule : text { src_extension : ".txt"  dst_extension : ".txt"  converter : lexdup }
}
)");
  std::vector<std::string> names;
  for (int folder = 0; folder < 10; ++folder) {
    for (int file = 0; file < 100; ++file) {
      char name[32];
      std::snprintf(name, sizeof(name), "/t%02d/f%03d.txt", folder, file);
      names.push_back(name);
      write_file(install.source(name), std::string(name) + "\r\n" + std::string(2000, 'x') + "\r\n");
    }
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    program_process_t first;
    program_process_t second;
    const std::string log = scratch / ("round" + std::to_string(round));
    ASSERT_TRUE(first.start(install.bin("kovrant"), {"-threads", "4", "-root", "proj", "-all"}, install.root() + "/bin",
                            {}, log + "a.out", log + "a.err"));
    ASSERT_TRUE(second.start(install.bin("kovrant"), {"-threads", "4", "-root", "proj", "-all"},
                             install.root() + "/bin", {}, log + "b.out", log + "b.err"));
    EXPECT_EQ(first.wait(run_limit), 0) << first.out() << first.err();
    EXPECT_EQ(second.wait(run_limit), 0) << second.out() << second.err();
    int wrong = 0;
    for (const std::string& name : names) {
      const bool right = read_file(install.cache(name)) == name + "\n" + std::string(2000, 'x') + "\n" &&
                         read_file(install.dep(name)) == "version:1\r\n" + name + "\r\n";
      if (!right && ++wrong <= 10) ADD_FAILURE() << "wrong output or dependency file " << name;
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace zarun::test
