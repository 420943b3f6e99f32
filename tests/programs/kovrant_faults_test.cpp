// The driver under faults, end to end in a temporary installation tree:
// converters and the driver killed part-way, a cache that cannot be written,
// a full disk, and hostile names. Whatever happens, the next run must leave
// a cache that equals a clean conversion, and nothing may be written
// outside the conversion trees.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_install.h"
#include "program_process.h"
#include "support/ended_process.h"
#include "support/tmpfs_mount.h"

namespace zarun::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Time limit of one driver run: generous, a hung driver is what it catches.
constexpr std::chrono::milliseconds run_limit = sanitized ? 300s : 120s;

// lexdup copies ".txt" with dependency files; dupliro copies ".bin" as its
// own source (its outputs are fresh while they are as new as the source).
const char* const copy_rules = R"(
config : config { rulelists[] : rules }
rulelist : rules { elements[] : text  elements[] : binary }
rule : text { src_extension : ".txt"  dst_extension : ".txt"  converter : lexdup }
rule : binary { src_extension : ".bin"  dst_extension : ".bin"  converter : dupliro  self_dependency : true }
)";

struct driver_run_t {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string all() const { return out + err; }
};

// An installation tree with the driver, the copy converters and the stand-in
// converter "copyfix" (tests/helpers/copy_fixture.cpp).
class driver_tree_t {
 public:
  driver_tree_t() {
    install.add_program("kovrant");
    install.add_program("dupliro");
    install.add_program("lexdup");
    const std::string from = std::string(ZARUN_TEST_HELPERS_DIR) + "/copy_fixture";
    std::error_code error;
    std::filesystem::create_hard_link(from, install.bin("copyfix"), error);
    if (error) std::filesystem::copy_file(from, install.bin("copyfix"), error);
    if (error) ADD_FAILURE() << "cannot install " << from << ": " << error.message();
    std::filesystem::create_directories(install.source(""));
    rules(copy_rules);
  }

  // Writes the rules file with the units of `text`.
  void rules(const std::string& text) const {
    write_file(install.bin("kovrant.ukv"), "UkvNunit\r\n{\r\n" + text + "\r\n}\r\n");
  }

  // Starts the driver in <install>/bin.
  bool start(program_process_t& driver, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {}, bool own_group = false) const {
    static int count = 0;
    const std::string name = scratch / ("driver" + std::to_string(++count));
    return driver.start(install.bin("kovrant"), arguments, install.root() + "/bin", environment, name + ".out",
                        name + ".err", own_group);
  }

  driver_run_t run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) const {
    program_process_t driver;
    driver_run_t result;
    if (!start(driver, arguments, environment)) {
      ADD_FAILURE() << "cannot start the driver";
      return result;
    }
    result.exit_code = driver.wait(run_limit);
    result.out = driver.out();
    result.err = driver.err();
    return result;
  }

  std::map<std::string, std::string> outputs() const { return tree_snapshot(install.root() + "/rsrc"); }

  program_install_t install;
  temp_folder_t scratch;  // driver output, converter logs: outside the tree
};

// The outputs of a clean full conversion of the sources of `tree`.
std::map<std::string, std::string> clean_outputs(const driver_tree_t& tree) {
  driver_tree_t clean;
  std::filesystem::copy(tree.install.source(""), clean.install.source(""),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const driver_run_t run = clean.run({"-root", "proj", "-all"});
  EXPECT_EQ(run.exit_code, 0) << run.all();
  return clean.outputs();
}

std::string source_name(const char* folder, int index, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof(name), "/%s/s%04d%s", folder, index, extension);
  return name;
}

// Text with CR LF lines (lexdup drops the CRs) of a few hundred bytes.
std::string text_of(const std::string& name) {
  std::string text;
  for (int line = 0; line < 8; ++line) text += name + " line " + std::to_string(line) + "\r\n";
  return text;
}

// `folders` folders of `per_folder` sources each, alternately ".txt" and
// ".bin".
void make_sources(const driver_tree_t& tree, int folders, int per_folder) {
  for (int f = 0; f < folders; ++f) {
    const std::string folder = "f" + std::to_string(f);
    for (int i = 0; i < per_folder; ++i) {
      const std::string name = source_name(folder.c_str(), i, i % 2 == 0 ? ".txt" : ".bin");
      write_file(tree.install.source(name), text_of(name));
    }
  }
}

size_t count_files(const std::string& folder) {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) ++count;
  }
  return count;
}

// The inputs of every converter run logged by copyfix.
std::vector<std::vector<std::string>> logged_runs(const std::string& log) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> inputs;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) inputs.push_back(field);
    runs.push_back(inputs);
  }
  return runs;
}

const char* const failure_line = "[proj] The massconversion ended with ERRORs, check the log file.";

// ---------------------------------------------------------------------------
// A converter killed in the middle of a batch.

