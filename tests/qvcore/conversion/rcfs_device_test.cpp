/*
 * Checks how a conversion device keeps a cache of converted outputs in step with a project's
 * source tree. The fixture loads a small rule set and gives the device a fake runner that records
 * the items handed to it. A helper lays down sources, outputs and dependency files with chosen
 * times, a test then calls the device, and the checks read the runner's record, the captured
 * messages and the files left on disk. Table-driven tests build a new tree and device for each
 * case, so that nothing left by one case can decide the next.
 */
#include "qvcore/conversion/rcfs_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conversion_test_support.h"
#include "qvcore/conversion/conversion_lock.h"
#include "support/ended_process.h"

namespace zarun::test {
namespace {

// The converter names are the first word of the items the tests expect, as in "texdup /m/a.wtx".
// The texture and model rules change the extension, so /m/a.zdx leads back to /m/a.wtx. The
// material rule keeps it and is self-dependent: source and output share one path in two trees, and
// the tests expect no dependency file for it. Sources under /temp/ are blacklisted.
const char* const device_rules = R"(
  config : config { blacklists[] : bl  rulelists[] : rules }
  blacklist : bl { elements[] : tmp }
  black : tmp { pattern : "/temp/"  prefix : true }
  rulelist : rules {
    elements[] : texture
    elements[] : material
    elements[] : model
  }
  rule : texture { src_extension : ".wtx"  dst_extension : ".zdx"  converter : texdup }
  rule : material { src_extension : ".xmat"  dst_extension : ".xmat"  converter : xmatc  self_dependency : true }
  rule : model { src_extension : ".wgm"  dst_extension : ".zgo"  converter : wgm2zgo }
)";

// The files of one project tree.
class project_t {
 public:
  // Keeps a reference to the tree, so the tree must outlive this object.
  explicit project_t(const install_tree_t& tree) : tree_(tree) {}

  // `ns`: nanoseconds within the second `t`.
  void source(const std::string& path, int64_t t = source_time, long ns = 0) const {
    // The file is written with whole seconds first; the call after it sets the time again to add
    // the nanoseconds. The order matters, since a later write would replace the time just set.
    write_file_at(tree_.source(path), "source " + path, t);
    set_mtime(tree_.source(path), t, ns);
  }
  // `tree` picks the base folder, such as "base" or "base_share". The path inside it is the same
  // one a project source would have.
  void base(const std::string& tree, const std::string& path, int64_t t = source_time) const {
    write_file_at(tree_.base(tree, path), "base " + path, t);
  }
  // The text "old output ..." lets a test tell an output that was left alone from one the fake
  // runner made, which reads "from " and the source path.
  void output(const std::string& path, int64_t t = output_time, long ns = 0) const {
    write_file_at(tree_.cache(path), "old output " + path, t);
    set_mtime(tree_.cache(path), t, ns);
  }
  // No time is set here: the staleness cases vary the times of sources and outputs, and of the
  // dependency file just its content.
  void deps(const std::string& output, const std::string& text) const { write_file(tree_.dep(output), text); }
  // An output with a dependency file that names version 3.4 and `sources`.
  void converted(const std::string& output, const std::vector<std::string>& sources, int64_t t = output_time,
                 long ns = 0) const {
    // `this->` is needed because the parameter `output` hides the method of that name.
    this->output(output, t, ns);
    // A dependency file is a version line followed by one source per line, each ended by CR LF.
    // The first source is the primary one; the rest are further sources.
    std::string text = "version:3.4\r\n";
    for (const std::string& s : sources) text += s + "\r\n";
    deps(output, text);
  }
  bool has_output(const std::string& path) const { return exists(tree_.cache(path)); }
  bool has_deps(const std::string& path) const { return exists(tree_.dep(path)); }
  std::string output_text(const std::string& path) const { return read_file(tree_.cache(path)); }

 private:
  const install_tree_t& tree_;
};

// Shared state for the device tests. The `capture` that collects messages is not declared here but
// comes with the base fixture.
class rcfs_device_test : public rules_fixture_t {
 protected:
  // The members, the device among them, are built before this runs. The device thus exists before
  // any rules are loaded, and the tests rely on it using the rules in force at the time of a call.
  // The version set here must match the "version:3.4" that `converted` writes, or every such
  // output would be stale.
  void SetUp() override {
    ASSERT_TRUE(load_rules(device_rules));
    set_converter_versions("3.4");
    device->runner = &runner;
  }

  // Returns the texts of exactly this level in the order they were captured, so a test can compare
  // the full list and catch an unexpected extra message.
  std::vector<std::string> texts(uint32_t level) const {
    std::vector<std::string> out;
    for (const auto& m : capture.messages)
      if (m.level == level) out.push_back(m.text);
    return out;
  }

