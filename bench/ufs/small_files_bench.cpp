// Reading many small files whole: the engine's file layer against the
// operating system's calls on the same files.
//
//   SmallFiles/engine   fs_file_open (system device) + get_size + read + close
//                       of each file, every read handed to "IO_Pump"
//   SmallFiles/plain    open + pread + close of each file on this thread
//
// 20,000 files of 1,000 bytes in 200 folders under a fresh folder in /tmp,
// deleted at the end; after the first round they come from the page cache.
// The figure that matters is the ratio engine / plain.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_system.h"

namespace {

using namespace zarun;

constexpr int folder_count = 200;
constexpr int files_per_folder = 100;
constexpr size_t file_size = 1000;

struct fixture_t {
  fixture_t() {
    std::string pattern = "/tmp/zarun-bench-XXXXXX";
    folder = ::mkdtemp(pattern.data());
    const std::string content(file_size, 'x');
    for (int d = 0; d < folder_count; ++d) {
      char name[64];
      std::snprintf(name, sizeof name, "/d%03d", d);
      std::filesystem::create_directory(folder + name);
      for (int f = 0; f < files_per_folder; ++f) {
        std::snprintf(name, sizeof name, "/d%03d/f%03d.txt", d, f);
        paths.push_back(folder + name);
        std::ofstream(paths.back(), std::ios::binary) << content;
      }
    }
    fs_system_start();
  }
  ~fixture_t() {
    fs_system_stop();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  std::vector<std::string> paths;
};

fixture_t& fixture() {
  static fixture_t f;
  return f;
}

void BM_SmallFilesEngine(benchmark::State& state) {
  fixture_t& f = fixture();
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (const std::string& path : f.paths) {
      auto_ptr_t<file_t> file = fs_file_open(path.c_str(), fs_open_mode_t::read_only, fs_device_type_system);
      if (!file) {
        state.SkipWithError("open failed");
        return;
      }
      const uint64_t size = file->get_size();
      if (size > buffer.size() || !file->read(buffer.data(), size)) {
        state.SkipWithError("read failed");
        return;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.paths.size()));
}
BENCHMARK(BM_SmallFilesEngine)->Name("SmallFiles/engine")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallFilesPlain(benchmark::State& state) {
  fixture_t& f = fixture();
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (const std::string& path : f.paths) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::pread(fd, buffer.data(), buffer.size(), 0) != static_cast<ssize_t>(file_size)) {
        state.SkipWithError("read failed");
        return;
      }
      ::close(fd);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.paths.size()));
}
BENCHMARK(BM_SmallFilesPlain)->Name("SmallFiles/plain")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
