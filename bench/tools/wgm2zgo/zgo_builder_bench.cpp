// The compiled geometry builder on generated geometries.
//
// Scaling: grids of 10k, 100k and 1M triangles, cut into pieces of at most
// 256 x 255 = 65,280 vertices, with position, normal, colour and one UV set;
// counter ns_per_triangle. Goal: at 1M at most 1.5 times the figure at 10k.
//
// Influence sets: one skinned piece of 65,535 vertices on 255 bones, every
// vertex with its own influence set, against the same piece whose vertices
// all share one set. Goal: distinct sets take at most 3 times as long as the
// shared one (a linear search of the sets would take thousands of times).
// Run:
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/zgo_builder_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "skin_influences.h"
#include "zgo_builder.h"

namespace {

using namespace zarun;

constexpr uint32_t grid_columns = 256;
constexpr uint32_t max_grid_rows = 255;

wyn_stream_t* make_stream(wyn_owner_list_t& owners, uint32_t type, const char* tag, uint32_t count,
                          const void* values) {
  wyn_stream_t* stream = owners.adopt(new wyn_stream_t());
  stream->tag.assign_cstr(tag);
  if (!stream->allocate(type, count) || !stream->append_elements(values, count)) std::abort();
  return stream;
}

// A grid piece of `rows` rows of grid_columns vertices.
wyn_piece_t* grid_piece(wyn_owner_list_t& owners, uint32_t index, uint32_t rows) {
  const uint32_t n = grid_columns * rows;
  array_dyn_t<float> positions, normals, colours, uvs;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < grid_columns; ++c) {
      const float x = float(c), z = float(r + index * max_grid_rows);
      for (float v : {x, 0.01f * float((c * 7 + r * 3) % 11), z}) positions.append(v);
      for (float v : {0.0f, 1.0f, 0.0f}) normals.append(v);
      for (float v : {1.0f, 0.5f, 0.25f, 1.0f}) colours.append(v);
      for (float v : {x / grid_columns, float(r) / rows}) uvs.append(v);
    }
  }
  wyn_piece_t* piece = owners.adopt(new wyn_piece_t());
  piece->index = index;
  piece->vertex_count = n;
  piece->triangle_count = 2 * (grid_columns - 1) * (rows - 1);
  piece->streams.append(make_stream(owners, wyn_value_float3, "_POSITION", n, positions.data()));
  piece->streams.append(make_stream(owners, wyn_value_float3, "_NORMAL", n, normals.data()));
  piece->streams.append(make_stream(owners, wyn_value_float4, "_RGBA", n, colours.data()));
  piece->streams.append(make_stream(owners, wyn_value_float2, "_UV0", n, uvs.data()));
  piece->stream_count = 4;
  array_dyn_t<uint32_t> corners;
  for (uint32_t r = 0; r + 1 < rows; ++r) {
    for (uint32_t c = 0; c + 1 < grid_columns; ++c) {
      const uint32_t v = r * grid_columns + c;
      for (uint32_t k : {v, v + grid_columns, v + 1, v + 1, v + grid_columns, v + grid_columns + 1}) corners.append(k);
    }
  }
  piece->triangles = make_stream(owners, wyn_value_triangle, "", piece->triangle_count, corners.data());
  return piece;
}

// A geometry of about `triangles` triangles in one part.
wgm_t* grid_geometry(wyn_owner_list_t& owners, uint64_t triangles, uint64_t& made) {
  wgm_t* g = owners.adopt(new wgm_t());
  g->file_name.assign_cstr("bench.wgm");
  wyn_part_t* part = owners.adopt(new wyn_part_t());
  part->name.assign_cstr("body");
  const uint64_t per_row = 2 * (grid_columns - 1);
  uint64_t strips = (triangles + per_row - 1) / per_row;
  made = 0;
  for (uint32_t index = 0; strips > 0; ++index) {
    const uint32_t piece_strips = strips < max_grid_rows - 1 ? uint32_t(strips) : max_grid_rows - 1;
    wyn_piece_t* piece = grid_piece(owners, index, piece_strips + 1);
    g->pieces.append(piece);
    part->pieces.append(index);
    made += piece->triangle_count;
    strips -= piece_strips;
  }
  part->piece_count = uint32_t(part->pieces.size());
  g->parts.append(part);
  return g;
}

// One build into a fresh memory file; the file's destruction is not timed.
bool build_once(benchmark::State& state, const wgm_t& g, const wsk_t* skeleton) {
  auto_ptr_t<mem_file_t> out;
  const bool ok = mem_file_create(out) && convert_to_zgo(g, skeleton, *out);
  state.PauseTiming();
  out.reset();
  state.ResumeTiming();
  return ok;
}

