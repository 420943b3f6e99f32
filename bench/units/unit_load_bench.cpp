// Loading one generated 50 MB text unit file end to end: the file is read
// from disk through the system device, scanned and loaded into a unit system
// (names bound, values checked and stored, links resolved), then the loaded
// units are released and destroyed outside the timed part. Reports the
// throughput in bytes per second and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qvcore/collections/array.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_system.h"

namespace zarun {
namespace {

// A unit shaped like a rules or material entry: a name, a few numbers and
// vectors, a list, an enum, a flag and a link to another unit.
class bench_entry_u : public unit_t {
  ZARUN_UNIT_CLASS(bench_entry_u)
  string_dyn_t label;
  vec_t<float, 3> position{};
  float weight = 0.0f;
  array_dyn_t<uint32_t> indices;
  int32_t kind = 0;
  bool enabled = false;
  link_ptr_t<unit_t> next;
};

// Sorted by name, as enum tables are.
const enum_entry_t kind_entries[] = {{2, "blended"}, {1, "masked"}, {0, "opaque"}};
const enum_attribute_extra_t kind_enum{0, 3, kind_entries};

ZARUN_UNIT_DEFINE(bench_entry, unit_t, ZARUN_UNIT_ATTR(label, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(position, unit_attr_float3, nullptr),
                  ZARUN_UNIT_ATTR(weight, unit_attr_float, nullptr),
                  ZARUN_UNIT_ATTR(indices, unit_attr_uint32_array, nullptr),
                  ZARUN_UNIT_ATTR(kind, unit_attr_enum, &kind_enum),
                  ZARUN_UNIT_ATTR(enabled, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(next, unit_attr_link, nullptr))

const unit_descriptor_t* const bench_bank[] = {&bench_entry_u::descriptor};

constexpr uint64_t target_size = 50ull * 1024 * 1024;

// Writes the file once: units "e<n>" in one block each, every unit linking
// to the next one (a forward reference), the last one to the first.
std::string generate_file() {
  const std::string path = (std::filesystem::temp_directory_path() / "unit_load_bench.ukv").string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return {};
  std::fputs("UkvNunit\r\n{\r\n", out);
  uint64_t size = 12;
  static const char* const kinds[] = {"opaque", "masked", "blended"};
  char block[512];
  uint64_t n = 0;
  while (size < target_size) {
    const int length = std::snprintf(
        block, sizeof block,
        "bench_entry : e%llu {\r\n"
        "  label : \"entry number %llu\" // a comment\r\n"
        "  position : (%llu.5, -2.25, 1e3)\r\n"
        "  weight : 0.75\r\n"
        "  indices : 3\r\n"
        "  indices[0] : %llu\r\n"
        "  indices[1] : 0x%llx\r\n"
        "  indices[] : nil\r\n"
        "  kind : %s\r\n"
        "  enabled : yes\r\n"
        "  next : e%llu\r\n"
        "}\r\n\r\n",
        static_cast<unsigned long long>(n), static_cast<unsigned long long>(n), static_cast<unsigned long long>(n),
        static_cast<unsigned long long>(n * 3), static_cast<unsigned long long>(n * 7), kinds[n % 3],
        static_cast<unsigned long long>(n + 1));
    std::fwrite(block, 1, static_cast<size_t>(length), out);
    size += static_cast<uint64_t>(length);
    ++n;
  }
  // The last link names a unit that closes the chain.
  std::fprintf(out, "bench_entry : e%llu {}\r\n}\r\n", static_cast<unsigned long long>(n));
  std::fclose(out);
  return path;
}

double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void unit_load_text_file(benchmark::State& state) {
  static const std::string path = generate_file();
  if (path.empty()) {
    state.SkipWithError("cannot write the generated file");
    return;
  }
  const uint64_t file_size = std::filesystem::file_size(path);
  // Messages of a failing load reach the console.
  const bool own_messages = !msg_dispatcher_exists();
  if (own_messages) {
    msg_dispatcher_create();
    console_message_handler_install();
  }
  fs_system_start();
  unit_system_t system({bench_bank, 1});
  uint64_t units = 0;
  for (auto _ : state) {
    auto_ptr_t<file_t> file = fs_file_open(path.c_str(), fs_open_mode_t::read_only, fs_device_type_system);
    unit_load_file_t* loader = new unit_load_file_t(&system.handle);
    loader->on_main_thread = true;
    loader->file = file.get();
    if (!load_unit_file(*loader)) {
      state.SkipWithError("the load failed");
      delete loader;
      break;
    }
    units = loader->result_list.size();
    state.PauseTiming();
    delete loader;
    unit_drain_deferred();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
  state.counters["file_MB"] = static_cast<double>(file_size) / (1024.0 * 1024.0);
  state.counters["units"] = static_cast<double>(units);
  state.counters["peak_rss_MB"] = peak_resident_mb();
  fs_system_stop();
  if (own_messages) {
    console_message_handler_remove();
    msg_dispatcher_destroy();
  }
}
BENCHMARK(unit_load_text_file)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zarun
