// The reader of the intermediate text family (wyn_parse_file) against the
// anchor of wyn_bench_text.h over the same generated geometry text (about
// 56 MB) and animation text (about 56 MB), the reader's peak memory, and the
// affine decomposition against the skeleton reader's cofactor inverse over
// the same matrices.
//
//   anchor        as in wyn_bench_text.h;
//   parse         wyn_parse_file over a read-only memory file of the text,
//                 start token 262, the owner list destroyed in every
//                 iteration;
//   animation_anchor, animation_parse
//                 the same two over the animation text, start token 264;
//   decompose_affine, cofactor_inverse
//                 1,000,000 matrices R * S * T (a rotation about a unit axis,
//                 a positive scale per axis between 0.5 and 2, a translation
//                 within 100 per axis; parameters from the generator of
//                 wyn_bench_text.h), made once, then decomposed, or inverted
//                 with wsk_inverse_matrix; figures per matrix;
//   peak_memory   a fresh process (this program again, running only
//                 parse_peak_child) opens the generated file written to disk
//                 through the system device and parses it; the figure is its
//                 peak resident memory minus its resident memory just before
//                 the parse, over the file size.
//
// Goals: parse MB/s at least 0.6 times the anchor's, for either text
// (compare the medians of 5 single-iteration repetitions; the first
// repetition is the cold figure); decompose_affine at most 20 times
// cofactor_inverse's time per matrix (medians of 5);
// peak_ratio at most 1.5 (the file buffer is 1.0, the parsed streams about
// 0.31; a second copy of the text would fail it).
//
//   build/bench/wyn_parse_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wyn_bench_text.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/math/decompose_affine.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_system.h"

namespace {

using namespace zarun;
using bench::bench_animation_text;
using bench::bench_text;
using bench::wyn_bench_anchor;
using bench::wyn_bench_animation_anchor;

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

void animation_parse(benchmark::State& state) {
  const std::string& text = bench_animation_text();
  messages_t messages;
  uint64_t channels = 0;
  for (auto _ : state) {
    auto_ptr_t<mem_file_t> file;
    mem_file_create_over(file, text.data(), text.size(), "/bench.wnm");
    file->device_type = fs_device_type_unified;
    wyn_owner_list_t owners;
    if (!wyn_parse_file(file.get(), owners, wyn_token_start_animation)) {
      state.SkipWithError("the parse failed");
      break;
    }
    channels = wyn_current_roots().wnm->bone_channels.size();
    owners.destroy_all();
  }
  state.counters["channels"] = double(channels);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

constexpr size_t affine_matrix_count = 1000000;

struct matrix_t {
  float m[16];
};

// Row-major R * S * T (element (r, c) at 4r + c): the linear part R * S, the
// translation column R * S * t.
const std::vector<matrix_t>& affine_matrices() {
  static const std::vector<matrix_t> matrices = [] {
    std::vector<matrix_t> out(affine_matrix_count);
    uint32_t x = 1;
    auto next = [&]() { return bench::wyn_bench_value(x) / 8.0; };  // in [-1, 1)
    for (matrix_t& matrix : out) {
      double axis[3] = {next(), next(), next()};
      double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      if (length < 1e-6) {
        axis[0] = 1.0, axis[1] = axis[2] = 0.0, length = 1.0;
      }
      for (double& a : axis) a /= length;
      const double angle = next() * 3.141592653589793;
      const double c = std::cos(angle), s = std::sin(angle), v = 1.0 - c;
      const double rotation[3][3] = {
          {c + axis[0] * axis[0] * v, axis[0] * axis[1] * v - axis[2] * s, axis[0] * axis[2] * v + axis[1] * s},
          {axis[1] * axis[0] * v + axis[2] * s, c + axis[1] * axis[1] * v, axis[1] * axis[2] * v - axis[0] * s},
          {axis[2] * axis[0] * v - axis[1] * s, axis[2] * axis[1] * v + axis[0] * s, c + axis[2] * axis[2] * v}};
      const double scale[3] = {std::exp2(next()), std::exp2(next()), std::exp2(next())};
      const double t[3] = {next() * 100.0, next() * 100.0, next() * 100.0};
      for (int r = 0; r < 3; ++r) {
        double translation = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double rs = rotation[r][k] * scale[k];
          matrix.m[4 * r + k] = float(rs);
          translation += rs * t[k];
        }
        matrix.m[4 * r + 3] = float(translation);
      }
      matrix.m[12] = matrix.m[13] = matrix.m[14] = 0.0f;
      matrix.m[15] = 1.0f;
    }
    return out;
  }();
  return matrices;
}

// Runs `apply` over every matrix into a result array of type result_t.
template <typename result_t, typename apply_t>
void over_matrices(benchmark::State& state, apply_t apply) {
  const std::vector<matrix_t>& matrices = affine_matrices();
  std::vector<result_t> results(matrices.size());
  for (auto _ : state) {
    for (size_t i = 0; i < matrices.size(); ++i) apply(matrices[i].m, results[i]);
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_matrix"] =
      benchmark::Counter(double(state.iterations()) * double(matrices.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void decompose_affine_case(benchmark::State& state) {
  over_matrices<affine_parts_t>(state, [](const float(&m)[16], affine_parts_t& out) { decompose_affine(m, out); });
}

void cofactor_inverse(benchmark::State& state) {
  over_matrices<matrix_t>(state, [](const float(&m)[16], matrix_t& out) { wsk_inverse_matrix(m, out.m); });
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
BENCHMARK(wyn_bench_animation_anchor)
    ->Name("animation_anchor")
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(animation_parse)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(decompose_affine_case)
    ->Name("decompose_affine")
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cofactor_inverse)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(peak_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_peak_child)->Iterations(1);

}  // namespace
