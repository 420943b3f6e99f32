// SHA-256 of a 256 MiB file, as the build cache keys a source image, against
// coreutils' sha256sum on the same file in the same run.
//
//   Sha256/engine     the file read through the system device in 1 MiB
//                     blocks, each fed to the SHA-256 calculator
//   Sha256/sha256sum  `sha256sum` on the file, started as a child process;
//                     its counter `engine_speedup` is how many times faster
//                     Sha256/engine was (run both, engine first)
//
// The file lives in a fresh folder under /tmp and is deleted at the end; both
// read it from the page cache after the first round.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvcore/crypto/digest_calculator.h"
#include "qvcore/ufs/fs_system.h"

extern char** environ;

namespace {

using namespace zarun;

constexpr uint64_t file_bytes = uint64_t{256} << 20;
constexpr uint64_t block_bytes = uint64_t{1} << 20;

struct fixture_t {
  fixture_t() {
    std::string pattern = "/tmp/zarun-bench-XXXXXX";
    folder = ::mkdtemp(pattern.data());
    path = folder + "/source.bin";
    std::vector<char> block(block_bytes);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 4093);
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < file_bytes; done += block.size()) {
      block[0] = static_cast<char>(done >> 20);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    fs_system_start();
  }
  ~fixture_t() {
    fs_system_stop();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  std::string path;
};

fixture_t& fixture() {
  static fixture_t f;
  return f;
}

// Bytes per second of the rounds of one benchmark, by the wall clock.
class throughput_t {
 public:
  throughput_t() : start_(std::chrono::steady_clock::now()) {}
  double bytes_per_second(uint64_t bytes) const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return elapsed.count() > 0 ? static_cast<double>(bytes) / elapsed.count() : 0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// What Sha256/engine reached, for the speedup counter of Sha256/sha256sum.
double engine_bytes_per_second = 0;

void BM_Sha256Engine(benchmark::State& state) {
  fixture_t& f = fixture();
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  std::vector<uint8_t> block(block_bytes);
  uint8_t digest[digest_sha256_size];
  const throughput_t throughput;
  for (auto _ : state) {
    auto_ptr_t<file_t> file = fs_system_device()->open(f.path.c_str(), fs_open_mode_t::read_only);
    if (file == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    for (uint64_t done = 0; done < file_bytes; done += block_bytes) {
      if (!file->read(block.data(), block_bytes)) {
        state.SkipWithError("read failed");
        break;
      }
      calculator->append_bytes(block.data(), block_bytes);
    }
    calculator->finalize(digest);
    benchmark::DoNotOptimize(digest);
  }
  engine_bytes_per_second = throughput.bytes_per_second(state.iterations() * file_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}
BENCHMARK(BM_Sha256Engine)->Name("Sha256/engine")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_Sha256Sum(benchmark::State& state) {
  fixture_t& f = fixture();
  std::string program = "sha256sum";
  char* argv[] = {program.data(), f.path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const throughput_t throughput;
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("sha256sum failed");
    }
  }
  const double own = throughput.bytes_per_second(state.iterations() * file_bytes);
  ::posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
  if (engine_bytes_per_second > 0 && own > 0) state.counters["engine_speedup"] = engine_bytes_per_second / own;
}
BENCHMARK(BM_Sha256Sum)->Name("Sha256/sha256sum")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
