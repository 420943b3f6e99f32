// Building and reading back a 64 MiB memory file.
//
//   Write/<size>   a new memory file filled by file_t::write calls of <size>
//                  bytes (pages are made as the writes reach them; the file
//                  is destroyed inside the timed loop)
//   Read/<size>    file_t::read calls of <size> bytes over a 64 MiB file,
//                  front to back (memory files bypass the read-back buffer)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"

namespace {

using namespace zarun;

constexpr uint64_t file_bytes = uint64_t{64} << 20;

std::vector<unsigned char> chunk_of(uint64_t size) {
  std::vector<unsigned char> chunk(size);
  for (uint64_t i = 0; i < size; ++i) chunk[i] = static_cast<unsigned char>(i * 31 + 7);
  return chunk;
}

void Write(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  const std::vector<unsigned char> chunk = chunk_of(size);
  for (auto _ : state) {
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create(file)) {
      state.SkipWithError("mem_file_create failed");
      return;
    }
    for (uint64_t done = 0; done < file_bytes; done += size) {
      if (!file->write(chunk.data(), size)) {
        state.SkipWithError("write failed");
        return;
      }
    }
    benchmark::DoNotOptimize(file->file_size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}

void Read(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create(file)) {
    state.SkipWithError("mem_file_create failed");
    return;
  }
  const std::vector<unsigned char> fill = chunk_of(uint64_t{1} << 16);
  for (uint64_t done = 0; done < file_bytes; done += fill.size()) (void)file->write(fill.data(), fill.size());
  std::vector<unsigned char> out(size);
  for (auto _ : state) {
    file->position = 0;
    for (uint64_t done = 0; done < file_bytes; done += size) {
      if (!file->read(out.data(), size)) {
        state.SkipWithError("read failed");
        return;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}

BENCHMARK(Write)->Arg(16)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(Read)->Arg(16)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
