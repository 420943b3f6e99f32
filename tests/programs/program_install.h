#pragma once
// Test support for end-to-end tests: a temporary installation tree with
// programs in <tmp>/bin (hard links or copies of the built ones, since a
// program finds its installation root from its own path), projects in
// <tmp>/<root>, and a way to run a program there and collect its output.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/process/child_process.h"
#include "support/temp_folder.h"

namespace zarun::test {

struct program_run_t {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `executable` with `arguments` and collects its output.
inline program_run_t run_program(const std::string& executable, const std::vector<std::string>& arguments) {
  program_run_t result;
  child_process_t child;
  child.executable.assign_cstr(executable.c_str());
  for (const std::string& a : arguments) child.arguments.append(string_dyn_t(a.c_str()));
  if (!child.run()) {
    ADD_FAILURE() << "cannot run " << executable;
    return result;
  }
  result.exit_code = static_cast<int>(child.exit_code);
  result.out = child.stdout_reader->text.c_str();
  result.err = child.stderr_reader->text.c_str();
  return result;
}

class program_install_t {
 public:
  // Every installation holds the shipped effect declarations where
  // `cmake --install` puts them.
  program_install_t() {
    std::filesystem::create_directories(folder_ / "base/effect/def");
    std::error_code error;
    std::filesystem::copy_file(std::string(ZARUN_DATA_DIR) + "/base/effect/def/effect_family.ukv",
                               effect_declarations(), error);
    if (error) ADD_FAILURE() << "cannot install the effect declarations: " << error.message();
  }

  // Installs the test helper program `helper` into the tree's bin folder.
  void add_helper(const std::string& helper) {
    std::filesystem::create_directories(folder_ / "bin");
    std::error_code error;
    std::filesystem::copy_file(std::string(ZARUN_TEST_HELPERS_DIR) + "/" + helper, bin(helper), error);
    if (error) ADD_FAILURE() << "cannot install " << helper << ": " << error.message();
  }

  // Installs the built `program` into the tree's bin folder.
  void add_program(const std::string& program) {
    const std::string from = std::string(ZARUN_BIN_DIR) + "/" + program;
    const std::string to = bin(program);
    std::filesystem::create_directories(folder_ / "bin");
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (error) std::filesystem::copy_file(from, to, error);
    if (error) ADD_FAILURE() << "cannot install " << from << ": " << error.message();
  }

  // Installs the driver and every converter that the rules file `rules`
  // names ("converter : <program>" lines), so a test of a whole project
  // keeps up with the rules as converters join it.
  void add_programs_of_rules(const std::string& rules) {
    add_program("kovrant");
    std::ifstream in(rules);
    if (!in) ADD_FAILURE() << "cannot read " << rules;
    std::set<std::string> added;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key, colon, program;
      if (words >> key >> colon >> program && key == "converter" && colon == ":" && added.insert(program).second)
        add_program(program);
    }
  }

  std::string root() const { return folder_.path(); }
  // The installation's effect declaration file.
  std::string effect_declarations() const { return folder_ / "base/effect/def/effect_family.ukv"; }
  std::string bin(const std::string& program) const { return folder_ / ("bin/" + program); }
  std::string source(const std::string& path) const { return folder_.path() + "/proj" + path; }
  std::string cache(const std::string& path) const { return folder_.path() + "/rsrc/proj/@cache" + path; }
  std::string dep(const std::string& path) const { return folder_.path() + "/rsrc/proj/@dep" + path; }

  // Runs the installed `program` with `arguments`.
  program_run_t run(const std::string& program, const std::vector<std::string>& arguments) const {
    return run_program(bin(program), arguments);
  }

  // Runs the installed `program` as "./<program>" with the bin folder as its
  // current folder, where the driver finds its rules file and the converters
  // and writes its log; `environment` ("NAME=VALUE" each) is added to what
  // the program inherits.
  program_run_t run_in_bin(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> command = {"-C", folder_ / "bin"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back("./" + program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program("/usr/bin/env", command);
  }

 private:
  temp_folder_t folder_;
};

// The console line of an error.
inline std::string error_line(const std::string& text) { return "*** ERROR *** : " + text + "\r\n"; }

}  // namespace zarun::test
