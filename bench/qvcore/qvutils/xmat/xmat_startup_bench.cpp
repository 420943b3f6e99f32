// Material system start-up and shut-down from the shipped effect
// declarations, against loading the same file as units and releasing them
// (the part of start-up that any unit file pays), both with the file already
// in the whole-file cache. Goal: at most 1.5x the anchor. The counter
// heap_added_bytes is what a running material system holds on the heap
// (mallinfo2 before start-up and before shut-down); goal: at most 2 MiB.
//
//   build/bench/xmat_startup_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"

namespace {

using namespace zarun;

// The repository's data folder stands in for an installation root: it holds
// base/effect/def/effect_family.ukv.
const std::string install_root = std::string(ZARUN_TEST_FIXTURES_DIR) + "/../../data";
const std::string declaration_path = install_root + "/base//effect/def/effect_family.ukv";

struct file_system_t {
  file_system_t() {
    fs_system_start();
    // Into the whole-file cache before anything is measured.
    auto_ptr_t<file_t> file = fs_file_open(declaration_path.c_str(), fs_open_mode_t::read_only, fs_device_type_system);
    if (!file) std::abort();
  }
  ~file_system_t() { fs_system_stop(); }
};

void BM_xmat_startup_shutdown(benchmark::State& state) {
  file_system_t fs;
  size_t heap_added = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    xmat_init_in_sysfs(install_root.c_str());
    heap_added = mallinfo2().uordblks - before;
    xmat_shutdown();
  }
  state.counters["heap_added_bytes"] = static_cast<double>(heap_added);
}
BENCHMARK(BM_xmat_startup_shutdown)->Unit(benchmark::kMicrosecond);

void BM_load_declaration_units(benchmark::State& state) {
  file_system_t fs;
  unit_system_t system(xmat_unit_bank());
  for (auto _ : state) {
    auto_ptr_t<file_t> file = fs_file_open(declaration_path.c_str(), fs_open_mode_t::read_only, fs_device_type_system);
    unit_load_file_t loader(&system.handle);
    loader.on_main_thread = true;
    loader.file = file.get();
    if (!load_unit_file(loader)) std::abort();
    loader.result_list.release();
    unit_drain_deferred();
  }
}
BENCHMARK(BM_load_declaration_units)->Unit(benchmark::kMicrosecond);

}  // namespace