  // Declaration order matters from here on: the project and the runner are built from `tree`, and
  // the device from its install path. Destruction runs the other way round, so the device goes
  // before the tree it works on.
  file_system_scope_t file_system;
  install_tree_t tree;
  project_t project{tree};
  fake_runner_t runner{tree};
  std::unique_ptr<rcfs_device_t> device = std::make_unique<rcfs_device_t>("proj", tree.install().c_str());
};

// The order of the base devices is checked as well as their names, because a source found in an
// earlier base tree hides one of the same path in a later tree.
TEST_F(rcfs_device_test, construction_joins_the_project_trees_and_creates_the_cache_folders) {
  EXPECT_EQ(device->kind, fs_kind_conversion);
  EXPECT_STREQ(device->name.c_str(), "proj");
  EXPECT_EQ(device->read_only, 1);
  EXPECT_EQ(device->source_device()->name.c_str(), tree.install() + "/proj");
  // A fatal check, since the lines below index the list up to 2.
  ASSERT_EQ(device->base_devices().size(), 3u);
  EXPECT_EQ(device->base_devices()[0]->name.c_str(), tree.install() + "/base");
  EXPECT_EQ(device->base_devices()[1]->name.c_str(), tree.install() + "/base_vehicle");
  EXPECT_EQ(device->base_devices()[2]->name.c_str(), tree.install() + "/base_share");
  EXPECT_EQ(device->cache_device()->name.c_str(), tree.install() + "/rsrc/proj/@cache");
  EXPECT_EQ(device->dependency_device()->name.c_str(), tree.install() + "/rsrc/proj/@dep");
  // The casts give the elements one common type, which the initializer list needs.
  for (fs_device_t* member : {static_cast<fs_device_t*>(device->source_device()), device->base_devices()[2].get(),
                              static_cast<fs_device_t*>(device->cache_device()),
                              static_cast<fs_device_t*>(device->dependency_device())}) {
    // The members are plain system devices that can be written, while the conversion device itself
    // reports read_only 1.
    EXPECT_EQ(member->kind, fs_kind_system);
    EXPECT_EQ(member->read_only, 0);
  }
  EXPECT_TRUE(std::filesystem::is_directory(tree.cache("")));
  EXPECT_TRUE(std::filesystem::is_directory(tree.dep("")));
  EXPECT_FALSE(exists(tree.source("")));  // only the output folders are made
  EXPECT_TRUE(device->perform_conversion());
  // Dropping the rules changes the answer of a device that already exists; it need not be built
  // again.
  drop_conversion_config();
  EXPECT_FALSE(device->perform_conversion());
}

// Runs without the rules fixture, so it makes its own scope, tree and capture. The capture must
// exist before the device, because the errors come out of the device's constructor.
TEST(rcfs_device_folders, a_tree_folder_that_does_not_fit_is_reported_and_its_device_reaches_nothing) {
  file_system_scope_t file_system;
  install_tree_t tree;
  message_capture_t capture;
  // The source folder fits 255 bytes; the cache and dependency folders, 13
  // bytes longer, do not.
  const std::string root(246 - tree.install().size() - 1, 'r');
  // The install path, a slash and `root` make a source folder of 246 bytes. The cache folder then
  // comes to 258 bytes and the dependency folder to 256, one past the limit. The source file below
  // adds 8 bytes to 246 and ends at 254, which still fits.
  const std::string cache = tree.install() + "/rsrc/" + root + "/@cache";
  const std::string dep = tree.install() + "/rsrc/" + root + "/@dep";
  ASSERT_GT(cache.size(), 255u);
  ASSERT_GT(dep.size(), 255u);
  write_file(tree.install() + "/" + root + "/m/a.wtx", "source");

  rcfs_device_t device(root.c_str(), tree.install().c_str());
  std::vector<std::string> errors;
  for (const auto& m : capture.messages)
    if (m.level == msg_level_error) errors.push_back(m.text);
  // One error for each folder, the cache folder first. The source folder fits and the base folders
  // do not contain `root`, so no further error is expected.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "[" + root + "] Folder '" + cache + "' is longer than 255 bytes: the device over it cannot "
                        "reach any file.",
                        "[" + root + "] Folder '" + dep + "' is longer than 255 bytes: the device over it cannot "
                        "reach any file."}));
  // The member devices keep the whole folder text and fail every operation.
  EXPECT_EQ(device.cache_device()->name.c_str(), cache);
  EXPECT_EQ(device.dependency_device()->name.c_str(), dep);
  EXPECT_FALSE(device.cache_device()->open("/m/a.zdx", fs_open_mode_t::create_truncate));
  EXPECT_FALSE(device.cache_device()->create_directory("/m"));
  // A record with a version and a primary source, so that the write below has real content and
  // fails on account of the folder.
  dependency_record_t record;
  record.version.assign_cstr("1");
  record.set_primary_source("/m/a.wtx");
  EXPECT_FALSE(dependency_file_write(device, record, "/m/a.zdx"));
  EXPECT_FALSE(device.open("/m/a.zdx", fs_open_mode_t::create_truncate));
  // Nothing was made anywhere under the output folder, at a cut path or not.
  EXPECT_FALSE(exists(tree.install() + "/rsrc"));
  // The source tree is served as usual.
  EXPECT_TRUE(device.source_device()->is_file("/m/a.wtx"));
}

// ---- staleness ----

struct staleness_case_t {
  // Shown by the trace when a case fails.
  const char* name;
  // Fills a tree that is empty of sources and outputs, before the device is asked.
  std::function<void(const project_t&)> setup;
  // The path to ask about, as seen through the device: it starts at the root of the cache, not at
  // the install folder.
  const char* output;
  // The answer expected from needs_conversion.
  bool stale;
};

