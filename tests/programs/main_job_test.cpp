// The main job scripts/run.sh refuses an installation tree it did not make:
// it empties only folders it made itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "program_install.h"
#include "program_process.h"

namespace zarun::test {
namespace {

const std::string run_script = std::string(ZARUN_TEST_FIXTURES_DIR) + "/../../scripts/run.sh";

// Passes the script to bash as an argument, so it runs even if the file is not marked executable.
program_run_t run_main_job(const std::string& tree) { return run_program("/bin/bash", {run_script, tree}); }

TEST(main_job, refuses_a_tree_it_did_not_make_and_leaves_it_untouched) {
  struct refusal_t {
    const char* what;
    const char* tree;  // inside the test's folder
    std::string error;
  } cases[] = {
      {"a folder of the user's", "mine", "is not empty and was not made by scripts/run.sh"},
      {"a file", "mine/notes.txt", "exists and is not a folder"},
      {"a marker of another name", "other", "is not empty and was not made by scripts/run.sh"},
  };
  for (const refusal_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new folder with the same content, so a case that did change something could
    // not affect the next one.
    temp_folder_t folder;
    write_file(folder / "mine/notes.txt", "keep me");
    write_file(folder / "mine/bin/kovrant", "not a program");
    // An empty file with a similar name must not count as the script's own marker.
    write_file(folder / "other/.made-by-someone", "");
    const std::map<std::string, std::string> before = tree_snapshot(folder.path());
    const program_run_t run = run_main_job(folder / c.tree);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The snapshots hold names and contents, so a file added, removed or rewritten by the refused
    // run shows up, including one made before the script gave up.
    EXPECT_EQ(tree_snapshot(folder.path()), before);
  }
}

}  // namespace
}  // namespace zarun::test
