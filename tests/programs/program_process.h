#pragma once
// Test support for fault and load tests: a program started as a child of the
// test, in a given current folder and with extra environment variables, its
// output collected in files; waited for with a time limit (a program still
// running then is killed and the test fails), or killed on purpose. And a
// snapshot of a folder tree, to compare trees byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace zarun::test {

// Exit code of a finished child: its exit status, or minus the signal that
// ended it.
inline int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

class program_process_t {
 public:
  program_process_t() = default;
  program_process_t(const program_process_t&) = delete;
  program_process_t& operator=(const program_process_t&) = delete;
  ~program_process_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      (void)::waitpid(pid_, &status, 0);
    }
  }

  // Starts `executable` with `arguments` in `folder`, with `environment`
  // ("NAME=value") added to the test's own; standard output and error go to
  // the files `output_file` and `error_file`. With `own_group` the child
  // leads a process group of its own (kill(-pid) reaches its children too).
  // False when it cannot start.
  bool start(const std::string& executable, const std::vector<std::string>& arguments, const std::string& folder,
             const std::vector<std::string>& environment, const std::string& output_file,
             const std::string& error_file, bool own_group = false) {
    output_file_ = output_file;
    error_file_ = error_file;
    std::vector<std::string> texts{executable};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int result = ::posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = -1;
    return result == 0;
  }

  // Whether the child is still running (it is reaped when it has ended).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    exit_code_ = exit_code_of(status);
    pid_ = -1;
    return false;
  }

  // Waits at most `limit` for the child to end: its exit code. A child still
  // running then is killed, the test fails, and the result is -1000.
  int wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end within " << limit.count() << " ms: killed";
        kill_now();
        return -1000;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exit_code_;
  }

  // Kills the child with SIGKILL and reaps it: true when it was still running.
  bool kill_now() {
    if (!running()) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    exit_code_ = exit_code_of(status);
    pid_ = -1;
    return true;
  }

  pid_t pid() const { return pid_; }
  std::string out() const { return read_file(output_file_); }
  std::string err() const { return read_file(error_file_); }

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1000;
  std::string output_file_;
  std::string error_file_;
};

// Makes the test process the reaper of its orphaned descendants, so that
// converters left running by a killed driver can be waited for.
inline void become_subreaper() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// Waits at most `limit` until the test process has no child left: false
// when one is still running then.
inline bool reap_children(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done < 0) return true;  // no child left
    if (done > 0) continue;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The bytes of a file, read in one piece (fast in unoptimised builds too).
inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  const std::streamoff size = in.tellg();
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Every entry of the tree under `folder` (hidden ones included), by path
// relative to it: "<dir>" for a folder, the bytes for a file; for the files
// that `by_stamp` names (large ones), their size and modification time.
inline std::map<std::string, std::string> tree_snapshot(
    const std::string& folder, const std::function<bool(const std::string&)>& by_stamp = nullptr) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = std::filesystem::relative(it->path(), folder).string();
    if (it->is_directory()) {
      entries[name] = "<dir>";
    } else if (by_stamp && by_stamp(name)) {
      entries[name] = "<size " + std::to_string(it->file_size(error)) + ", time " +
                      std::to_string(it->last_write_time(error).time_since_epoch().count()) + ">";
    } else {
      entries[name] = read_whole_file(it->path().string());
    }
  }
  return entries;
}

// The names in which two snapshots differ, for failure messages.
inline std::string tree_difference(const std::map<std::string, std::string>& expected,
                                   const std::map<std::string, std::string>& actual, size_t most = 20) {
  std::string text;
  size_t count = 0;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      if (count++ < most) text += "  missing: " + name + "\n";
    } else if (found->second != bytes) {
      if (count++ < most) text += "  differs: " + name + "\n";
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.find(name) == expected.end() && count++ < most) text += "  extra: " + name + "\n";
  }
  if (count > most) text += "  ... " + std::to_string(count - most) + " more\n";
  return text;
}

}  // namespace zarun::test
