// Cost of running child processes through child_process_t, next to the bare
// system calls: 200 starts of a trivial program, and one child writing 50 MB
// to its standard output.
//
// The 50 MB child is this program itself, started with "--child-write N".

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/process/child_process.h"
#include "qvcore/collections/string_array.h"

// Measures child_process_t and direct POSIX calls on the same two jobs, starting a process and
// collecting a large output. The program plays two roles: main either becomes the writing child or
// runs the benchmarks. The output cases find their own executable through self_path(), start it in
// the writer role and check that exactly flood_bytes arrived. environ is passed on so that
// directly spawned children inherit this process's environment.
extern char** environ;

namespace {

constexpr const char* trivial_program = "/bin/true";
constexpr size_t flood_bytes = 50u * 1000 * 1000;

std::string self_path() {
  char path[4096];
  // readlink adds no terminating NUL, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) std::abort();
  return std::string(path, size_t(n));
}

// Writes count bytes to standard output in blocks of at most 1 MiB: 50,000,000 bytes are 47 full
// blocks and a last one of 716,928. The result becomes the exit status, 1 if a write fails.
int child_write(size_t count) {
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = char('a' + i % 26);
  while (count > 0) {
    const size_t chunk = count < block.size() ? count : block.size();
    const ssize_t n = write(1, block.data(), chunk);
    if (n <= 0) return 1;
    // Subtracts what write accepted, not what was asked for, so the total stays exact after a
    // short write.
    count -= size_t(n);
  }
  return 0;
}

void BM_runner_trivial_child(benchmark::State& state) {
  for (auto _ : state) {
    zarun::child_process_t child;
    child.executable.assign_cstr(trivial_program);
    if (!child.run() || child.exit_code != 0) state.SkipWithError("run failed");
  }
}
BENCHMARK(BM_runner_trivial_child)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_bare_spawn_waitpid(benchmark::State& state) {
  char* const argv[] = {const_cast<char*>(trivial_program), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, trivial_program, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_bare_spawn_waitpid)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_runner_50mb_child(benchmark::State& state) {
  const std::string self = self_path();
  const std::string count = std::to_string(flood_bytes);
  for (auto _ : state) {
    zarun::child_process_t child;
    child.executable.assign_cstr(self.c_str());
    zarun::string_array_append(child.arguments, "--child-write");
    zarun::string_array_append(child.arguments, count.c_str());
    // The length is read only after run() has succeeded; a single missing or extra byte marks the
    // case as failed.
    if (!child.run() || child.stdout_reader->text.length() != flood_bytes) state.SkipWithError("lost output");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(flood_bytes));
}
BENCHMARK(BM_runner_50mb_child)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same child read by a plain blocking loop into a growing buffer.
void BM_bare_50mb_child(benchmark::State& state) {
  const std::string self = self_path();
  const std::string count = std::to_string(flood_bytes);
  char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--child-write"),
                        const_cast<char*>(count.c_str()), nullptr};
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    int fds[2];
    // O_CLOEXEC closes both original pipe ends in the child at exec. The copy that adddup2 places
    // on descriptor 1 does not carry the flag and stays open for its output.
    if (pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid;
    posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading: while it is open, read never reports end
    // of file and the loop below would not finish.
    close(fds[1]);
    std::string text;
    for (ssize_t n; (n = read(fds[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained. The output is far larger than a pipe holds, so
    // waiting first would leave the child blocked in write and the parent in waitpid.
    waitpid(pid, &status, 0);
    if (text.size() != flood_bytes) state.SkipWithError("lost output");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(flood_bytes));
}
BENCHMARK(BM_bare_50mb_child)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library starts, since anything else printed to standard output
  // would change the byte count the parent checks.
  if (argc == 3 && std::strcmp(argv[1], "--child-write") == 0) return child_write(std::strtoull(argv[2], nullptr, 10));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
