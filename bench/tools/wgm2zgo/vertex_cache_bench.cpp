// The geometry converter's vertex cache ordering against meshoptimizer's
// meshopt_optimizeVertexCache on the same meshes, in the same run: time per
// ordering, and the average cache miss ratio (ACMR, transformed vertices per
// triangle) of both orders as meshopt_analyzeVertexCache sees them with
// 16- and 32-entry FIFO caches.
//
// Meshes: a 255x254 grid (shuffled triangles), a 180x90 sphere (shuffled
// and as generated), and disconnected quads (shuffled) at 2,000 and 20,000
// quads, whose ns per triangle show that the ordering has no quadratic part
// (every step after a quad's second triangle falls back to the best stored
// score of all remaining triangles).
//
// Goals: ACMR ours / meshopt <= 1.12 on the grid and the sphere (the order
// is fixed by the method, so this is a sanity bound), 2.000 on the quads;
// time at most 4x meshopt's. meshoptimizer (Debian libmeshoptimizer-dev) is
// an anchor only: it is linked into this benchmark and nothing else. Run:
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/vertex_cache_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "qvcore/formats/wyn/wgm_file.h"
#include "vertex_cache_order.h"

#if ZARUN_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

using namespace zarun;

struct mesh_t {
  std::vector<float> positions;  // 3 per vertex
  std::vector<uint32_t> indices;
  uint32_t vertex_count() const { return static_cast<uint32_t>(positions.size() / 3); }
};

void shuffle_triangles(mesh_t& m, uint32_t seed) {
  std::vector<std::array<uint32_t, 3>> triangles(m.indices.size() / 3);
  std::memcpy(triangles.data(), m.indices.data(), m.indices.size() * 4);
  std::mt19937 random(seed);
  std::shuffle(triangles.begin(), triangles.end(), random);
  std::memcpy(m.indices.data(), triangles.data(), m.indices.size() * 4);
}

mesh_t grid(uint32_t w, uint32_t h) {
  mesh_t m;
  for (uint32_t y = 0; y <= h; ++y) {
    for (uint32_t x = 0; x <= w; ++x) m.positions.insert(m.positions.end(), {float(x), float(y), 0.0f});
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t a = y * (w + 1) + x;
      m.indices.insert(m.indices.end(), {a, a + 1, a + w + 1, a + 1, a + w + 2, a + w + 1});
    }
  }
  return m;
}

mesh_t sphere(uint32_t slices, uint32_t stacks) {
  mesh_t m;
  for (uint32_t i = 0; i <= stacks; ++i) {
    const float theta = 3.14159265f * float(i) / float(stacks);
    for (uint32_t j = 0; j <= slices; ++j) {
      const float phi = 6.2831853f * float(j) / float(slices);
      m.positions.insert(m.positions.end(),
                         {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
    }
  }
  for (uint32_t i = 0; i < stacks; ++i) {
    for (uint32_t j = 0; j < slices; ++j) {
      const uint32_t a = i * (slices + 1) + j;
      const uint32_t b = a + slices + 1;
      m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  }
  return m;
}

mesh_t quads(uint32_t count) {
  mesh_t m;
  for (uint32_t q = 0; q < count; ++q) {
    const float x = float(q % 1000) * 3.0f;
    const float y = float(q / 1000) * 3.0f;
    const uint32_t a = q * 4;
    m.positions.insert(m.positions.end(), {x, y, 0, x + 1, y, 0, x, y + 1, 0, x + 1, y + 1, 0});
    m.indices.insert(m.indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
  }
  return m;
}

const mesh_t& mesh(int id) {
  static const std::vector<mesh_t> meshes = [] {
    std::vector<mesh_t> all;
    all.push_back(grid(255, 254));
    shuffle_triangles(all.back(), 1);
    all.push_back(sphere(180, 90));
    shuffle_triangles(all.back(), 2);
    all.push_back(sphere(180, 90));
    all.push_back(quads(2000));
    shuffle_triangles(all.back(), 3);
    all.push_back(quads(20000));
    shuffle_triangles(all.back(), 4);
    return all;
  }();
  return meshes[static_cast<size_t>(id)];
}

const char* const mesh_names[] = {"grid 255x254 shuffled", "sphere 180x90 shuffled", "sphere 180x90",
                                  "2000 quads shuffled", "20000 quads shuffled"};

// A piece holding the mesh, as the geometry reader leaves one.
struct piece_t {
  explicit piece_t(const mesh_t& m) {
    piece.vertex_count = m.vertex_count();
    piece.triangle_count = static_cast<uint32_t>(m.indices.size() / 3);
    piece.stream_count = 1;
    positions.allocate(wyn_value_float3, piece.vertex_count);
    positions.append_elements(m.positions.data(), piece.vertex_count);
    positions.tag = "_POSITION";
    triangles.allocate(wyn_value_triangle, piece.triangle_count);
    triangles.append_elements(m.indices.data(), piece.triangle_count);
    piece.streams.append(&positions);
    piece.triangles = &triangles;
  }
  ~piece_t() { piece.streams.clear(); }
  wyn_stream_t positions;
  wyn_stream_t triangles;
  wyn_piece_t piece;
};

void set_label(benchmark::State& state, const mesh_t& m) {
  state.SetLabel(mesh_names[state.range(0)]);
  state.counters["ns_per_triangle"] = benchmark::Counter(
      double(m.indices.size() / 3), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#if ZARUN_HAVE_MESHOPTIMIZER
void set_acmr(benchmark::State& state, const uint32_t* indices, size_t count, uint32_t vertex_count) {
  state.counters["acmr16"] = meshopt_analyzeVertexCache(indices, count, vertex_count, 16, 0, 0).acmr;
  state.counters["acmr32"] = meshopt_analyzeVertexCache(indices, count, vertex_count, 32, 0, 0).acmr;
}
#endif

void ours(benchmark::State& state) {
  const mesh_t& m = mesh(static_cast<int>(state.range(0)));
  array_dyn_t<float3_t> dropped;
  std::vector<uint32_t> result;
  uint32_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    piece_t p(m);
    dropped.clear();
    state.ResumeTiming();
    optimize_piece_vertex_cache(dropped, p.piece, nullptr);
    state.PauseTiming();
    result.assign(reinterpret_cast<const uint32_t*>(p.triangles.data()),
                  reinterpret_cast<const uint32_t*>(p.triangles.data()) + size_t{p.piece.triangle_count} * 3);
    vertices = p.piece.vertex_count;
    state.ResumeTiming();
  }
  set_label(state, m);
#if ZARUN_HAVE_MESHOPTIMIZER
  set_acmr(state, result.data(), result.size(), vertices);
#else
  (void)vertices;
#endif
}

#if ZARUN_HAVE_MESHOPTIMIZER
void meshopt(benchmark::State& state) {
  const mesh_t& m = mesh(static_cast<int>(state.range(0)));
  std::vector<uint32_t> result(m.indices.size());
  for (auto _ : state) {
    meshopt_optimizeVertexCache(result.data(), m.indices.data(), m.indices.size(), m.vertex_count());
    benchmark::DoNotOptimize(result.data());
  }
  set_label(state, m);
  set_acmr(state, result.data(), result.size(), m.vertex_count());
}
#endif

}  // namespace

BENCHMARK(ours)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
#if ZARUN_HAVE_MESHOPTIMIZER
BENCHMARK(meshopt)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
#endif
