// The mipmap work of a decoded image, single-threaded as the converter runs
// it: level-0 conversion, the box-filtered chain and the storage encoding of
// a 4096x4096 sRGB RGBA image (texels per second); and the alpha steps on a
// noisy 2048x2048 cut-out.
//
// Anchors: the area method on 2048x2048 takes at most 3 times as long as
// distribute on the same image, and at most 4.5 times as long as the area
// method on 1024x1024 (no superlinear growth). Run:
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/mip_chain_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alpha_area.h"
#include "alpha_coverage.h"
#include "mip_chain.h"

namespace {

using namespace zarun;

std::vector<uint8_t> noisy_rgba(uint32_t side, bool cut_out) {
  std::mt19937 random(side);
  std::vector<uint8_t> bytes(size_t(side) * side * 4);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      uint8_t* t = &bytes[(size_t(y) * side + x) * 4];
      t[0] = uint8_t(x), t[1] = uint8_t(y), t[2] = uint8_t(random());
      // Leaves: blobs of opaque texels with ragged edges.
      const uint32_t cell = ((x / 16) * 7 + (y / 16) * 13) % 5;
      t[3] = cut_out ? ((cell < 2) != (random() % 8 == 0) ? 255 : 0) : uint8_t(random());
    }
  }
  return bytes;
}

void chain_4096(benchmark::State& state) {
  const uint32_t side = 4096;
  const std::vector<uint8_t> bytes = noisy_rgba(side, false);
  texture_convert_options_t options;
  for (auto _ : state) {
    prepared_image_t image;
    if (!mip_chain_from_bytes(bytes.data(), side, side, options, image)) state.SkipWithError("out of memory");
    mip_chain_storage_encode(image, options);
    benchmark::DoNotOptimize(image.levels[0].data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(chain_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

// The chain is built once; each iteration runs the step on a fresh copy.
template <typename F>
void alpha_step(benchmark::State& state, F step) {
  const uint32_t side = uint32_t(state.range(0));
  const std::vector<uint8_t> bytes = noisy_rgba(side, true);
  texture_convert_options_t options;
  options.linear = 1;
  prepared_image_t source;
  if (!mip_chain_from_bytes(bytes.data(), side, side, options, source)) state.SkipWithError("out of memory");
  for (auto _ : state) {
    state.PauseTiming();
    {
      array_dyn_t<array_dyn_t<float>> levels(source.levels);
      state.ResumeTiming();
      step(levels, side);
      benchmark::DoNotOptimize(levels[1].data());
      // Giving the copy back is no part of the step.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

void alpha_distribute(benchmark::State& state) {
  mipgen_command_t command;
  command.kind = texobj_mipgen_alpha;
  alpha_step(state, [&](array_dyn_t<array_dyn_t<float>>& levels, uint32_t side) {
    mipgen_alpha_distribute(levels, command, side, side);
  });
}
BENCHMARK(alpha_distribute)->Arg(2048)->Unit(benchmark::kMillisecond);

void alpha_area(benchmark::State& state) {
  alpha_step(state, [](array_dyn_t<array_dyn_t<float>>& levels, uint32_t side) {
    mipgen_alpha_area(levels, side, side);
  });
}
BENCHMARK(alpha_area)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
