/*
 * Starts a helper program through child_process_t and checks what comes back: both output streams,
 * the exit code, and the state left by a failed start. Most tests go through run_fixture, which
 * fills in the program and arguments, runs it and copies the results out before the child object
 * goes away. Tests that inspect the object itself, reuse it or run several at once build their
 * own. Without a leading option the fixture prints its arguments one per line, reports their
 * number on standard error and exits with that number.
 */
#include "qvcore/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable_suffix.h"
#include "qvcore/collections/string_array.h"

namespace zarun {
namespace {

std::string fixture_path() {
  return std::string(ZARUN_TEST_HELPERS_DIR) + "/child_fixture" + platform::executable_suffix;
}

// Arguments are appended to whatever the object already holds. ASSERT_NE needs a void function and
// returns only from this one, so the caller carries on after a failure.
void fill(child_process_t& child, const std::string& program, const std::vector<std::string>& args) {
  child.executable.assign_cstr(program.c_str());
  for (const std::string& a : args) ASSERT_NE(string_array_append(child.arguments, a.c_str()), nullptr);
}

struct result_t {
  std::string out;
  std::string err;
  uint32_t exit_code;
};

// Runs the fixture with `args`; the run must succeed.
result_t run_fixture(const std::vector<std::string>& args) {
  child_process_t child;
  fill(child, fixture_path(), args);
  // Preset to a value that no test expects, so a run that stores no exit code cannot pass for a
  // successful 0.
  child.exit_code = 0xFFFFFFFF;
  EXPECT_TRUE(child.run());
  // EXPECT_TRUE does not stop the function, so after a failed run the readers may be null and must
  // not be dereferenced.
  if (child.stdout_reader == nullptr || child.stderr_reader == nullptr) return {"", "", child.exit_code};
  return {child.stdout_reader->text.c_str(), child.stderr_reader->text.c_str(), child.exit_code};
}

// The repeating alphabet exposes blocks that are swapped or shifted, unless by a multiple of 26;
// lost bytes show up in the length.
std::string letters(size_t count) {
  std::string s(count, 'a');
  for (size_t i = 0; i < count; ++i) s[i] = char('a' + i % 26);
  return s;
}

TEST(ChildProcessRun, EachArgumentArrivesWholeAndStreamsStaySeparate) {
  // The exit code doubles as an argument count: splitting "a b" would turn 3 into 4. "*" and
  // "$HOME;|" must arrive literally, which rules out expansion by a shell on the way.
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    uint32_t exit_code;
  } cases[] = {
      {{"3", "a b", "c"}, "3\na b\nc\n", "3 arguments\n", 3},
      {{}, "", "0 arguments\n", 0},
      {{"", "two  blanks ", "tab\there", "\"quoted\"", "*", "$HOME;|"},
       "\ntwo  blanks \ntab\there\n\"quoted\"\n*\n$HOME;|\n",
       "6 arguments\n",
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const result_t r = run_fixture(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

TEST(ChildProcessRun, ExitCodesComeBackUnchanged) {
  for (uint32_t code : {0u, 1u, 3u, 255u}) {
    const result_t r = run_fixture({"--exit", std::to_string(code)});
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ChildProcessRun, ExitCodesComeBackWhenTheProgramWasStartedIgnoringChildEnds) {
  // A parent that ignores SIGCHLD hands that on to the programs it starts;
  // the system then reaps their children itself and their exit codes are
  // gone before the runner asks for them.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  const result_t exited = run_fixture({"--exit", "3"});
  const result_t echoed = run_fixture({"a", "b"});
  // The signal setting belongs to the whole process, so it is put back before the results are
  // checked and later tests do not inherit it.
  ASSERT_EQ(sigaction(SIGCHLD, &before, nullptr), 0);
  EXPECT_EQ(exited.exit_code, 3u);
  EXPECT_EQ(echoed.exit_code, 2u);
  EXPECT_EQ(echoed.out, "a\nb\n");
}

TEST(ChildProcessRun, ChildKilledBySignalHasNegativeExitCode) {
  const result_t r = run_fixture({"--kill"});
  // The field is unsigned, so the negative value is stored wrapped: -9 for SIGKILL is 0xFFFFFFF7.
  // The cast turns it back.
  EXPECT_EQ(static_cast<int32_t>(r.exit_code), -SIGKILL);
  EXPECT_EQ(r.out, "before\n");
}

TEST(ChildProcessRun, ProgramThatCannotStartGivesFalseAndKeepsTheExitCode) {
  // Three different reasons to fail: a file that does not exist, one that exists but cannot be
  // executed, and an empty path.
  for (const std::string& program : {fixture_path() + "_missing", std::string("/dev/null"), std::string("")}) {
    SCOPED_TRACE(program);
    child_process_t child;
    fill(child, program, {"x"});
    child.exit_code = 0x1234;
    EXPECT_FALSE(child.run());
    EXPECT_EQ(child.exit_code, 0x1234u);
    EXPECT_EQ(child.stdout_pipe, nullptr);
    EXPECT_EQ(child.stderr_pipe, nullptr);
    EXPECT_EQ(child.stdout_reader, nullptr);
    EXPECT_EQ(child.stderr_reader, nullptr);
  }
}

TEST(ChildProcessRun, LargeOutputIsCapturedWhole) {
  // Far more than a pipe buffers, so the child blocks in its writes unless the runner reads while
  // it is still running.
  constexpr size_t three_mib = 3 * 1024 * 1024;
  const result_t out = run_fixture({"--write", "out", std::to_string(three_mib)});
  EXPECT_EQ(out.out.size(), three_mib);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on failure.
  EXPECT_TRUE(out.out == letters(three_mib));
  EXPECT_EQ(out.err, "");

  const result_t err = run_fixture({"--write", "err", std::to_string(three_mib)});
  EXPECT_EQ(err.out, "");
  EXPECT_TRUE(err.err == letters(three_mib));

  // Standard error fills first while standard output waits: both must drain.
  const result_t both = run_fixture({"--both", std::to_string(three_mib)});
  EXPECT_TRUE(both.out == letters(three_mib));
  EXPECT_TRUE(both.err == letters(three_mib));
}

TEST(ChildProcessRun, NulBytesAreDroppedAndNothingElse) {
  const result_t r = run_fixture({"--nul"});
  // run_fixture copies the text as a C string, so a NUL that was kept would cut this result short.
  EXPECT_EQ(r.out, "abcdef");
  EXPECT_EQ(r.err, "x");
  EXPECT_EQ(r.exit_code, 0u);
}

TEST(ChildProcessRun, ParallelRunnersEachGetTheirOwnOutput) {
  constexpr int runners = 8;
  constexpr size_t bytes = 300000;
  // Both vectors get their full size before the threads start, and each thread touches only its
  // own element, so no lock is needed. The results are read after the joins.
  std::vector<std::string> outputs(runners);
  std::vector<uint32_t> codes(runners, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < runners; ++i) {
    threads.emplace_back([i, &outputs, &codes] {
      for (int round = 0; round < 4; ++round) {
        child_process_t child;
        child.executable.assign_cstr(fixture_path().c_str());
        // Each runner writes a letter of its own, so bytes that stray into another runner's pipe
        // are visible.
        const std::string fill_char(1, char('A' + i));
        for (const char* a : {"--write", "out", "300000", fill_char.c_str()}) string_array_append(child.arguments, a);
        // Giving up early leaves the output shorter than the four rounds expected below, which
        // makes the test fail.
        if (!child.run()) return;
        outputs[i] += child.stdout_reader->text.c_str();
        // Codes are combined with OR, so a failure in one round survives later successes. 0x100
        // lies above the ordinary exit codes 0 to 255 and marks unexpected text on standard error.
        codes[i] |= child.exit_code;
        if (child.stderr_reader->text.length() != 0) codes[i] |= 0x100;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < runners; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outputs[i] == std::string(4 * bytes, char('A' + i)));
    EXPECT_EQ(codes[i], 0u);
  }
}

TEST(ChildProcessRun, ReturnsWhenTheChildEndsEvenIfAGrandchildHoldsItsOutput) {
  // The grandchild inherits the write end of the pipe, so end of file does not arrive when the
  // child exits. The elapsed time shows whether the runner waited for it; a steady clock is immune
  // to changes of the system time.
  const auto start = std::chrono::steady_clock::now();
  const result_t r = run_fixture({"--grandchild"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, "parent\n");
  EXPECT_EQ(r.exit_code, 0u);
  // The grandchild keeps the pipe open for 3 seconds.
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST(ChildProcessRun, ReturnsWhenTheChildEndsWhileAGrandchildKeepsWritingIntoItsOutput) {
  // The grandchild writes more often than the runner's poll interval, so the
  // pipe never falls quiet; the runner must still notice that its child ended
  // instead of reading until the grandchild is done ten seconds later.
  const result_t r = run_fixture({"--chatty-grandchild"});
  EXPECT_EQ(r.exit_code, 0u);
  // Only the start is fixed, because text from the grandchild may follow before the runner stops
  // reading.
  EXPECT_EQ(r.out.rfind("parent\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out.size() << " bytes";
}

TEST(ChildProcessRun, RunningAgainReplacesPipesAndReaders) {
  child_process_t child;
  fill(child, fixture_path(), {"first"});
  ASSERT_TRUE(child.run());
  EXPECT_STREQ(child.stdout_reader->text.c_str(), "first\n");
  child.arguments.clear();
  string_array_append(child.arguments, "second");
  ASSERT_TRUE(child.run());
  EXPECT_STREQ(child.stdout_reader->text.c_str(), "second\n");
  // The exit code is the argument count, so 1 shows that "first" was not passed again.
  EXPECT_EQ(child.exit_code, 1u);

  // A failed second start leaves no reader from the first behind.
  child.executable.assign_cstr("/nonexistent/program");
  EXPECT_FALSE(child.run());
  EXPECT_EQ(child.stdout_reader, nullptr);
  EXPECT_EQ(child.stdout_pipe, nullptr);
}

}  // namespace
}  // namespace zarun
