// The navigation graph on chains of k split/join diamonds: curve 3i splits
// into 3i + 1 and 3i + 2, which join into 3i + 3, the split of the next
// diamond; the last curve leads to node 1. Every path through the first i
// diamonds reaches the split of diamond i, so the walk creates 2^k - 1
// navigation nodes at curve ends and the work grows with them: 4 times per
// 2 more diamonds.
//
// Anchors: at most 4.5 times the time per 2 more diamonds (k = 10, 12, 14);
// k = 18 would need 2^18 - 1 navigation nodes and ends with "Out of
// navigation_nodes entries, too many nodes" within 2 s, under 256 MiB (run
// it alone under /usr/bin/time -v for the memory). Run:
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/navigation_graph_bench
#include <benchmark/benchmark.h>

#include "navigation_graph.h"
#include "qvcore/messages/messages.h"

namespace {

using namespace zarun;

void link(array_dyn_t<zfb_curve_t>& curves, uint32_t from, uint32_t to) {
  zfb_curve_t& a = curves[from];
  zfb_curve_t& b = curves[to];
  a.next[a.next_count++] = to;
  b.previous[b.previous_count++] = from;
}

void diamonds(array_dyn_t<zfb_curve_t>& curves, array_dyn_t<zfb_node_t>& nodes, uint32_t k) {
  curves.clear();
  for (uint32_t i = 0; i < 3 * k + 1; ++i) {
    zfb_curve_t curve;
    curve.start = {0, 0, -1.0f * i};
    curve.end = {0, 0, -1.0f * (i + 1)};
    curve.length = 1;
    curve.leads_to_nodes = 2;
    for (uint32_t s = 0; s < 4; ++s) curve.next[s] = curve.previous[s] = zfb_none;
    curves.append(curve);
  }
  for (uint32_t i = 0; i < k; ++i) {
    link(curves, 3 * i, 3 * i + 1);
    link(curves, 3 * i, 3 * i + 2);
    link(curves, 3 * i + 1, 3 * i + 3);
    link(curves, 3 * i + 2, 3 * i + 3);
  }
  nodes.clear();
  nodes.append_default(2);
  for (zfb_node_t& node : nodes) {
    for (uint32_t& lane : node.input_lanes) lane = zfb_none;
  }
  nodes[0].input_lanes[0] = 0;
}

void BM_navigation_graph_diamonds(benchmark::State& state) {
  if (!msg_dispatcher_exists()) msg_dispatcher_create();
  const uint32_t k = static_cast<uint32_t>(state.range(0));
  array_dyn_t<zfb_curve_t> curves;
  array_dyn_t<zfb_node_t> nodes;
  diamonds(curves, nodes, k);
  array_dyn_t<prefab_navigational_node_t> nav;
  array_dyn_t<uint32_t> table;
  bool built = false;
  for (auto _ : state) {
    built = generate_navigation_nodes(nav, table, nodes, curves);
    benchmark::DoNotOptimize(nav.data());
  }
  state.counters["nav_nodes"] = static_cast<double>(nav.size());
  state.counters["built"] = built ? 1 : 0;
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(nav.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_navigation_graph_diamonds)->Arg(10)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond);
// Runs out of navigation nodes.
BENCHMARK(BM_navigation_graph_diamonds)->Arg(18)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