TEST(kovrant_faults_test, a_converter_killed_mid_batch_fails_the_run_and_the_next_update_redoes_exactly_its_rest) {
  driver_tree_t tree;
  tree.rules(R"(
config : config { rulelists[] : rules }
rulelist : rules { elements[] : copy }
rule : copy { src_extension : ".bin"  dst_extension : ".bin"  converter : copyfix  self_dependency : true }
)");
  for (int i = 0; i < 150; ++i) {
    const std::string name = source_name("data", i, ".bin");
    write_file(tree.install.source(name), text_of(name));
  }
  const std::string victim = source_name("data", 20, ".bin");
  const std::string first_log = tree.scratch / "first.log";
  const driver_run_t killed =
      tree.run({"-threads", "2", "-root", "proj", "-all"}, {"FIXTURE_LOG=" + first_log, "FIXTURE_KILL_AT=" + victim});
  EXPECT_EQ(killed.exit_code, 249) << killed.all();
  EXPECT_NE(killed.all().find(error_line("[proj] Converter 'copyfix' was ended by signal 9.")), std::string::npos)
      << killed.all();
  EXPECT_NE(killed.all().find(failure_line), std::string::npos) << killed.all();

  // The victim and the inputs after it in its run were never completed.
  std::set<std::string> unfinished;
  std::set<std::string> asked;
  for (const std::vector<std::string>& inputs : logged_runs(first_log)) {
    bool after_victim = false;
    for (const std::string& input : inputs) {
      after_victim = after_victim || input == victim;
      if (after_victim) unfinished.insert(input);
      asked.insert(input);
    }
  }
  ASSERT_EQ(asked.size(), 150u) << "every source is asked for once";
  ASSERT_GT(unfinished.size(), 1u) << "the victim is in the middle of a batch";
  for (int i = 0; i < 150; ++i) {
    const std::string name = source_name("data", i, ".bin");
    EXPECT_EQ(exists(tree.install.cache(name)), unfinished.count(name) == 0) << name;
  }

  const std::string second_log = tree.scratch / "second.log";
  const driver_run_t update = tree.run({"-threads", "2", "-root", "proj", "-update"}, {"FIXTURE_LOG=" + second_log});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  std::multiset<std::string> again;
  for (const std::vector<std::string>& inputs : logged_runs(second_log)) again.insert(inputs.begin(), inputs.end());
  EXPECT_EQ(again, std::multiset<std::string>(unfinished.begin(), unfinished.end()));
  for (int i = 0; i < 150; ++i) {
    const std::string name = source_name("data", i, ".bin");
    EXPECT_EQ(read_file(tree.install.cache(name)), text_of(name)) << name;
  }
}

// ---------------------------------------------------------------------------
// The driver killed in the middle of a large -all.

