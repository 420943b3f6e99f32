// The navigation graph on chains of k split/join diamonds: curve 3i splits
// into 3i + 1 and 3i + 2, which join into 3i + 3, the split of the next
// diamond; the last curve leads to node 1. Every path through the first i
// diamonds reaches the split of diamond i, so the walk creates 2^k - 1
// navigation nodes at curve ends and the work grows with them: 4 times per
// 2 more diamonds.
//
// The anchor is the walk as first written down, kept here: every walk
// carries its own list of visited curves, copied at every branch and
// searched at every curve. Its output is the same graph.
//
// Goals: at most 4.5 times the time per 2 more diamonds (k = 10, 12, 14);
// k = 18 would need 2^18 - 1 navigation nodes and ends with "Out of
// navigation_nodes entries, too many nodes" within 2 s, under 256 MiB (run
// it alone under /usr/bin/time -v for the memory). Run:
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/navigation_graph_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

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

// The anchor walk (no messages; false where the graph fails).
struct anchor_walk_t {
  uint32_t curve;
  uint32_t source;
  std::vector<uint32_t> curves;
  std::vector<uint32_t> visited;
};

bool anchor_graph(std::vector<prefab_navigational_node_t>& nav, std::vector<uint32_t>& table,
                  const array_t<zfb_node_t>& nodes, const array_t<zfb_curve_t>& curves) {
  nav.assign(nodes.size(), prefab_navigational_node_t{});
  for (uint32_t i = 0; i < nodes.size(); ++i) nav[i].index = i;
  table.assign(curves.size(), zfb_none);
  float length = 0;
  std::vector<anchor_walk_t> work;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    for (uint32_t lane : nodes[i].input_lanes) {
      if (lane == zfb_none) continue;
      work.push_back({lane, i, {lane}, {}});
      while (!work.empty()) {
        anchor_walk_t& w = work.back();
        const uint32_t cur = w.curve;
        if (cur >= curves.size()) return false;
        if (std::find(w.visited.begin(), w.visited.end(), cur) != w.visited.end()) {
          work.pop_back();
          length = 0;
          continue;
        }
        w.visited.push_back(cur);
        const zfb_curve_t& c = curves[cur];
        const zfb_vec3_t d = {c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
        const float chord = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        length += std::max(c.length, chord);
        const uint32_t mask = c.leads_to_nodes & 0xFF;
        if (mask == 0) {
          work.pop_back();
          length = 0;
          continue;
        }
        if (c.next_count == 0) {
          if (std::popcount(mask) > 1) return false;
          const uint32_t target = (mask & 0x3F) == 0 ? 0 : std::countr_zero(mask & 0x3F);
          if (!nav[w.source].register_connection(target, length, w.curves.data(), w.curves.size())) return false;
          for (uint32_t k : w.curves) table[k] = table[k] == zfb_none ? target : table[k];
          work.pop_back();
          length = 0;
          continue;
        }
        if (c.next_count == 1 && w.curves.size() < 8) {
          w.curve = c.next[0];
          w.curves.push_back(c.next[0]);
          continue;
        }
        if (nav.size() >= nav_max_nodes) return false;
        const uint32_t n = static_cast<uint32_t>(nav.size());
        nav.push_back({});
        nav.back().at_curve_end = true;
        nav.back().index = cur;
        if (!nav[w.source].register_connection(n, length, w.curves.data(), w.curves.size())) return false;
        length = 0;
        for (uint32_t k : w.curves) table[k] = table[k] == zfb_none ? n : table[k];
        w.curve = c.next[0];
        w.source = n;
        w.curves = {c.next[0]};
        const std::vector<uint32_t> visited = w.visited;
        for (uint32_t k = 1; k < c.next_count; ++k) work.push_back({c.next[k], n, {c.next[k]}, visited});
      }
    }
  }
  return true;
}

// Whether the anchor and generate_navigation_nodes agree on the graph.
bool same_graph(const array_t<zfb_node_t>& nodes, const array_t<zfb_curve_t>& curves) {
  std::vector<prefab_navigational_node_t> anchor;
  std::vector<uint32_t> anchor_table;
  array_dyn_t<prefab_navigational_node_t> nav;
  array_dyn_t<uint32_t> table;
  if (anchor_graph(anchor, anchor_table, nodes, curves) != generate_navigation_nodes(nav, table, nodes, curves)) {
    return false;
  }
  if (anchor.size() != nav.size() || !std::equal(anchor_table.begin(), anchor_table.end(), table.begin(), table.end())) {
    return false;
  }
  for (uint64_t i = 0; i < nav.size(); ++i) {
    const prefab_navigational_node_t& a = anchor[i];
    const prefab_navigational_node_t& b = nav[i];
    if (a.at_curve_end != b.at_curve_end || a.index != b.index || a.connection_count != b.connection_count) return false;
    for (uint32_t j = 0; j < a.connection_count; ++j) {
      const prefab_node_connection_t& x = a.connections[j];
      const prefab_node_connection_t& y = b.connections[j];
      if (x.target != y.target || x.length != y.length || x.curve_count != y.curve_count ||
          !std::equal(x.curves, x.curves + x.curve_count, y.curves)) {
        return false;
      }
    }
  }
  return true;
}

void BM_anchor_copied_lists_diamonds(benchmark::State& state) {
  const uint32_t k = static_cast<uint32_t>(state.range(0));
  array_dyn_t<zfb_curve_t> curves;
  array_dyn_t<zfb_node_t> nodes;
  diamonds(curves, nodes, k);
  std::vector<prefab_navigational_node_t> nav;
  std::vector<uint32_t> table;
  if (!same_graph(nodes, curves)) {
    state.SkipWithError("the anchor builds another graph");
    return;
  }
  bool built = false;
  for (auto _ : state) {
    built = anchor_graph(nav, table, nodes, curves);
    benchmark::DoNotOptimize(nav.data());
  }
  state.counters["nav_nodes"] = static_cast<double>(nav.size());
  state.counters["built"] = built ? 1 : 0;
}
BENCHMARK(BM_anchor_copied_lists_diamonds)->Arg(10)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anchor_copied_lists_diamonds)->Arg(18)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
