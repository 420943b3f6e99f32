// File copy and buffered reads through the system device.
//
//   Copy/engine        sysfs_device_t::copy of a 256 MiB file (a temporary
//                      file beside the destination, renamed into place)
//   Copy/cp            the same copy by `cp`, started as a child process
//   Read/<size>        sequential file_t::read calls of <size> bytes over a
//                      64 MiB file, through the 8 KiB read-back buffer (reads
//                      above 8 KiB go straight to the file)
//
// The files live in a fresh folder under /tmp and are deleted at the end.
// Both copies read the source from the page cache after the first round.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"

extern char** environ;

namespace {

using namespace zarun;

constexpr uint64_t copy_bytes = uint64_t{256} << 20;
constexpr uint64_t read_bytes = uint64_t{64} << 20;

struct fixture_t {
  fixture_t() {
    std::string pattern = "/tmp/zarun-bench-XXXXXX";
    folder = ::mkdtemp(pattern.data());
    write_pattern(folder + "/source.bin", copy_bytes);
    write_pattern(folder + "/read.bin", read_bytes);
    fs_system_start();
  }
  ~fixture_t() {
    fs_system_stop();
    std::filesystem::remove_all(folder);
  }
  static void write_pattern(const std::string& path, uint64_t size) {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 4093);
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < size; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  std::string folder;
};

fixture_t& fixture() {
  static fixture_t f;
  return f;
}

void remove_destination(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void BM_CopyEngine(benchmark::State& state) {
  fixture_t& f = fixture();
  const std::string source = f.folder + "/source.bin";
  const std::string destination = f.folder + "/engine_copy.bin";
  for (auto _ : state) {
    state.PauseTiming();
    remove_destination(destination);
    state.ResumeTiming();
    if (!fs_system_device()->copy(source.c_str(), destination.c_str(), true)) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copy_bytes));
  remove_destination(destination);
}
BENCHMARK(BM_CopyEngine)->Name("Copy/engine")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_CopyCp(benchmark::State& state) {
  fixture_t& f = fixture();
  std::string source = f.folder + "/source.bin";
  std::string destination = f.folder + "/cp_copy.bin";
  std::string program = "cp";
  char* argv[] = {program.data(), source.data(), destination.data(), nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    remove_destination(destination);
    state.ResumeTiming();
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * copy_bytes));
  remove_destination(destination);
}
BENCHMARK(BM_CopyCp)->Name("Copy/cp")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Read(benchmark::State& state) {
  fixture_t& f = fixture();
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  const std::string path = f.folder + "/read.bin";
  std::vector<char> buffer(size);
  auto_ptr_t<file_t> file = fs_system_device()->open(path.c_str(), fs_open_mode_t::read_only);
  if (!file) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    file->position = 0;
    for (uint64_t done = 0; done < read_bytes; done += size) {
      if (!file->read(buffer.data(), size)) {
        state.SkipWithError("read failed");
        break;
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read_bytes));
}
BENCHMARK(BM_Read)->Name("Read")->Arg(16)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