// The cases together give the rule. With a readable dependency file an output is stale if it is
// missing, if the version differs, or if a listed source is missing or strictly newer. Without
// one, it is stale if the source its name leads to exists as a file. A self-dependent output is
// compared directly with the source of its own path. An output that no rule makes is not stale.
TEST_F(rcfs_device_test, staleness_rules) {
  const std::vector<staleness_case_t> cases = {
      {"fresh output", [](const project_t& p) { p.source("/m/a.wtx"); p.converted("/m/a.zdx", {"/m/a.wtx"}); },
       "/m/a.zdx", false},
      {"missing output",
       [](const project_t& p) {
         // The dependency file is in order and its source exists, so the missing output alone
         // makes this stale.
         p.source("/m/a.wtx");
         p.deps("/m/a.zdx", "version:3.4\r\n/m/a.wtx\r\n");
       },
       "/m/a.zdx", true},
      {"no dependency file, the source named by the output exists",
       [](const project_t& p) { p.source("/m/a.wtx"); p.output("/m/a.zdx"); }, "/m/a.zdx", true},
      {"no dependency file, no source", [](const project_t& p) { p.output("/m/a.zdx"); }, "/m/a.zdx", false},
      {"no dependency file, the source name is a folder",
       [](const project_t& p) { p.source("/m/a.wtx/inner"); p.output("/m/a.zdx"); }, "/m/a.zdx", false},
      {"no rule makes the output", [](const project_t& p) { p.source("/m/notes.txt"); p.output("/m/notes.txt", 1); },
       "/m/notes.txt", false},
      {"another converter version",
       [](const project_t& p) {
         // Source and output have the same default times as in the fresh case, which leaves the
         // version, 3.3 against the current 3.4, as the one difference.
         p.source("/m/a.wtx");
         p.output("/m/a.zdx");
         p.deps("/m/a.zdx", "version:3.3\r\n/m/a.wtx\r\n");
       },
       "/m/a.zdx", true},
      {"a source one second newer",
       [](const project_t& p) { p.source("/m/a.wtx", output_time + 1); p.converted("/m/a.zdx", {"/m/a.wtx"}); },
       "/m/a.zdx", true},
      {"a source of the same second",
       [](const project_t& p) { p.source("/m/a.wtx", output_time); p.converted("/m/a.zdx", {"/m/a.wtx"}); },
       "/m/a.zdx", false},
      {"a source edited within the second of its conversion, after it",
       [](const project_t& p) {
         // Source at 2 ns and output at 1 ns of the same second: a comparison of whole seconds
         // would call this fresh and miss the edit.
         p.source("/m/a.wtx", output_time, 2);
         p.converted("/m/a.zdx", {"/m/a.wtx"}, output_time, 1);
       },
       "/m/a.zdx", true},
      {"a further source edited within the second of the conversion, after it",
       [](const project_t& p) {
         // The primary source is older, so the answer rests on the further source. It is newer by
         // a single nanosecond, 999999999 against 999999998, a difference that a time held as
         // floating-point seconds would lose.
         p.source("/m/a.wtx");
         p.source("/m/a.wgm", output_time, 999999999);
         p.converted("/m/a.zdx", {"/m/a.wtx", "/m/a.wgm"}, output_time, 999999998);
       },
       "/m/a.zdx", true},
      {"an output written within the second of its source, after it",
       [](const project_t& p) {
         // The counterpart of the cases above: 500 ns against 501 ns in the same second is fresh,
         // so sharing a second with the source is not enough to be stale.
         p.source("/m/a.wtx", output_time, 500);
         p.converted("/m/a.zdx", {"/m/a.wtx"}, output_time, 501);
       },
       "/m/a.zdx", false},
      {"a missing further source",
       [](const project_t& p) { p.source("/m/a.wtx"); p.converted("/m/a.zdx", {"/m/a.wtx", "/m/a.wgm"}); },
       "/m/a.zdx", true},
      {"a newer further source",
       [](const project_t& p) {
         // One newer source in the list is enough, even when the primary source is older.
         p.source("/m/a.wtx");
         p.source("/m/a.wgm", output_time + 5);
         p.converted("/m/a.zdx", {"/m/a.wtx", "/m/a.wgm"});
       },
       "/m/a.zdx", true},
      {"a further source found in base_share",
       [](const project_t& p) {
         // The further source is absent from the project's own tree. It is looked up in the base
         // trees, and an older file found there keeps the output fresh.
         p.source("/m/a.wtx");
         p.base("base_share", "/shared/pal.wgm");
         p.converted("/m/a.zdx", {"/m/a.wtx", "/shared/pal.wgm"});
       },
       "/m/a.zdx", false},
      {"a further source found first in base, where it is newer",
       [](const project_t& p) {
         // Both base trees hold the file. The copy in base_share is older and would leave the
         // output fresh; the newer one in base decides, because base is searched first.
         p.source("/m/a.wtx");
         p.base("base", "/shared/pal.wgm", output_time + 1);
         p.base("base_share", "/shared/pal.wgm");
         p.converted("/m/a.zdx", {"/m/a.wtx", "/shared/pal.wgm"});
       },
       "/m/a.zdx", true},
      {"a primary source found only in a base tree",
       [](const project_t& p) {
         // The file exists in base, yet the output is stale: unlike a further source, a primary
         // source has to be in the project's own source tree.
         p.base("base", "/m/a.wtx");
         p.converted("/m/a.zdx", {"/m/a.wtx"});
       },
       "/m/a.zdx", true},
      {"an unreadable dependency file lets the output's name find the source",
       [](const project_t& p) {
         // A source line that climbs out of the tree with "../" makes the whole dependency file
         // unreadable. The device then acts as if there were none: /m/a.zdx leads to /m/a.wtx,
         // which exists, so the output is stale.
         p.source("/m/a.wtx");
         p.output("/m/a.zdx");
         p.deps("/m/a.zdx", "version:3.4\r\n../../a.wtx\r\n");
       },
       "/m/a.zdx", true},
      {"an unreadable dependency file and no source for the output's name",
       [](const project_t& p) {
         // The empty source line makes the file unreadable too. The output's name leads to
         // /m/a.wtx, which does not exist, so there is nothing to convert from and the output is
         // not stale.
         p.output("/m/a.zdx");
         p.deps("/m/a.zdx", "version:3.4\r\n\r\n");
       },
       "/m/a.zdx", false},
      {"a self-dependent output, fresh",
       [](const project_t& p) { p.source("/m/a.xmat"); p.output("/m/a.xmat"); }, "/m/a.xmat", false},
      {"a self-dependent output of the same second",
       [](const project_t& p) { p.source("/m/a.xmat", output_time); p.output("/m/a.xmat"); }, "/m/a.xmat", false},
      {"a self-dependent output, older than its source",
       [](const project_t& p) { p.source("/m/a.xmat", output_time + 1); p.output("/m/a.xmat"); }, "/m/a.xmat", true},
      {"a self-dependent output, older than its source within one second",
       [](const project_t& p) {
         // The source is at 700 ms and the output at 300 ms of one second, so self-dependent
         // outputs are compared by nanoseconds as well.
         p.source("/m/a.xmat", output_time, 700000000);
         p.output("/m/a.xmat", output_time, 300000000);
       },
       "/m/a.xmat", true},
      {"a self-dependent output of the same nanosecond",
       [](const project_t& p) {
         // Equal times count as fresh; the source has to be strictly newer.
         p.source("/m/a.xmat", output_time, 123456789);
         p.output("/m/a.xmat", output_time, 123456789);
       },
       "/m/a.xmat", false},
      {"a self-dependent output, missing", [](const project_t& p) { p.source("/m/a.xmat"); }, "/m/a.xmat", true},
      {"a self-dependent output whose source is gone", [](const project_t& p) { p.output("/m/a.xmat"); },
       "/m/a.xmat", true},
  };
  for (const staleness_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, since most cases use the same path /m/a.zdx and leftovers would
    // change the answer.
    install_tree_t case_tree;
    // No runner is attached: needs_conversion only tests and does not convert.
    rcfs_device_t case_device("proj", case_tree.install().c_str());
    c.setup(project_t(case_tree));
    EXPECT_EQ(case_device.needs_conversion(c.output), c.stale);
  }
}

// The version has 21 characters. Its first 15, "2024.11.05-buil", must count as a different
// version; a comparison cut at 15 characters would take the two for equal.
TEST_F(rcfs_device_test, a_converter_version_longer_than_fifteen_characters_is_compared_whole) {
  const std::string version = "2024.11.05-build.1187";
  set_converter_versions(version.c_str());
  project.source("/m/a.wtx");
  project.output("/m/a.zdx");
  project.deps("/m/a.zdx", "version:" + version + "\r\n/m/a.wtx\r\n");
  EXPECT_FALSE(device->needs_conversion("/m/a.zdx"));
  project.deps("/m/a.zdx", "version:" + version.substr(0, 15) + "\r\n/m/a.wtx\r\n");
  EXPECT_TRUE(device->needs_conversion("/m/a.zdx"));
}

// ---- convert ----

TEST_F(rcfs_device_test, convert_runs_the_rule_for_the_recorded_source) {
  project.source("/m/a.wtx");
  project.converted("/m/a.zdx", {"/m/a.wtx"});
  // The output is fresh here, so convert does not ask whether a conversion is needed; it runs the
  // rule regardless.
  EXPECT_EQ(device->convert("/m/a.zdx"), 0);
  EXPECT_EQ(runner.calls, (std::vector<std::vector<std::string>>{{"texdup /m/a.wtx"}}));
  EXPECT_EQ(project.output_text("/m/a.zdx"), "from /m/a.wtx");
  // Being fresh takes a dependency file as well as an output: with the source present and no
  // dependency file, the staleness rules would answer true.
  EXPECT_FALSE(device->needs_conversion("/m/a.zdx"));

  // Without a dependency file the output's name finds the source; a
  // self-dependent output is its own source.
  runner.calls.clear();
  project.source("/n/b.wgm");
  project.source("/n/c.xmat");
  // /n/b.zgo has no dependency file. The model rule turns .zgo back into .wgm, which gives
  // /n/b.wgm as the source.
  EXPECT_EQ(device->convert("/n/b.zgo"), 0);
  EXPECT_EQ(device->convert("/n/c.xmat"), 0);
  EXPECT_EQ(runner.items(), (std::vector<std::string>{"wgm2zgo /n/b.wgm", "xmatc /n/c.xmat"}));
}