void kill_driver_mid_run(bool whole_group) {
  driver_tree_t tree;
  const int folders = sanitized ? 8 : 20;
  make_sources(tree, folders, 100);
  const size_t total = static_cast<size_t>(folders) * 100;
  become_subreaper();
  program_process_t driver;
  ASSERT_TRUE(tree.start(driver, {"-threads", "2", "-root", "proj", "-all"}, {}, whole_group));
  const std::string cache = tree.install.root() + "/rsrc/proj/@cache";
  const auto deadline = std::chrono::steady_clock::now() + run_limit;
  while (count_files(cache) < total / 4 && driver.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(driver.running()) << "the driver ended before it could be killed: " << driver.out();
  // The group's signal may already have ended the driver; kill_now then only
  // reaps it.
  if (whole_group) ::kill(-driver.pid(), SIGKILL);
  (void)driver.kill_now();
  // Converters that the driver left behind finish on their own.
  ASSERT_TRUE(reap_children(run_limit)) << "a converter is still running";
  const size_t made = count_files(cache);
  EXPECT_LT(made, total) << "killed before the end";

  const driver_run_t update = tree.run({"-threads", "2", "-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  // A converter killed while writing leaves its hidden buffer file behind:
  // listings skip it, so it is never taken for an output, and the update
  // removes it.
  const auto expected = clean_outputs(tree);
  const auto actual = tree.outputs();
  EXPECT_TRUE(expected == actual) << tree_difference(expected, actual);
}

TEST(kovrant_faults_test, after_the_driver_is_killed_mid_run_the_next_update_equals_a_clean_conversion) {
  kill_driver_mid_run(false);
}

TEST(kovrant_faults_test, after_the_driver_and_its_converters_are_killed_the_next_update_equals_a_clean_conversion) {
  kill_driver_mid_run(true);
}

// ---------------------------------------------------------------------------
// A cache that cannot be written, and a full disk.

// A fault of the output trees: `make` sets it up (a non-empty result is the
// reason to skip the case), `mend` takes it away again.
struct output_fault_t {
  const char* name;
  std::function<std::string(driver_tree_t&, tmpfs_mount_t&)> make;
  std::function<void(driver_tree_t&, tmpfs_mount_t&)> mend;
  int lines;  // lines of each source: its size
  // The system's reasons that name the fault (one of them must be told);
  // empty: none is asked for.
  std::vector<std::string> reasons;
};

// A folder of the output trees made read-only: a read-only mount for root
// (who ignores permissions), the permissions otherwise.
output_fault_t read_only_folder(const char* name, const char* folder) {
  const std::string where = folder;
  return {name,
          [where](driver_tree_t& tree, tmpfs_mount_t& mount) -> std::string {
            const std::string path = tree.install.root() + where;
            std::filesystem::create_directories(path);
            if (::geteuid() != 0) {
              std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
              return "";
            }
            return mount.mount(path, MS_RDONLY, "size=1m") ? "" : "cannot mount a read-only tmpfs";
          },
          [where](driver_tree_t& tree, tmpfs_mount_t& mount) {
            mount.unmount();
            std::filesystem::permissions(tree.install.root() + where, std::filesystem::perms::owner_all);
          },
          8,
          {"Read-only file system", "Permission denied"}};
}

const output_fault_t output_faults[] = {
    read_only_folder("the cache folder read-only", "/rsrc/proj/@cache"),
    read_only_folder("the dependency folder read-only", "/rsrc/proj/@dep"),
    {"a file where a cache folder belongs",
     [](driver_tree_t& tree, tmpfs_mount_t&) -> std::string {
       write_file(tree.install.cache("/f1"), "not a folder");
       return "";
     },
     [](driver_tree_t& tree, tmpfs_mount_t&) { std::filesystem::remove(tree.install.cache("/f1")); }, 8, {}},
    {"a full disk",
     [](driver_tree_t& tree, tmpfs_mount_t& mount) -> std::string {
       if (::geteuid() != 0) return "a full disk needs a tmpfs, which only root can mount";
       return mount.mount(tree.install.root() + "/rsrc", 0, "size=256k") ? "" : "cannot mount a tmpfs";
     },
     [](driver_tree_t&, tmpfs_mount_t& mount) { ASSERT_TRUE(mount.remount(0, "size=64m")); }, 600,
     {"No space left on device"}},
};

void PrintTo(const output_fault_t& fault, std::ostream* out) { *out << fault.name; }

class kovrant_output_fault_test : public ::testing::TestWithParam<output_fault_t> {};

TEST_P(kovrant_output_fault_test, every_failed_output_is_named_and_the_next_update_equals_a_clean_conversion) {
  const output_fault_t& fault = GetParam();
  driver_tree_t tree;
  std::vector<std::string> sources;
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < 10; ++i) {
      const std::string name = source_name(("f" + std::to_string(f)).c_str(), i, i % 2 == 0 ? ".txt" : ".bin");
      std::string text;
      for (int line = 0; line < fault.lines; ++line) text += name + " line " + std::to_string(line) + "\r\n";
      write_file(tree.install.source(name), text);
      sources.push_back(name);
    }
  }
  const auto expected = clean_outputs(tree);
  tmpfs_mount_t mount;
  const std::string skip = fault.make(tree, mount);
  if (!skip.empty()) GTEST_SKIP() << fault.name << ": " << skip;

  const driver_run_t failed = tree.run({"-root", "proj", "-all"});
  EXPECT_EQ(failed.exit_code, 249) << failed.all();
  EXPECT_NE(failed.all().find(failure_line), std::string::npos) << failed.all();
  // An output that is not complete with its dependency file is named in an
  // error; whatever output exists is whole.
  size_t missing = 0;
  for (const std::string& name : sources) {
    const bool text = name.ends_with(".txt");
    std::string output = read_file(tree.install.cache(name));
    const bool complete = exists(tree.install.cache(name)) && (!text || exists(tree.install.dep(name)));
    if (exists(tree.install.cache(name))) {
      std::string whole = read_file(tree.install.source(name));
      if (text) std::erase(whole, '\r');
      EXPECT_EQ(output, whole) << name << " is torn";
    }
    if (complete) continue;
    ++missing;
    bool named = false;
    std::istringstream lines(failed.all());
    for (std::string line; std::getline(lines, line);) {
      named = named || (line.find("ERROR") != std::string::npos && line.find(name) != std::string::npos);
    }
    EXPECT_TRUE(named) << name << " failed without an error naming it:\n" << failed.all();
  }
  EXPECT_GT(missing, 0u);
  // The system's reason follows the messages.
  if (!fault.reasons.empty()) {
    bool told = false;
    for (const std::string& reason : fault.reasons) {
      told = told || failed.all().find(error_line("[fs] Reason: " + reason)) != std::string::npos;
    }
    EXPECT_TRUE(told) << failed.all();
  }

  fault.mend(tree, mount);
  const driver_run_t update = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  const auto actual = tree.outputs();
  EXPECT_TRUE(expected == actual) << tree_difference(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(faults, kovrant_output_fault_test, ::testing::ValuesIn(output_faults),
                         [](const ::testing::TestParamInfo<output_fault_t>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// ---------------------------------------------------------------------------
// Hostile names.

// Every entry of the installation tree outside the conversion trees and the
// driver's log: what no run may change.
std::map<std::string, std::string> everything_but_outputs(const driver_tree_t& tree) {
  // The installed programs are compared by size and time: they are large.
  auto entries = tree_snapshot(tree.install.root(), [](const std::string& name) {
    return name.starts_with("bin/") && !name.ends_with(".ukv") && !name.ends_with(".log");
  });
  for (auto it = entries.begin(); it != entries.end();) {
    const bool output = it->first == "rsrc" || it->first.starts_with("rsrc/") || it->first.ends_with("_convert.log");
    it = output ? entries.erase(it) : std::next(it);
  }
  return entries;
}

// Every output under rsrc lies in the project's cache or dependency tree.
void expect_outputs_inside(const driver_tree_t& tree) {
  for (const auto& [name, bytes] : tree.outputs()) {
    EXPECT_TRUE(name == "proj" || name.starts_with("proj/@cache") || name.starts_with("proj/@dep")) << name;
  }
}

bool has_error_naming(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("ERROR") != std::string::npos && line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(kovrant_faults_test, hostile_source_names_convert_correctly_or_fail_by_name_and_stay_in_the_cache) {
  driver_tree_t tree;
  // A long name whose system path still fits, one whose system path does
  // not, and a device path above 255 bytes.
  const std::string fitting_name = "/n/" + std::string(150, 'F') + ".txt";
  const std::string long_name = "/n/" + std::string(240, 'L') + ".txt";
  std::string deep = "/deep";
  while (deep.size() < 280) deep += "/folder_" + std::to_string(deep.size());
  deep += "/file.bin";
  const std::vector<std::string> names = {
      "/names/with blank.txt", "/names/with  two blanks.bin", "/names/-dash.txt", "/-top.bin",
      "/names/\xc5\xbc\xc3\xb3\xc5\x82w \xc3\xbcn\xc3\xaf.txt", "/names/plain.txt", fitting_name, long_name, deep};
  for (const std::string& name : names) write_file(tree.install.source(name), text_of(name));
  write_file(tree.install.root() + "/outside.txt", "outside\r\n");
  const auto untouched = everything_but_outputs(tree);

  const driver_run_t run = tree.run({"-root", "proj", "-all"});
  bool any_failed = false;
  for (const std::string& name : names) {
    std::string whole = read_file(tree.install.source(name));
    if (name.ends_with(".txt")) std::erase(whole, '\r');
    const bool converted = exists(tree.install.cache(name)) && read_file(tree.install.cache(name)) == whole;
    // A name that makes a path too long is left out of its folder's listing
    // by name (for the deep file, the folder where the path grows too long).
    bool left_out = false;
    for (size_t at = 1; at < name.size();) {
      const size_t end = std::min(name.find('/', at), name.size());
      left_out = left_out || has_error_naming(run.all(), "' the name '" + name.substr(at, end - at) +
                                                             "' makes a path longer than 255 bytes");
      at = end + 1;
    }
    const bool refused = has_error_naming(run.all(), name) || left_out;
    EXPECT_NE(converted, refused) << name << " converted: " << converted << ", refused: " << refused << "\n"
                                  << run.all();
    any_failed = any_failed || !converted;
  }
  EXPECT_EQ(run.exit_code, any_failed ? 249 : 0) << run.all();
  for (const std::string& name : {names[0], names[1], names[2], names[3], names[4], names[5], fitting_name}) {
    EXPECT_TRUE(exists(tree.install.cache(name))) << name << " is an ordinary name\n" << run.all();
  }
  EXPECT_FALSE(exists(tree.install.cache(deep))) << "a system path above 255 bytes is refused";
  EXPECT_TRUE(untouched == everything_but_outputs(tree)) << tree_difference(untouched, everything_but_outputs(tree));
  expect_outputs_inside(tree);
}

// A dependency file keeps the whole source name, blanks included: the cut
// name would let a fresh-looking output of another file hide an edit.
TEST(kovrant_faults_test, an_edited_source_whose_name_holds_a_blank_is_converted_again) {
  driver_tree_t tree;
  const auto past = std::filesystem::file_time_type::clock::now() - 1h;
  write_file(tree.install.source("/names/with"), "a file without a rule\r\n");
  write_file(tree.install.source("/names/with blank.txt"), "old\r\n");
  std::filesystem::last_write_time(tree.install.source("/names/with"), past);
  std::filesystem::last_write_time(tree.install.source("/names/with blank.txt"), past);
  ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
  ASSERT_EQ(read_file(tree.install.cache("/names/with blank.txt")), "old\n");

  const driver_run_t quiet = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.all();
  EXPECT_EQ(quiet.all().find("lexdup /names/with blank.txt"), std::string::npos) << "nothing to do\n" << quiet.all();

  write_file(tree.install.source("/names/with blank.txt"), "new\r\n");
  std::filesystem::last_write_time(tree.install.source("/names/with blank.txt"),
                                   std::filesystem::file_time_type::clock::now() + 1h);
  const driver_run_t update = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  EXPECT_EQ(read_file(tree.install.cache("/names/with blank.txt")), "new\n") << update.all();
}

TEST(kovrant_faults_test, a_dependency_file_whose_source_climbs_out_of_the_tree_is_refused) {
  for (const char* climbing : {"/../../outside.txt", "../../outside.txt", "/names/../../../outside.txt"}) {
    SCOPED_TRACE(climbing);
    driver_tree_t tree;
    write_file(tree.install.source("/names/plain.txt"), "plain\r\n");
    write_file(tree.install.root() + "/outside.txt", "outside\r\n");
    ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
    write_file(tree.install.dep("/names/plain.txt"), std::string("version:1\r\n") + climbing + "\r\n");
    const auto untouched = everything_but_outputs(tree);

    const driver_run_t update = tree.run({"-root", "proj", "-update"});
    EXPECT_EQ(update.exit_code, 0) << update.all();
    EXPECT_NE(update.all().find("Error processing dependency file"), std::string::npos) << update.all();
    EXPECT_EQ(read_file(tree.install.cache("/names/plain.txt")), "plain\n");
    EXPECT_EQ(read_file(tree.install.dep("/names/plain.txt")), "version:1\r\n/names/plain.txt\r\n");
    EXPECT_TRUE(untouched == everything_but_outputs(tree)) << tree_difference(untouched, everything_but_outputs(tree));
    expect_outputs_inside(tree);
  }
}

// A line of `text` that holds `level` and every one of `parts`.
bool has_line_with(const std::string& text, const std::string& level, const std::vector<std::string>& parts) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(level) == std::string::npos) continue;
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// A name that no engine path can carry is left out of its folder by name;
// the other sources of the folder (and of its batch) still convert.
TEST(kovrant_faults_test, a_name_that_no_engine_path_carries_is_left_out_by_name_and_fails_the_refresh) {
  struct bad_name_t {
    std::string name;
    std::string shown;
  } cases[] = {
      {"bad\xff.txt", "bad\\xff.txt"},
      {"cut\xc3.bin", "cut\\xc3.bin"},
      {"line\nfeed.txt", "line\\x0afeed.txt"},
      {"carriage\rreturn.bin", "carriage\\x0dreturn.bin"},
      // Read as the path /f0/back/slash.txt, which names another file or none.
      {"back\\slash.txt", "back\\slash.txt"},
      // A name whose path is one byte longer than any path the system takes
      // (made to measure below): every look-up of it fails as if it were
      // missing, so it was skipped and the refresh reported success.
      {"", ""},
  };
  for (bad_name_t c : cases) {
    driver_tree_t tree;
    if (c.name.empty()) {
      c.name = ".txt";
      c.name.insert(0, 256 - tree.install.source("/f0/").size() - c.name.size(), 'n');
      c.shown = c.name;
    }
    SCOPED_TRACE(c.shown);
    make_sources(tree, 1, 6);
    write_file(tree.install.source("/f0/" + c.name), "bad\r\n");

    const driver_run_t first = tree.run({"-root", "proj", "-update"});
    EXPECT_EQ(first.exit_code, 249) << first.all();
    EXPECT_TRUE(has_line_with(first.err, "ERROR", {"'" + tree.install.source("/f0") + "'", "'" + c.shown + "'"}))
        << first.all();
    for (int i = 0; i < 6; ++i) {
      const std::string name = source_name("f0", i, i % 2 == 0 ? ".txt" : ".bin");
      EXPECT_TRUE(exists(tree.install.cache(name))) << name << "\n" << first.all();
    }
    EXPECT_FALSE(exists(tree.install.cache("/f0/" + c.name)));
    EXPECT_FALSE(exists(tree.install.dep("/f0/" + c.name)));

    std::filesystem::remove(tree.install.source("/f0/" + c.name));
    const auto converted = tree.outputs();
    const driver_run_t second = tree.run({"-root", "proj", "-update"});
    EXPECT_EQ(second.exit_code, 0) << second.all();
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out.find("/f0/"), std::string::npos) << "nothing to convert\n" << second.out;
    EXPECT_TRUE(converted == tree.outputs()) << tree_difference(converted, tree.outputs());
  }
}

// Symbolic links are followed while they stay inside the project; one that
// leads out of it, or back to a folder that holds it, is left out by name.
TEST(kovrant_faults_test, links_are_followed_inside_the_project_only_and_never_round_a_cycle) {
  driver_tree_t tree;
  write_file(tree.install.source("/units/a.txt"), "a\r\n");
  write_file(tree.install.source("/units/deep/b.bin"), "b\r\n");
  write_file(tree.install.root() + "/outside.txt", "outside\r\n");
  std::filesystem::create_directories(tree.install.root() + "/outside_folder");
  write_file(tree.install.root() + "/outside_folder/o.txt", "o\r\n");
  struct link_t {
    std::string link;    // in the project
    std::string target;  // as the link holds it
    bool followed;
  } links[] = {
      {"/up", "..", false},
      {"/self", ".", false},
      {"/units/deep/back", "../..", false},
      {"/units/deep/parent", "..", false},
      {"/units/out.txt", "../../outside.txt", false},
      {"/units/out_folder", tree.install.root() + "/outside_folder", false},
      {"/units/programs", "../../bin", false},
      {"/units/same.txt", "a.txt", true},
      {"/alias", "units/deep", true},
      {"/units/sibling", "../alias", true},
  };
  for (const link_t& l : links) std::filesystem::create_symlink(l.target, tree.install.source(l.link));
  const auto untouched = everything_but_outputs(tree);

  for (const char* mode : {"-update", "-all"}) {
    SCOPED_TRACE(mode);
    const driver_run_t run = tree.run({"-root", "proj", mode});
    EXPECT_EQ(run.exit_code, 0) << run.all();
    for (const link_t& l : links) {
      const size_t slash = l.link.rfind('/');
      const std::string folder = tree.install.source(l.link.substr(0, slash));
      const std::string name = l.link.substr(slash + 1);
      EXPECT_EQ(has_line_with(run.err, "WARNING", {"'" + folder + "'", "'" + name + "'"}), !l.followed)
          << l.link << "\n" << run.all();
    }
    const std::map<std::string, std::string> expected = {
        {"proj", "<dir>"},
        {"proj/@cache", "<dir>"},
        {"proj/@cache/alias", "<dir>"},
        {"proj/@cache/alias/b.bin", "b\r\n"},
        {"proj/@cache/units", "<dir>"},
        {"proj/@cache/units/a.txt", "a\n"},
        {"proj/@cache/units/deep", "<dir>"},
        {"proj/@cache/units/deep/b.bin", "b\r\n"},
        {"proj/@cache/units/same.txt", "a\n"},
        {"proj/@cache/units/sibling", "<dir>"},
        {"proj/@cache/units/sibling/b.bin", "b\r\n"},
    };
    std::map<std::string, std::string> cached;
    for (const auto& [name, bytes] : tree.outputs()) {
      if (!name.starts_with("proj/@dep")) cached[name] = bytes;
    }
    EXPECT_TRUE(expected == cached) << tree_difference(expected, cached);
    EXPECT_TRUE(untouched == everything_but_outputs(tree)) << tree_difference(untouched, everything_but_outputs(tree));
  }
}

// A name given to the driver or found in a dependency file is read only
// when its real location lies inside the project: `up -> ..` leads every
// name below it outside, and each such name is refused with a warning.
TEST(kovrant_faults_test, names_that_a_link_leads_outside_the_project_are_refused_and_nothing_outside_is_read) {
  struct case_t {
    const char* name;
    std::vector<std::string> arguments;  // after "-root proj"
    bool dependency;                     // a dependency file names /up/outside.txt as a further source
    int exit_code;
  } cases[] = {
      {"a -source whose converter reads it", {"-source", "/up/outside.txt"}, false, 249},
      {"a -source that is copied", {"-source", "/up/outside.bin"}, false, 249},
      {"a target with a dependency file's rule", {"/up/outside.txt"}, false, 253},
      {"a target that is its own source", {"/up/outside.bin"}, false, 253},
      {"a further source of a dependency file", {"-update"}, true, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    driver_tree_t tree;
    write_file(tree.install.source("/names/plain.txt"), "plain\r\n");
    write_file(tree.install.root() + "/outside.txt", "outside\r\n");
    write_file(tree.install.root() + "/outside.bin", "outside\r\n");
    ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
    std::filesystem::create_symlink("..", tree.install.source("/up"));
    if (c.dependency) {
      write_file(tree.install.dep("/names/plain.txt"), "version:1\r\n/names/plain.txt\r\n/up/outside.txt\r\n");
    }
    const auto untouched = everything_but_outputs(tree);

    std::vector<std::string> arguments = {"-root", "proj"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const driver_run_t run = tree.run(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.all();
    const std::string refused = c.dependency || c.arguments.size() == 1 ? "/up/outside.txt" : c.arguments[1];
    EXPECT_TRUE(has_line_with(run.all() + read_file(tree.install.bin("single_convert.log")) +
                                  read_file(tree.install.bin("mass_convert.log")),
                              "WARNING",
                              {"'" + tree.install.source(c.dependency ? "/up/outside.txt" : c.arguments.back()) + "'",
                               "leads through a link outside '" + tree.install.source("") + "'"}))
        << refused << "\n" << run.all();
    for (const auto& [name, bytes] : tree.outputs()) EXPECT_NE(bytes, "outside\r\n") << name;
    EXPECT_FALSE(exists(tree.install.cache("/up")));
    EXPECT_EQ(read_file(tree.install.cache("/names/plain.txt")), "plain\n");
    EXPECT_EQ(read_file(tree.install.dep("/names/plain.txt")), "version:1\r\n/names/plain.txt\r\n");
    EXPECT_TRUE(untouched == everything_but_outputs(tree)) << tree_difference(untouched, everything_but_outputs(tree));
    expect_outputs_inside(tree);
  }
}

TEST(kovrant_faults_test, converter_options_with_printf_sequences_give_an_error_or_a_conversion) {
  struct options_case_t {
    const char* options;
    bool template_refused;  // the options are a template the driver refuses
  };
  const options_case_t cases[] = {
      {"%n", false},
      {"%n%n%n%n %s", true},
      {"%s %n", false},  // one "%s" at the start: the sources come first
      {"-q %s %n", true},
      {"%s %s %s %s %s %s %s", true},
      {"%s%s%s%s%s%s%s", true},
      {"%%s %s", false},
  };
  for (const options_case_t& c : cases) {
    SCOPED_TRACE(c.options);
    driver_tree_t tree;
    tree.rules(std::string(R"(
config : config { rulelists[] : rules }
rulelist : rules { elements[] : text }
rule : text { src_extension : ".txt"  dst_extension : ".txt"  converter : lexdup  options : ")") +
               c.options + "\" }\n");
    write_file(tree.install.source("/a.txt"), "a\r\n");
    const auto untouched = everything_but_outputs(tree);
    const driver_run_t run = tree.run({"-root", "proj", "-all"});
    EXPECT_GE(run.exit_code, 0) << "no crash\n" << run.all();
    if (c.template_refused) {
      EXPECT_EQ(run.exit_code, 249) << run.all();
      EXPECT_NE(run.all().find("[proj] Converter 'lexdup' has options that are not a valid template: '" +
                               std::string(c.options) + "'"),
                std::string::npos)
          << run.all();
      EXPECT_FALSE(exists(tree.install.cache("/a.txt")));
    } else if (run.exit_code == 0) {
      EXPECT_EQ(read_file(tree.install.cache("/a.txt")), "a\n");
    } else {
      EXPECT_EQ(run.exit_code, 249) << run.all();
      EXPECT_NE(run.all().find("ERROR"), std::string::npos) << run.all();
    }
    EXPECT_TRUE(untouched == everything_but_outputs(tree)) << tree_difference(untouched, everything_but_outputs(tree));
    expect_outputs_inside(tree);
  }
}

// ---------------------------------------------------------------------------
// Outputs and their trees after edits, renames and kills.

// The names of hidden files under `folder` (buffers, temporary files).
std::vector<std::string> hidden_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree_snapshot(folder)) {
    const size_t slash = name.find_last_of('/');
    if (name[slash == std::string::npos ? 0 : slash + 1] == '.') names.push_back(name);
  }
  return names;
}

TEST(kovrant_faults_test, outputs_with_short_names_whose_system_path_is_at_the_limit_are_written) {
  driver_tree_t tree;
  // Cache paths of exactly 255 bytes: the names are shorter than the hidden
  // buffers they are written through.
  const std::string folder = "/" + std::string(255 - tree.install.cache("").size() - 1 - 1 - 5, 'l');
  const std::vector<std::string> names = {folder + "/x.txt", folder + "/y.bin"};
  for (const std::string& name : names) {
    ASSERT_EQ(tree.install.cache(name).size(), 255u);
    write_file(tree.install.source(name), text_of(name));
  }
  const driver_run_t run = tree.run({"-root", "proj", "-all"});
  EXPECT_EQ(run.exit_code, 0) << run.all();
  std::string text = text_of(names[0]);
  std::erase(text, '\r');
  EXPECT_EQ(read_file(tree.install.cache(names[0])), text);
  EXPECT_EQ(read_file(tree.install.dep(names[0])), "version:1\r\n" + names[0] + "\r\n");
  EXPECT_EQ(read_file(tree.install.cache(names[1])), text_of(names[1]));
  EXPECT_TRUE(hidden_files(tree.install.root() + "/rsrc").empty());

  const driver_run_t update = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  for (const std::string& name : names) EXPECT_EQ(update.all().find(name), std::string::npos) << update.all();
}

// Sets the modification time of `path` to `seconds` and `nanoseconds`.
void set_time(const std::string& path, int64_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(kovrant_faults_test, a_source_folder_replaced_by_a_file_or_renamed_leaves_no_folder_in_the_way) {
  driver_tree_t tree;
  for (const char* name : {"/d.txt/in.txt", "/d.txt/deeper/in.bin", "/old/x.bin", "/old/y.txt", "/keep.txt"}) {
    write_file(tree.install.source(name), text_of(name));
  }
  ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
  // The folder d.txt becomes a source file of that name; old is renamed.
  std::filesystem::remove_all(tree.install.source("/d.txt"));
  write_file(tree.install.source("/d.txt"), text_of("/d.txt"));
  std::filesystem::rename(tree.install.source("/old"), tree.install.source("/new"));

  const driver_run_t update = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  const auto expected = clean_outputs(tree);
  const auto actual = tree.outputs();
  EXPECT_TRUE(expected == actual) << tree_difference(expected, actual);

  const driver_run_t again = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(again.exit_code, 0) << again.all();
  for (const char* name : {"/d.txt", "/new/", "/keep.txt"}) {
    EXPECT_EQ(again.all().find(name), std::string::npos) << again.all();
  }
}

std::string buffer_name(const char* prefix, int64_t process_id, const char* tail) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s%016llx-%s", prefix, static_cast<unsigned long long>(process_id), tail);
  return name;
}

TEST(kovrant_faults_test, the_next_update_removes_the_buffers_of_killed_writers) {
  driver_tree_t tree;
  for (const char* name : {"/a.txt", "/f/b.bin", "/f/g/c.txt"}) write_file(tree.install.source(name), text_of(name));
  ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
  const auto converted = tree.outputs();
  // What writers killed while writing leave behind, and a buffer that a
  // running process writes now.
  const std::vector<std::string> ended = {
      tree.install.cache("/" + buffer_name(".atomic-", ended_process_id(), "00000001")),
      tree.install.cache("/f/" + buffer_name(".zarun-copy-", ended_process_id(), "Xy12ab")),
      tree.install.dep("/f/g/" + buffer_name(".atomic-", ended_process_id(), "00000002")),
  };
  const std::string running = tree.install.cache("/f/" + buffer_name(".atomic-", ::getpid(), "00000001"));
  for (const std::string& path : ended) write_file(path, "half written");
  write_file(running, "being written");

  const driver_run_t update = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.all();
  for (const std::string& path : ended) EXPECT_FALSE(exists(path)) << path;
  EXPECT_TRUE(exists(running));
  std::filesystem::remove(running);
  EXPECT_TRUE(converted == tree.outputs()) << tree_difference(converted, tree.outputs());
}

TEST(kovrant_faults_test, a_source_edited_within_the_second_of_its_conversion_is_converted_again) {
  // One source with a dependency file (lexdup) and one that is its own
  // source (dupliro): both are compared by time.
  for (const char* name : {"/a.txt", "/b.bin"}) {
    SCOPED_TRACE(name);
    driver_tree_t tree;
    write_file(tree.install.source(name), "old\r\n");
    ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
    // The conversion and the edit fall into one second, the edit after it.
    const int64_t second = 1700000000;
    set_time(tree.install.cache(name), second, 100000000);
    write_file(tree.install.source(name), "new\r\n");
    set_time(tree.install.source(name), second, 100000001);

    const driver_run_t update = tree.run({"-root", "proj", "-update"});
    EXPECT_EQ(update.exit_code, 0) << update.all();
    std::string expected = "new\r\n";
    if (std::string(name).ends_with(".txt")) std::erase(expected, '\r');
    EXPECT_EQ(read_file(tree.install.cache(name)), expected) << update.all();

    // Converted, the output is as new as its source or newer: nothing to do.
    const auto converted = tree.outputs();
    const driver_run_t again = tree.run({"-root", "proj", "-update"});
    EXPECT_EQ(again.exit_code, 0) << again.all();
    EXPECT_EQ(again.all().find(name), std::string::npos) << again.all();
    EXPECT_TRUE(converted == tree.outputs()) << tree_difference(converted, tree.outputs());
  }
}


// Every fault of the tree at once: the first update names each problem and
// fails, yet every good source converts; once the bad names are gone the
// next update has nothing to do and the trees equal a clean conversion.
TEST(kovrant_faults_test, a_tree_with_every_fault_converges_in_two_updates) {
  driver_tree_t tree;
  make_sources(tree, 2, 6);
  // A source folder that a later run finds replaced by a file: its cache
  // folder stays from the first conversion.
  write_file(tree.install.source("/f1/d.txt/in.txt"), text_of("/f1/d.txt/in.txt"));
  ASSERT_EQ(tree.run({"-root", "proj", "-all"}).exit_code, 0);
  std::filesystem::remove_all(tree.install.source("/f1/d.txt"));
  write_file(tree.install.source("/f1/d.txt"), text_of("/f1/d.txt"));
  ASSERT_TRUE(std::filesystem::is_directory(tree.install.cache("/f1/d.txt")));
  // What a writer killed with signal 9 leaves behind.
  const std::string leftover = tree.install.cache("/f0/" + buffer_name(".atomic-", ended_process_id(), "00000003"));
  write_file(leftover, "half written");
  struct problem_t {
    std::string path;  // in the project
    std::string level;
    std::string shown;  // the name as the message shows it
  } problems[] = {
      {"/up", "WARNING", "up"},
      {"/f0/self", "WARNING", "self"},
      {"/f0/bad\xff.txt", "ERROR", "bad\\xff.txt"},
      {"/f1/line\nfeed.bin", "ERROR", "line\\x0afeed.bin"},
  };
  std::filesystem::create_symlink("..", tree.install.source("/up"));
  std::filesystem::create_symlink(".", tree.install.source("/f0/self"));
  for (const problem_t& p : problems) {
    if (p.level == "ERROR") write_file(tree.install.source(p.path), "bad\r\n");
  }
  const auto untouched = everything_but_outputs(tree);

  const driver_run_t first = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(first.exit_code, 249) << first.all();
  for (const problem_t& p : problems) {
    const std::string folder = tree.install.source(p.path.substr(0, p.path.rfind('/')));
    EXPECT_TRUE(has_line_with(first.err, p.level, {"'" + folder + "'", "'" + p.shown + "'"})) << p.shown << "\n"
                                                                                            << first.all();
  }
  EXPECT_FALSE(exists(leftover));
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < 6; ++i) {
      const std::string name = source_name(("f" + std::to_string(f)).c_str(), i, i % 2 == 0 ? ".txt" : ".bin");
      EXPECT_TRUE(exists(tree.install.cache(name))) << name << "\n" << first.all();
    }
  }
  EXPECT_EQ(read_file(tree.install.cache("/f1/d.txt")), "/f1/d.txt line 0\n/f1/d.txt line 1\n/f1/d.txt line 2\n"
                                                        "/f1/d.txt line 3\n/f1/d.txt line 4\n/f1/d.txt line 5\n"
                                                        "/f1/d.txt line 6\n/f1/d.txt line 7\n");
  EXPECT_TRUE(untouched == everything_but_outputs(tree)) << tree_difference(untouched, everything_but_outputs(tree));
  expect_outputs_inside(tree);

  for (const problem_t& p : problems) std::filesystem::remove(tree.install.source(p.path));
  const auto converted = tree.outputs();
  const driver_run_t second = tree.run({"-root", "proj", "-update"});
  EXPECT_EQ(second.exit_code, 0) << second.all();
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out.find("/f"), std::string::npos) << "nothing to convert\n" << second.out;
  EXPECT_TRUE(converted == tree.outputs()) << tree_difference(converted, tree.outputs());
  const auto expected = clean_outputs(tree);
  EXPECT_TRUE(expected == tree.outputs()) << tree_difference(expected, tree.outputs());
}

}  // namespace
}  // namespace zarun::test
