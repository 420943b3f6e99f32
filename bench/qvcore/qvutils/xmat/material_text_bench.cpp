// A user material turned into runtime material text (load_linked_umat of
// /material/wall.umat from a memory file, then write_mat), against loading
// the same bytes as units of the material unit system and releasing them.
// Goal: at most 2.0x the anchor.
//
// Memory: BM_umat_to_runtime_text_memory converts the material 10,000 times
// without draining the deferred-destroy list, twice. The heap may grow only
// by the units waiting there (heap_bytes_per_conversion,
// deferred_per_conversion); heap_after_drain_bytes_second is what is left
// once they are destroyed: 0 (the first round also leaves the list's node
// blocks, which later queues reuse).
//
//   build/bench/material_text_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/write_mat.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/thread/thread.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"

namespace {

using namespace zarun;

const std::string install_root = std::string(ZARUN_TEST_FIXTURES_DIR) + "/../../data";

std::string wall_text() {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/materials/material/wall.umat", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct material_system_t {
  material_system_t() {
    fs_system_start();
    thread::main_thread_set_current();  // material classes are not thread-safe
    xmat_init_in_sysfs(install_root.c_str());
  }
  ~material_system_t() {
    xmat_shutdown();
    fs_system_stop();
  }
};

void convert(const std::string& text, string_dyn_t& out) {
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, text.data(), text.size(), "/material/wall.umat")) std::abort();
  xmat_t material;
  string_dyn_t error;
  if (!load_linked_umat(material, error, *file) || !write_mat(material, out)) std::abort();
}

void BM_umat_to_runtime_text(benchmark::State& state) {
  material_system_t running;
  const std::string text = wall_text();
  string_dyn_t out;
  for (auto _ : state) {
    convert(text, out);
    unit_drain_deferred();
  }
  benchmark::DoNotOptimize(out.c_str());
}
BENCHMARK(BM_umat_to_runtime_text)->Unit(benchmark::kMicrosecond);

void BM_load_umat_units(benchmark::State& state) {
  material_system_t running;
  const std::string text = wall_text();
  for (auto _ : state) {
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, text.data(), text.size(), "/material/wall.umat")) std::abort();
    unit_load_file_t loader(&xmat_unit_system()->handle);
    loader.file = file.get();
    if (!load_unit_file(loader)) std::abort();
    loader.file = nullptr;
    loader.result_list.release();
    unit_drain_deferred();
  }
}
BENCHMARK(BM_load_umat_units)->Unit(benchmark::kMicrosecond);

void BM_umat_to_runtime_text_memory(benchmark::State& state) {
  constexpr int conversions = 10000;
  material_system_t running;
  const std::string text = wall_text();
  string_dyn_t out;
  convert(text, out);  // first-use allocations (out's buffer, caches) before measuring
  unit_drain_deferred();
  for (auto _ : state) {
    // Two rounds: the deferred-destroy list keeps the node blocks of the
    // first round's queue for later queues, so only the second round shows
    // what a conversion leaves behind.
    for (int round = 1; round <= 2; ++round) {
      const size_t before = mallinfo2().uordblks;
      const uint64_t deferred_before = unit_deferred_count();
      for (int i = 0; i < conversions; ++i) convert(text, out);
      const size_t grown = mallinfo2().uordblks - before;
      const uint64_t deferred = unit_deferred_count() - deferred_before;
      unit_drain_deferred();
      const double after_drain = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
      const std::string suffix = round == 1 ? "_first" : "_second";
      state.counters["heap_bytes_per_conversion" + suffix] = static_cast<double>(grown) / conversions;
      state.counters["deferred_per_conversion" + suffix] = static_cast<double>(deferred) / conversions;
      state.counters["heap_after_drain_bytes" + suffix] = after_drain;
    }
  }
}
BENCHMARK(BM_umat_to_runtime_text_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