// The runner is told to write nothing and to report two failures. Both files are gone afterwards,
// and since the runner did not touch them, convert itself deleted them before the run.
TEST_F(rcfs_device_test, convert_deletes_the_old_output_first_and_reports_failed_conversions) {
  project.source("/m/a.wtx");
  project.converted("/m/a.zdx", {"/m/a.wtx"});
  runner.produce = false;
  runner.failures = 2;
  EXPECT_EQ(device->convert("/m/a.zdx"), -7);
  EXPECT_FALSE(project.has_output("/m/a.zdx"));
  EXPECT_FALSE(project.has_deps("/m/a.zdx"));
}

// `failures` stays at 0, so the run reports success. The device does not take its word for it: it
// looks for the output after the run and turns a missing one into -7.
TEST_F(rcfs_device_test, a_conversion_that_reports_success_without_its_output_fails) {
  project.source("/m/a.wtx");
  project.source("/n/c.xmat");
  runner.produce = false;
  EXPECT_EQ(device->convert("/m/a.zdx"), -7);
  EXPECT_EQ(device->convert("/n/c.xmat"), -7);
  EXPECT_EQ(texts(msg_level_error),
            (std::vector<std::string>{"[proj] Converter 'texdup' reported success but did not write /m/a.zdx.",
                                      "[proj] Converter 'xmatc' reported success but did not write /n/c.xmat."}));
}

// No source file is created, only an output that names one. Convert gives -3 and removes both
// files, so the cache stops offering an output that can no longer be made.
TEST_F(rcfs_device_test, convert_of_an_output_whose_source_is_gone) {
  project.converted("/m/a.zdx", {"/m/a.wtx"});
  EXPECT_EQ(device->convert("/m/a.zdx"), -3);
  EXPECT_FALSE(project.has_output("/m/a.zdx"));
  EXPECT_FALSE(project.has_deps("/m/a.zdx"));

  // A shared resource keeps its output; only its dependency file goes.
  project.converted("/automat/s.zdx", {"/automat/s.wtx"});
  // For a path under /automat/ a missing source is not an error: the result is 0 and the output
  // stays in use. The runner is not called in either half of this test.
  EXPECT_EQ(device->convert("/automat/s.zdx"), 0);
  EXPECT_TRUE(project.has_output("/automat/s.zdx"));
  EXPECT_FALSE(project.has_deps("/automat/s.zdx"));
  EXPECT_TRUE(runner.calls.empty());
}

// An ordinary output is deleted before the run, but one under /automat/ stays available during it.
// The runner writes nothing and reports success, and the result is still 0 because the old output
// satisfies the check for a written file.
TEST_F(rcfs_device_test, a_shared_resource_keeps_its_old_output_while_it_is_converted) {
  project.source("/automat/s.wtx");
  project.converted("/automat/s.zdx", {"/automat/s.wtx"});
  runner.produce = false;
  EXPECT_EQ(device->convert("/automat/s.zdx"), 0);
  EXPECT_EQ(runner.items(), std::vector<std::string>{"texdup /automat/s.wtx"});
  EXPECT_EQ(project.output_text("/automat/s.zdx"), "old output /automat/s.zdx");
  // The dependency file is removed even though the output stays, so its old version and source
  // list no longer vouch for that output.
  EXPECT_FALSE(project.has_deps("/automat/s.zdx"));
}

