// The reader of the intermediate text family (wyn_parse_file) against the
// anchor of wyn_bench_text.h over the same generated geometry text (about
// 56 MB), and the reader's peak memory.
//
//   anchor        as in wyn_bench_text.h;
//   parse         wyn_parse_file over a read-only memory file of the text,
//                 start token 262, the owner list destroyed in every
//                 iteration;
//   peak_memory   a fresh process (this program again, running only
//                 parse_peak_child) opens the generated file written to disk
//                 through the system device and parses it; the figure is its
//                 peak resident memory minus its resident memory just before
//                 the parse, over the file size.
//
// Goals: parse MB/s at least 0.6 times the anchor's (compare the medians of
// 5 single-iteration repetitions; the first repetition is the cold figure);
// peak_ratio at most 1.5 (the file buffer is 1.0, the parsed streams about
// 0.31; a second copy of the text would fail it).
//
//   build/bench/wyn_parse_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "wyn_bench_text.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_system.h"

namespace {

using namespace zarun;
using bench::bench_text;
using bench::wyn_bench_anchor;

constexpr const char* peak_file_variable = "ZARUN_WYN_PEAK_FILE";
constexpr const char* peak_out_variable = "ZARUN_WYN_PEAK_OUT";

// A /proc/self/status field in kB, as bytes.
uint64_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
    }
  }
  return 0;
}

class messages_t {
 public:
  messages_t() : own_(!msg_dispatcher_exists()) {
    if (own_) {
      msg_dispatcher_create();
      console_message_handler_install();
    }
  }
  ~messages_t() {
    if (own_) {
      console_message_handler_remove();
      msg_dispatcher_destroy();
    }
  }

 private:
  bool own_;
};

void parse(benchmark::State& state) {
  const std::string& text = bench_text();
  messages_t messages;
  uint64_t vertices = 0;
  for (auto _ : state) {
    auto_ptr_t<mem_file_t> file;
    mem_file_create_over(file, text.data(), text.size(), "/bench.wgm");
    file->device_type = fs_device_type_unified;
    wyn_owner_list_t owners;
    if (!wyn_parse_file(file.get(), owners, wyn_token_start_geometry)) {
      state.SkipWithError("the parse failed");
      break;
    }
    vertices = wyn_current_roots().wgm->global->vertex_count;
    owners.destroy_all();
  }
  state.counters["vertices"] = double(vertices);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Runs only in the child process that peak_memory starts.
void parse_peak_child(benchmark::State& state) {
  const char* path = std::getenv(peak_file_variable);
  const char* out = std::getenv(peak_out_variable);
  for (auto _ : state) {
    if (path == nullptr || out == nullptr) {
      state.SkipWithError("run by peak_memory only");
      break;
    }
    messages_t messages;
    fs_system_start();
    {
      auto_ptr_t<file_t> file = fs_file_open(path, fs_open_mode_t::read_only, fs_device_type_system);
      const uint64_t size = file ? file->get_size() : 0;
      const uint64_t before = status_bytes("VmRSS");
      wyn_owner_list_t owners;
      const bool ok = file && wyn_parse_file(file.get(), owners, wyn_token_start_geometry);
      const uint64_t peak = status_bytes("VmHWM");
      std::ofstream(out) << (ok ? 1 : 0) << ' ' << size << ' ' << before << ' ' << peak << '\n';
    }
    fs_system_stop();
  }
}

void peak_memory(benchmark::State& state) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string file = "/tmp/wyn_parse_bench_" + std::to_string(getpid()) + ".wgm";
  const std::string out = file + ".peak";
  if (length <= 0 || !(std::ofstream(file, std::ios::binary) << bench_text())) {
    state.SkipWithError("cannot write the generated file");
    return;
  }
  self[length] = '\0';
  uint64_t ok = 0, size = 0, before = 0, peak = 0;
  for (auto _ : state) {
    const std::string command = std::string(peak_file_variable) + "=" + file + " " + peak_out_variable + "=" + out +
                                " '" + self + "' --benchmark_filter=parse_peak_child >/dev/null";
    if (std::system(command.c_str()) != 0) break;
    std::ifstream(out) >> ok >> size >> before >> peak;
  }
  std::remove(file.c_str());
  std::remove(out.c_str());
  if (ok != 1 || size == 0) {
    state.SkipWithError("the child's parse failed");
    return;
  }
  state.counters["file_MB"] = double(size) / 1e6;
  state.counters["rss_before_MB"] = double(before) / 1e6;
  state.counters["peak_growth_MB"] = double(peak - before) / 1e6;
  state.counters["peak_ratio"] = double(peak - before) / double(size);
}

BENCHMARK(wyn_bench_anchor)->Name("anchor")->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(parse)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(peak_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_peak_child)->Iterations(1);

}  // namespace
