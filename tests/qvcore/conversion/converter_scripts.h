#pragma once
// Test support for asking converters their versions: a temporary folder made
// the current folder, where a test puts small shell scripts standing in for
// converter programs ("./<name>"). Each script appends a line to
// "<name>.starts" when it runs and writes the text of "<name>.answer" to its
// standard output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace zarun::test {

class converter_scripts_t {
 public:
  converter_scripts_t() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~converter_scripts_t() { std::filesystem::current_path(previous_); }
  converter_scripts_t(const converter_scripts_t&) = delete;
  converter_scripts_t& operator=(const converter_scripts_t&) = delete;

  // A converter `name` that answers `answer` on its standard output.
  void add(const std::string& name, const std::string& answer) const {
    write_file(folder_ / name, "#!/bin/sh\necho \"$@\" >> " + name + ".starts\ncat " + name + ".answer\n");
    ::chmod((folder_ / name).c_str(), 0755);
    set_answer(name, answer);
  }
  void set_answer(const std::string& name, const std::string& answer) const {
    write_file(folder_ / (name + ".answer"), answer);
  }
  // How often the converter ran, and with which arguments ("-V\n" per run).
  std::string starts(const std::string& name) const { return read_file(folder_ / (name + ".starts")); }

  const temp_folder_t& folder() const { return folder_; }

 private:
  std::filesystem::path previous_;
  temp_folder_t folder_;
};

}  // namespace zarun::test