// The refusal has to come before any deletion: no rule could make these files again. The three
// paths cover an output with a dependency file, one under /automat/ and one that does not exist,
// and the result is -3 for all of them.
TEST_F(rcfs_device_test, convert_of_an_output_that_no_rule_makes_deletes_and_runs_nothing) {
  project.output("/m/notes.txt");
  project.deps("/m/notes.txt", "version:3.4\r\n/m/notes.src\r\n");
  project.source("/m/notes.src");
  project.output("/automat/notes.txt");
  for (const char* output : {"/m/notes.txt", "/automat/notes.txt", "/m/missing.bin"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(device->convert(output), -3);
  }
  EXPECT_TRUE(project.has_output("/m/notes.txt"));
  EXPECT_TRUE(project.has_deps("/m/notes.txt"));
  EXPECT_TRUE(project.has_output("/automat/notes.txt"));
  EXPECT_TRUE(runner.calls.empty());
}

// ---- refresh ----

// A project with every kind of source and cached output.
void build_mixed_project(const project_t& p) {
  // The default times make an output newer than its source. An explicit output_time + 1 on a
  // source puts it one second after its output and makes that output stale.
  p.source("/m/a.wtx");
  p.converted("/m/a.zdx", {"/m/a.wtx"});  // fresh
  p.source("/m/b.wtx");                    // never converted
  p.source("/m/c.wtx", output_time + 1);
  p.converted("/m/c.zdx", {"/m/c.wtx"});  // stale: a newer source
  p.converted("/m/gone.zdx", {"/m/gone.wtx"});  // stale: its source is gone
  p.output("/m/notes.txt");                // no rule made it: left alone
  p.source("/m/readme.txt");               // no rule converts it
  p.source("/m/e.xmat");                   // self-dependent, not in the cache
  p.source("/m/sub/d.wgm");
  p.source("/temp/t.wtx");                 // blacklisted
  p.source("/automat/s.wtx", output_time + 1);
  p.converted("/automat/s.zdx", {"/automat/s.wtx"});  // stale shared resource
}

// Takes a copy, so the runner's recorded order stays intact for checks that depend on it.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The refresh works in two passes. It first tests the cached outputs, deleting those that lost
// their source, and then goes through the sources and hands the runner one batch of what has to be
// made.
TEST_F(rcfs_device_test, refresh_with_update_converts_what_is_stale_and_removes_what_lost_its_source) {
  build_mixed_project(project);
  // A source folder without files, to show that the cache gets the folders of the source tree even
  // where there is nothing to convert.
  std::filesystem::create_directories(tree.source("/m/empty/deeper"));
  // The flags are update, then recursive. With update on, sources whose output is fresh are left
  // out of the batch.
  EXPECT_EQ(device->refresh_directory("/", true, true), 0);

  ASSERT_EQ(runner.calls.size(), 2u);
  // The shared resource is converted at once, while the cache is tested.
  EXPECT_EQ(runner.calls[0], std::vector<std::string>{"texdup /automat/s.wtx"});
  // Then the sources whose output is stale or missing, grouped by rule.
  EXPECT_EQ(sorted(runner.calls[1]),
            (std::vector<std::string>{"texdup /m/b.wtx", "texdup /m/c.wtx", "wgm2zgo /m/sub/d.wgm", "xmatc /m/e.xmat"}));
  // Checks the grouping without fixing the order of the groups. Wherever the converter changes
  // between two neighbours, the earlier converter must not appear again: texdup, wgm2zgo, texdup
  // fails at i = 1, j = 2. The last index needs no test, as nothing follows it.
  for (size_t i = 1; i + 1 < runner.calls[1].size(); ++i) {
    const auto converter = [](const std::string& item) { return item.substr(0, item.find(' ')); };
    const auto& call = runner.calls[1];
    if (converter(call[i]) != converter(call[i - 1])) {
      for (size_t j = i + 1; j < call.size(); ++j) EXPECT_NE(converter(call[j]), converter(call[i - 1]));
    }
  }
  // The output whose source is gone is deleted with its dependency file and does not appear in the
  // batch.
  EXPECT_FALSE(project.has_output("/m/gone.zdx"));
  EXPECT_FALSE(project.has_deps("/m/gone.zdx"));
  EXPECT_TRUE(project.has_output("/m/notes.txt"));
  // The old text shows that the fresh output was not written again, while the stale one below
  // holds the runner's text.
  EXPECT_EQ(project.output_text("/m/a.zdx"), "old output /m/a.zdx");
  EXPECT_EQ(project.output_text("/m/c.zdx"), "from /m/c.wtx");
  EXPECT_TRUE(std::filesystem::is_directory(tree.cache("/m/empty/deeper")));
  // The blacklist stops the conversion of files but not the making of the folder.
  EXPECT_TRUE(std::filesystem::is_directory(tree.cache("/temp")));
  EXPECT_FALSE(project.has_output("/temp/t.zdx"));
}

TEST_F(rcfs_device_test, refresh_without_update_converts_every_source_a_rule_converts) {
  build_mixed_project(project);
  EXPECT_EQ(device->refresh_directory("/", false, true), 0);
  ASSERT_EQ(runner.calls.size(), 2u);
  // The batch now also holds /m/a.wtx, whose output is fresh, and the shared resource, both of
  // which an update leaves out. The blacklisted source and the one without a rule still stay out.
  EXPECT_EQ(sorted(runner.calls[1]),
            (std::vector<std::string>{"texdup /automat/s.wtx", "texdup /m/a.wtx", "texdup /m/b.wtx",
                                      "texdup /m/c.wtx", "wgm2zgo /m/sub/d.wgm", "xmatc /m/e.xmat"}));
  // Stale outputs are removed all the same.
  EXPECT_FALSE(project.has_output("/m/gone.zdx"));
}

// A failed run gives -7 whatever the number of failures: 1 in the batch here, 3 for the shared
// resource below.
TEST_F(rcfs_device_test, refresh_failures) {
  project.source("/m/b.wtx");
  runner.failures = 1;
  EXPECT_EQ(device->refresh_directory("/", true, true), -7);

  // A shared resource that fails is reported by name.
  runner.calls.clear();
  runner.failures = 0;
  project.converted("/automat/s.zdx", {"/automat/s.wtx"}, output_time);
  // One second newer than the output, so the test of the cache finds the shared resource stale and
  // converts it there.
  project.source("/automat/s.wtx", output_time + 1);
  runner.produce = false;
  runner.failures = 3;
  // Drops the messages of the first refresh, so the check below sees those of the second alone.
  capture.messages.clear();
  EXPECT_EQ(device->refresh_directory("/automat", true, false), -7);
  EXPECT_EQ(texts(msg_level_error), std::vector<std::string>{"[proj] Failed to refresh shared resource /automat/s.zdx"});
}

// Both cached outputs are one second older than their sources, but only the one directly in /m is
// converted. The subfolder /m/new is made in the cache while its source is left alone, so a
// listing can show the folder without the cost of converting what is in it.
TEST_F(rcfs_device_test, a_non_recursive_refresh_tests_only_the_folder_itself) {
  project.source("/m/x.wtx", output_time + 1);
  project.converted("/m/x.zdx", {"/m/x.wtx"});
  project.source("/m/sub/y.wtx", output_time + 1);
  project.converted("/m/sub/y.zdx", {"/m/sub/y.wtx"});
  project.source("/m/new/z.wtx");
  EXPECT_EQ(device->refresh_directory("/m", true, false), 0);
  EXPECT_EQ(runner.items(), std::vector<std::string>{"texdup /m/x.wtx"});
  EXPECT_EQ(project.output_text("/m/sub/y.zdx"), "old output /m/sub/y.zdx");
  EXPECT_TRUE(std::filesystem::is_directory(tree.cache("/m/new")));
  EXPECT_FALSE(project.has_output("/m/new/z.zdx"));
}

// Cache folders after their source folder was renamed, deleted or replaced
// by a file: each case sets up a project, runs one refresh and checks the
// trees.
struct stale_folder_case_t {
  // Shown by the trace when a case fails.
  const char* name;
  // Gets the tree as well as the project, because some cases need empty folders and the project
  // helper only writes files.
  std::function<void(const project_t&, const install_tree_t&)> setup;
  const char* folder;  // refreshed recursively, with update
  // The items the runner must receive, as converter and source. They are compared with a sorted
  // list, so more than one would have to be given in sorted order.
  std::vector<std::string> converted;
  std::vector<std::string> gone;  // no longer folders in either tree
  std::vector<std::string> kept;  // folders of the cache
};

// A cache folder may go when no source folder of its path exists and no output is left in it. Its
// counterpart in the dependency tree goes with it, even if that still holds a dependency file
// without an output.
TEST_F(rcfs_device_test, cache_folders_that_no_source_folder_backs_go_once_they_hold_no_output) {
  const std::vector<stale_folder_case_t> cases = {
      {"a source folder replaced by a file of its name",
       [](const project_t& p, const install_tree_t&) {
         // /m/a.xmat is now a source file, while the cache still has a folder of that name. The
         // folder has to be gone before the batch runs, or the converted file could not be written
         // at its path.
         p.source("/m/a.xmat");
         p.output("/m/a.xmat/b.xmat");  // its source went with the folder
         p.deps("/m/a.xmat/c.zdx", "version:3.4\r\n/m/a.xmat/c.wtx\r\n");  // of no output
       },
       "/", {"xmatc /m/a.xmat"}, {"/m/a.xmat"}, {"/m"}},
      {"a renamed source folder",
       [](const project_t& p, const install_tree_t&) {
         // The output under /m/old lost its source and is deleted. That empties /m/old/deeper,
         // whose removal in turn empties /m/old, so the folders have to be handled from the
         // deepest upwards.
         p.source("/m/new/deeper/c.wtx");
         p.converted("/m/old/deeper/c.zdx", {"/m/old/deeper/c.wtx"});
       },
       "/", {"texdup /m/new/deeper/c.wtx"}, {"/m/old/deeper", "/m/old"}, {"/m/new/deeper"}},
      {"empty folders of a deleted source folder",
       [](const project_t& p, const install_tree_t& t) {
         // Keeps /m in use by a fresh output, so the case shows the removal stopping at the folder
         // that is still backed by the sources.
         p.source("/m/a.wtx");
         p.converted("/m/a.zdx", {"/m/a.wtx"});
         std::filesystem::create_directories(t.cache("/m/gone/deeper"));
         std::filesystem::create_directories(t.dep("/m/gone/deeper"));
       },
       "/", {}, {"/m/gone/deeper", "/m/gone"}, {"/m"}},
      {"a folder that still holds a fresh output",
       [](const project_t& p, const install_tree_t&) {
         // The output lies in /m/odd, but its dependency file names /m/a.wtx, which exists and is
         // older. It is therefore fresh and keeps its folder, although no source folder /m/odd
         // exists. The runner still gets /m/a.wtx, because the output that its own name leads to,
         // /m/a.zdx, is missing.
         p.source("/m/a.wtx");
         p.converted("/m/odd/a.zdx", {"/m/a.wtx"});
       },
       "/", {"texdup /m/a.wtx"}, {}, {"/m/odd"}},
      {"an empty folder of the source tree",
       [](const project_t&, const install_tree_t& t) {
         // Empty in both trees: a source folder of the same path is enough to keep the cache
         // folder.
         std::filesystem::create_directories(t.source("/m/empty"));
         std::filesystem::create_directories(t.cache("/m/empty"));
       },
       "/", {}, {}, {"/m/empty"}},
      {"a listing: the subfolders of the folder",
       [](const project_t& p, const install_tree_t& t) {
         // Refreshing /m without recursion still clears the empty folder that blocks /m/a.xmat.
         // /m/old/deeper stays, since its output is not tested and still fills it.
         p.source("/m/a.xmat");
         std::filesystem::create_directories(t.cache("/m/a.xmat"));
         std::filesystem::create_directories(t.dep("/m/a.xmat"));
         p.converted("/m/old/deeper/c.zdx", {"/m/old/deeper/c.wtx"});  // not tested: it stays
       },
       "/m", {"xmatc /m/a.xmat"}, {"/m/a.xmat"}, {"/m/old/deeper"}},
  };
  for (const stale_folder_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    install_tree_t case_tree;
    project_t case_project(case_tree);
    fake_runner_t case_runner(case_tree);
    rcfs_device_t case_device("proj", case_tree.install().c_str());
    case_device.runner = &case_runner;
    c.setup(case_project, case_tree);
    // Recursion is on for the root alone. A case that names /m refreshes just that folder, as a
    // listing does.
    EXPECT_EQ(case_device.refresh_directory(c.folder, true, std::strcmp(c.folder, "/") == 0), 0);
    EXPECT_EQ(sorted(case_runner.items()), c.converted);
    for (const std::string& folder : c.gone) {
      // Asks for a folder, not for any entry, because a converted file may now stand at the same
      // path, as /m/a.xmat does.
      EXPECT_FALSE(std::filesystem::is_directory(case_tree.cache(folder))) << folder;
      EXPECT_FALSE(std::filesystem::is_directory(case_tree.dep(folder))) << folder;
    }
    for (const std::string& folder : c.kept) {
      EXPECT_TRUE(std::filesystem::is_directory(case_tree.cache(folder))) << folder;
    }
    // A self-dependent item has the same path as its output, so the source named in the item can
    // be looked up in the cache directly.
    for (const std::string& item : c.converted) {
      const std::string output = item.substr(item.find(' ') + 1);
      if (output.ends_with(".xmat")) {
        EXPECT_TRUE(std::filesystem::is_regular_file(case_tree.cache(output))) << output;
      }
    }
  }
}

// Temporary files carry the id of the process that writes them. A refresh may delete one only if
// that process has ended, since deleting the buffer of a running writer would lose its output.
TEST_F(rcfs_device_test, a_refresh_removes_the_buffers_of_ended_processes_in_the_folders_it_tests) {
  char dead[64];
  char copy[64];
  char live[64];
  // The id is written as 16 hexadecimal digits; the cast gives it the type that the format
  // expects.
  std::snprintf(dead, sizeof(dead), ".atomic-%016llx-00000003", static_cast<unsigned long long>(ended_process_id()));
  std::snprintf(copy, sizeof(copy), ".zarun-copy-%016llx-aB3dE9", static_cast<unsigned long long>(ended_process_id()));
  // The test's own process id: it is running for the whole test, so files with this name have to
  // survive.
  std::snprintf(live, sizeof(live), ".atomic-%016llx-00000003", static_cast<unsigned long long>(::getpid()));
  // A writer that was killed but is not reaped yet writes nothing more.
  const unreaped_process_t killed;
  char unreaped[64];
  std::snprintf(unreaped, sizeof(unreaped), ".atomic-%016llx-00000001", static_cast<unsigned long long>(killed.id()));
  project.source("/m/a.wtx");
  project.converted("/m/a.zdx", {"/m/a.wtx"});
  project.source("/m/sub/b.wtx");
  project.converted("/m/sub/b.zdx", {"/m/sub/b.wtx"});
  // The order matters, as the checks below use the indexes: 0 and 1 lie directly in /m, the others
  // in the root and in /m/sub. The cache and dependency trees are both covered.
  const std::vector<std::string> ended = {tree.cache(std::string("/m/") + dead),
                                          tree.dep(std::string("/m/") + copy),
                                          tree.cache(std::string("/") + copy),
                                          tree.dep(std::string("/m/sub/") + dead),
                                          tree.cache(std::string("/m/sub/") + unreaped)};
  // The buffers of a running process in both trees, and a hidden file that has no process id in
  // its name.
  const std::vector<std::string> kept = {tree.cache(std::string("/m/") + live), tree.dep(std::string("/m/") + live),
                                         tree.cache("/m/.hidden")};
  for (const std::string& path : ended) write_file(path, "half");
  for (const std::string& path : kept) write_file(path, "busy");

  // A listing tidies only its own folder.
  EXPECT_EQ(device->refresh_directory("/m", true, false), 0);
  // Both trees are tidied for the folder that is listed, while the files in the root and in /m/sub
  // wait for a refresh that reaches them.
  EXPECT_FALSE(exists(ended[0]));
  EXPECT_FALSE(exists(ended[1]));
  EXPECT_TRUE(exists(ended[2]));
  EXPECT_TRUE(exists(ended[3]));
  EXPECT_EQ(device->refresh_directory("/", true, true), 0);
  for (const std::string& path : ended) EXPECT_FALSE(exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(exists(path)) << path;
  // All outputs are fresh, so tidying must not cause a conversion or touch a finished output.
  EXPECT_TRUE(runner.items().empty());
  EXPECT_EQ(project.output_text("/m/a.zdx"), "old output /m/a.zdx");
}

// The messages start above 1000 entries: 1000 files give none, 1001 give one for each of the three
// steps.
TEST_F(rcfs_device_test, large_folders_are_announced) {
  for (int count : {1000, 1001}) {
    SCOPED_TRACE(count);
    install_tree_t case_tree;
    project_t p(case_tree);
    rcfs_device_t case_device("proj", case_tree.install().c_str());
    case_device.runner = &runner;
    for (int i = 0; i < count; ++i) {
      // Counting from 1000 keeps the names at four digits, from f1000 to f2000.
      const std::string name = "/big/f" + std::to_string(1000 + i);
      // No rule handles .bin or .txt, so the files count as entries but nothing is converted,
      // which is why the last message says 0.
      write_file(case_tree.cache(name + ".bin"), "");
      write_file(case_tree.source(name + ".txt"), "");
    }
    capture.messages.clear();
    EXPECT_EQ(case_device.refresh_directory("/big", true, true), 0);
    const std::vector<std::string> expected =
        count > 1000 ? std::vector<std::string>{"[proj] Checking 1001 cached items @ /big",
                                                "[proj] Checking 1001 source items @ /big",
                                                "[proj] Converting 0 source items @ /big"}
                     : std::vector<std::string>{};
    EXPECT_EQ(texts(msg_level_info), expected);
  }
}

// A caller that walks the list in order meets a folder after everything inside it, which is what
// removing emptied folders in one pass needs.
TEST_F(rcfs_device_test, collected_entries_hold_each_folder_after_its_contents) {
  write_file(tree.source("/a/x"), "");
  write_file(tree.source("/a/b/y"), "");
  write_file(tree.source("/a/b/c/z"), "");
  write_file(tree.source("/a/w"), "");
  // Marks folders with a trailing slash, so the expected lists show where a folder comes relative
  // to its contents.
  const auto collect = [&](bool recursive) {
    fs_dir_list_t list;
    rcfs_collect_entries(list, *device->source_device(), "/a", recursive);
    std::vector<std::string> names;
    for (auto* node = list.first(); node != nullptr; node = list.next(node))
      names.push_back(std::string(node->payload.name.c_str()) + (node->payload.kind == 2 ? "/" : ""));
    return names;
  };
  // Files come first, sorted by name, then each subfolder's contents followed by the subfolder.
  // The starting folder /a is not in the list.
  EXPECT_EQ(collect(true), (std::vector<std::string>{"/a/w", "/a/x", "/a/b/y", "/a/b/c/z", "/a/b/c/", "/a/b/"}));
  // Without recursion the subfolder is still listed, but its contents are not.
  EXPECT_EQ(collect(false), (std::vector<std::string>{"/a/w", "/a/x", "/a/b/"}));
  fs_dir_list_t none;
  // A missing folder gives an empty list.
  rcfs_collect_entries(none, *device->source_device(), "/missing", true);
  EXPECT_TRUE(none.empty());
}

TEST_F(rcfs_device_test, select_items_uses_the_seen_outputs_before_testing_again) {
  project.source("/m/a.wtx");
  project.source("/m/b.wtx");
  project.source("/m/c.wtx");
  project.source("/temp/t.wtx");
  project.converted("/m/c.zdx", {"/m/c.wtx"});
  rcfs_seen_outputs_t seen;
  // On disk /m/a.zdx does not exist and a new test would find it stale. Leaving it out of the
  // result shows that the recorded answer is used.
  ASSERT_TRUE(rcfs_seen_outputs_insert(seen, "/m/a.zdx", false));  // tested fresh
  // The other way round: /m/c.zdx is fresh on disk, but the record says it needs conversion, so
  // its source has to be selected.
  ASSERT_TRUE(rcfs_seen_outputs_insert(seen, "/m/c.zdx", true));   // removed as stale
  fs_dir_list_t entries;
  rcfs_collect_entries(entries, *device->source_device(), "/", true);
  conversion_item_list_t items;
  device->select_items(items, entries, true, seen);
  std::vector<std::string> selected;
  for (auto* node = items.first(); node != nullptr; node = items.next(node)) selected.push_back(node->payload.source.c_str());
  // /m/b.wtx has no record and is tested, which finds its output missing. /temp/t.wtx has no
  // output either but is blacklisted.
  EXPECT_EQ(sorted(selected), (std::vector<std::string>{"/m/b.wtx", "/m/c.wtx"}));
}

// The index of an item list's sources spans more than one hashed map (one
// holds at most max_size paths), and once a path could not be indexed the
// list itself answers.
TEST(rcfs_listed_sources, finds_every_listed_source_across_maps_and_falls_back_to_the_list) {
  conversion_item_list_t items;
  rcfs_listed_sources_t listed;
  // One hundred more than a single map can hold, so the index has to open a second map.
  const uint32_t count = uint32_t(rcfs_seen_map_t::max_size) + 100;
  char path[32];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(path, sizeof path, "/t/%06u.tobj", i);
    // The items carry no rule, since looking up a source needs just its path.
    ASSERT_NE(items.append(path, nullptr), nullptr);
    rcfs_listed_sources_add(listed, path);
  }
  rcfs_listed_sources_add(listed, "/t/000000.tobj");  // again: indexed once
  ASSERT_TRUE(listed.whole);
  EXPECT_EQ(listed.paths.maps.size(), 2u);
  // With max_size at 45864 the paths run from 0 to 45963. Rows 045863 and 045864 lie on either
  // side of the limit of one map, 045963 is the last path and 045964 the first that is not listed.
  // The remaining rows differ in the extension, have one digit too few, or are empty.
  const struct {
    const char* source;
    bool has;
  } cases[] = {{"/t/000000.tobj", true},   {"/t/045863.tobj", true}, {"/t/045864.tobj", true},
               {"/t/045963.tobj", true},   {"/t/045964.tobj", false}, {"/t/000000.dds", false},
               {"/t/00000.tobj", false},   {"", false}};
  for (const auto& row : cases) {
    EXPECT_EQ(rcfs_listed_sources_has(listed, items, row.source), row.has) << row.source;
  }
  // Nothing is indexed here, so a correct answer for a listed source can only come from walking
  // the list.
  rcfs_listed_sources_t broken;
  broken.whole = false;  // as after a failed insert: the list is walked
  for (const auto& row : cases) {
    EXPECT_EQ(rcfs_listed_sources_has(broken, items, row.source), row.has) << row.source;
  }
}

// ---- device operations ----

TEST_F(rcfs_device_test, without_rules_the_device_is_a_view_of_its_cache) {
  drop_conversion_config();
  // The source is newer, so with rules loaded the output would be stale and the open below would
  // convert it.
  project.source("/m/a.wtx", output_time + 1);
  project.converted("/m/a.zdx", {"/m/a.wtx"});
  auto_ptr_t<file_t> file = device->open("/m/a.zdx", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  file.reset();
  fs_stat_t record;
  EXPECT_TRUE(device->stat("/m/a.zdx", &record));
  // The answer names the cache device, not the conversion device, as the place where the file
  // lies.
  EXPECT_EQ(record.device, device->cache_device());
  auto_ptr_t<fs_dir_list_t> listing = device->list("/m");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->size(), 1u);
  EXPECT_TRUE(runner.calls.empty());

  EXPECT_TRUE(device->remove("/m/a.zdx"));
  // The list holds all warnings of this test, so open, stat, list and remove together give exactly
  // one.
  EXPECT_EQ(texts(msg_level_warning),
            std::vector<std::string>{"Expected rcfs_device_t::perform_conversion() to be true, but it is not."});
  EXPECT_FALSE(project.has_output("/m/a.zdx"));
  // Removing an output takes its dependency file with it, even without rules.
  EXPECT_FALSE(project.has_deps("/m/a.zdx"));
}

TEST_F(rcfs_device_test, reading_through_the_device_converts_stale_outputs_first) {
  // One second older than its source, so the open below has to convert it before handing out the
  // file.
  project.source("/m/a.wtx", output_time + 1);
  project.converted("/m/a.zdx", {"/m/a.wtx"}, output_time);
  project.source("/m/f.wtx");
  project.converted("/m/f.zdx", {"/m/f.wtx"});

  auto_ptr_t<file_t> file = device->open("/m/a.zdx", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  char text[32] = {};
  // Exactly the length of "from /m/a.wtx", 5 + 8 bytes. The buffer is zeroed, so the text ends
  // properly for the comparison.
  ASSERT_TRUE(file->read(text, 13));
  EXPECT_STREQ(text, "from /m/a.wtx");
  file.reset();
  EXPECT_EQ(runner.items(), std::vector<std::string>{"texdup /m/a.wtx"});

  // Fresh outputs, and opens for writing, are not converted.
  EXPECT_TRUE(device->open("/m/f.zdx", fs_open_mode_t::read_only));
  // Makes the output stale before it is opened for writing; the count of one call below shows that
  // such an open does not convert.
  project.source("/m/f.wtx", output_time + 1);
  EXPECT_TRUE(device->open("/m/f.zdx", fs_open_mode_t::create_or_read_write));
  EXPECT_EQ(runner.calls.size(), 1u);

  // stat converts too.
  fs_stat_t record;
  // The output is still stale from the step above, and this stat is what brings the second item.
  EXPECT_TRUE(device->stat("/m/f.zdx", &record));
  EXPECT_EQ(runner.items(), (std::vector<std::string>{"texdup /m/a.wtx", "texdup /m/f.wtx"}));
  // A failed conversion leaves the output missing.
  runner.produce = false;
  runner.failures = 1;
  project.source("/m/f.wtx", output_time + 2);
  // The old output was deleted before the failed run, so the open fails and does not hand out
  // outdated content.
  EXPECT_FALSE(device->open("/m/f.zdx", fs_open_mode_t::read_only));
}

// A folder that exists only among the sources must look present before any refresh has made it in
// the cache. Asking about it neither creates it there nor runs a conversion.
TEST_F(rcfs_device_test, folders_of_the_source_tree_answer_stat_from_the_source_tree) {
  std::filesystem::create_directories(tree.source("/m/only_in_sources"));
  fs_stat_t record;
  ASSERT_TRUE(device->stat("/m/only_in_sources", &record));
  EXPECT_EQ(record.type, fs_dir_entry_directory);
  EXPECT_EQ(record.device, device->source_device());
  EXPECT_FALSE(device->mstat(nullptr, "/m/only_in_sources"));
  EXPECT_FALSE(exists(tree.cache("/m/only_in_sources")));
  EXPECT_TRUE(runner.calls.empty());
}

// The refresh behind a listing is not recursive: x.zdx is converted and the folder "sub" is made
// in the cache, so it appears in the result, but /m/sub/y.wtx does not reach the runner.
TEST_F(rcfs_device_test, listing_a_folder_refreshes_it_first) {
  project.source("/m/x.wtx", output_time + 1);
  project.converted("/m/x.zdx", {"/m/x.wtx"});
  project.source("/m/sub/y.wtx");
  auto_ptr_t<fs_dir_list_t> listing = device->list("/m");
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (auto* node = listing->first(); node != nullptr; node = listing->next(node)) names.push_back(node->payload.name.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "x.zdx"}));
  EXPECT_EQ(runner.items(), std::vector<std::string>{"texdup /m/x.wtx"});
  EXPECT_EQ(project.output_text("/m/x.zdx"), "from /m/x.wtx");
}