void BM_ConvertGrid(benchmark::State& state) {
  wyn_owner_list_t owners;
  uint64_t triangles = 0;
  const wgm_t* g = grid_geometry(owners, uint64_t(state.range(0)), triangles);
  for (auto _ : state) {
    if (!build_once(state, *g, nullptr)) state.SkipWithError("build failed");
  }
  state.counters["triangles"] = double(triangles);
  state.counters["ns_per_triangle"] =
      benchmark::Counter(double(triangles) * double(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConvertGrid)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One skinned piece of 65,535 vertices (a 255 x 257 grid cut to size) on
// 255 root bones; `distinct`: every vertex its own two-bone set.
void BM_InfluenceSets(benchmark::State& state) {
  const bool distinct = state.range(0) != 0;
  constexpr uint32_t n = 65535;
  constexpr uint32_t bones = 255;
  wyn_owner_list_t owners;
  uint64_t made = 0;
  wgm_t* g = grid_geometry(owners, 100000, made);
  wyn_piece_t* piece = g->pieces[0];
  // 65,280 grid vertices and 255 more in one extra row: keep the grid's
  // triangles and add the vertices to every stream.
  for (wyn_stream_t* stream : piece->streams) {
    array_dyn_t<unsigned char> bytes;
    bytes.append_n(stream->element_size() * n, 0);
    std::memcpy(bytes.data(), stream->data(), stream->element_size() * stream->item_count());
    const uint32_t type = stream->value_type();
    stream->release_data();
    if (!stream->allocate(type, n) || !stream->append_elements(bytes.data(), n)) std::abort();
  }
  piece->vertex_count = n;
  g->pieces.resize(1);
  g->parts[0]->pieces.resize(1);
  g->parts[0]->piece_count = 1;

  wsk_t* skeleton = owners.adopt(new wsk_t());
  skeleton->file_name.assign_cstr("bench.wsk");
  skeleton->bones = owners.adopt(new wsk_bone_list_t());
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (uint32_t b = 0; b < bones; ++b) {
    char name[16];
    std::snprintf(name, sizeof name, "b%u", b);
    if (!skeleton->bones->add(name, "", identity)) std::abort();
    wyn_text_t text;
    text.assign_cstr(name);
    g->bones.append(text);
  }
  wgm_skin_stream_t* skin = owners.adopt(new wgm_skin_stream_t());
  skin->tag.assign_cstr("_POSITION");
  if (!skin->init(wyn_value_float3, n, 2 * n, n)) std::abort();
  for (uint32_t v = 0; v < n; ++v) {
    wyn_value_t value;
    const float position[3] = {0, 0, 0};
    wyn_value_from_reals(value, position, 3);
    // Distinct: bone a and weight byte 20 + r identify v (v = 200 k + r,
    // a = k mod 255, the second bone one or two further).
    const uint32_t r = distinct ? v % 200 : 100, k = distinct ? v / 200 : 0;
    const uint32_t a = k % bones, second = (a + 1 + k / bones) % bones;
    const float w = float(20 + r) / 255.0f;
    if (!skin->add_item(value.data, value.size, value) || !skin->set_weight_count(2) || !skin->add_weight(a, w) ||
        !skin->add_weight(second, 1.0f - w) || !skin->set_clone_count(1) || !skin->add_clone(0, v)) {
      std::abort();
    }
  }
  g->skin = owners.adopt(new wgm_skin_t());
  g->skin->streams.append(skin);
  g->skin->stream_count = 1;

  // The sets really are distinct (or shared).
  piece_info_t info;
  skin_clone_buckets_t buckets;
  array_dyn_t<uint64_t> bone_map;
  for (uint32_t b = 0; b < bones; ++b) bone_map.append(b);
  collect_result_t result = collect_ok;
  if (!buckets.build(*skin, g->pieces) || !buckets.map_piece(info, *piece, *skin, "bench.wgm") ||
      !collect_skin_influences(info, *piece, *skin, bone_map, result) || result != collect_ok ||
      info.sets.size() != (distinct ? n : 1)) {
    state.SkipWithError("unexpected influence sets");
    return;
  }
  for (auto _ : state) {
    if (!build_once(state, *g, skeleton)) state.SkipWithError("build failed");
  }
  state.counters["sets"] = double(info.sets.size());
}
BENCHMARK(BM_InfluenceSets)->ArgName("distinct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
