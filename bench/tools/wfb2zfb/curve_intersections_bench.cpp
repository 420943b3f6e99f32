// The curve intersection search on generated prefabs of 250 and 1,000 lanes.
// Lanes start at the end of up to two earlier lanes (so that lanes split and
// join, with short connectors now and then so that places cluster) or
// anywhere in a square whose side grows with the square root of the count,
// keeping the density of lanes, and of crossings, the same at both sizes.
//
// Anchors: the 1,000 lanes take at most 0.5 s, and the 1,000 lanes at most 20
// times as long as the 250 (the crossing test is quadratic: 16 times the
// pairs). Run:
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/curve_intersections_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "curve_intersections.h"
#include "qvcore/math/angles.h"

namespace {

using namespace zarun;

zfb_curve_t lane(const zfb_vec3_t& start, float heading, float length) {
  zfb_curve_t curve;
  curve.start = start;
  curve.end = {start.x + length * std::sin(heading), start.y, start.z - length * std::cos(heading)};
  vec_t<float, 3> angles = {heading + 3.1415927f, 0.0f, 0.0f};
  euler_to_quaternion(angles, curve.start_rotation);
  curve.end_rotation = curve.start_rotation;
  curve.length = length;
  for (uint32_t k = 0; k < 4; ++k) curve.next[k] = curve.previous[k] = zfb_none;
  return curve;
}

void generate(array_dyn_t<zfb_curve_t>& curves, uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  const float side = 10.0f * std::sqrt(float(count));
  std::uniform_real_distribution<float> coordinate(0.0f, side);
  std::uniform_real_distribution<float> heading(0.0f, 6.2831855f);
  std::uniform_real_distribution<float> length(6.0f, 30.0f);
  curves.clear();
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t previous[2];
    uint32_t previous_count = 0;
    const uint32_t wanted = j == 0 ? 0 : random() % 3;
    for (uint32_t tries = 0; tries < 4 && previous_count < wanted; ++tries) {
      const uint32_t i = random() % j;
      if (curves[i].next_count < 4 && (previous_count == 0 || previous[0] != i)) previous[previous_count++] = i;
    }
    const zfb_vec3_t start =
        previous_count == 0 ? zfb_vec3_t{coordinate(random), 0.0f, coordinate(random)} : curves[previous[0]].end;
    const float l = random() % 5 == 0 ? 4.0f : length(random);
    curves.append(lane(start, heading(random), l));
    for (uint32_t k = 0; k < previous_count; ++k) {
      zfb_curve_t& from = curves[previous[k]];
      zfb_curve_t& to = curves[j];
      from.next[from.next_count++] = j;
      to.previous[to.previous_count++] = previous[k];
    }
  }
}

void BM_ComputeCurveIntersections(benchmark::State& state) {
  array_dyn_t<zfb_curve_t> curves;
  generate(curves, static_cast<uint32_t>(state.range(0)), 2026);
  array_dyn_t<zfb_intersection_t> out;
  for (auto _ : state) {
    compute_curve_intersections(out, curves);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["records"] = double(out.size());
}
BENCHMARK(BM_ComputeCurveIntersections)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