// The device keeps the path and the id; the cache device is given the same id and the layer.
TEST_F(rcfs_device_test, set_mount_is_stored_and_handed_to_the_cache_device) {
  EXPECT_TRUE(device->set_mount("/mnt/proj", 7, 2));
  EXPECT_STREQ(device->mount_path.c_str(), "/mnt/proj");
  EXPECT_EQ(device->device_id, 7);
  EXPECT_EQ(device->cache_device()->device_id, 7);
  EXPECT_EQ(device->cache_device()->mount_layer, 2u);
}

// A missing runner is not a crash but a failed run: the error gives the number of items and
// convert returns -7.
TEST_F(rcfs_device_test, without_a_runner_every_item_fails) {
  device->runner = nullptr;
  project.source("/m/a.wtx");
  EXPECT_EQ(device->convert("/m/a.zdx"), -7);
  EXPECT_EQ(texts(msg_level_error), std::vector<std::string>{"[proj] No conversion runner: 1 items not converted."});
}

TEST_F(rcfs_device_test, conversions_hold_the_conversion_lock) {
  // Stands in for the converters and notes, during a run, whether another thread could take the
  // conversion lock.
  struct probing_runner_t : conversion_runner_t {
    explicit probing_runner_t(const install_tree_t& tree) : tree(tree) {}
    int32_t run_conversions(rcfs_device_t&, conversion_item_list_t& items) override {
      // The attempt needs a second thread. On the thread that holds the lock it would tell
      // nothing: a recursive mutex would grant it, and for a plain std::mutex the result is
      // undefined.
      std::thread other([this] {
        lock_free = conversion_lock().try_lock();
        // If the attempt succeeds, the lock has to be given back by the thread that took it.
        if (lock_free) conversion_lock().unlock();
      });
      // Joining before `lock_free` is read ensures that the other thread's result is visible.
      other.join();
      // A run that reports success has written its outputs.
      for (conversion_item_list_t::node_t* node = items.first(); node != nullptr; node = items.next(node)) {
        string_dyn_t output;
        // Works out the output path from the source and its rule, because the device checks after
        // the run that the output exists and would otherwise report a failure.
        EXPECT_TRUE(conversion_output_path(output, node->payload.source.c_str(), *node->payload.rule));
        write_file(tree.cache(output.c_str()), "output");
      }
      return 0;
    }
    const install_tree_t& tree;
    // Starts as true, so the test also fails if the runner is never called.
    bool lock_free = true;
  } probe{tree};
  device->runner = &probe;
  project.source("/m/a.wtx");
  // An output without a dependency file whose source exists is stale, so the open below has to
  // convert.
  project.output("/m/a.zdx");
  (void)device->open("/m/a.zdx", fs_open_mode_t::read_only);
  EXPECT_FALSE(probe.lock_free);
  // Set back, so the second check cannot pass on the result of the first run.
  probe.lock_free = true;
  // A source without an output gives the refresh something to convert.
  project.source("/m/b.wtx");
  EXPECT_EQ(device->refresh_directory("/m", true, false), 0);
  EXPECT_FALSE(probe.lock_free);
}

}  // namespace
}  // namespace zarun::test
