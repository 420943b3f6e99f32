// The compiled animation builder (build_compiled_animation) on generated
// parsed objects: a 200-bone skeleton (a tree: bone i hangs from bone
// (i - 1) / 2) and an animation with one bone channel per bone, channels in
// skeleton order, of 1,000 and 2,000 frames. Every frame matrix is
// R * S with a translation (a rotation about a unit axis, a positive scale
// per axis between 0.5 and 2, a translation within 10 per axis), so no
// decomposition fails and no sign differs from the bind pose. The output is
// a memory file made once and rewritten from its start in every iteration.
//
// Figures: the time per build and per_key, the time per bone key (one
// decomposition, one model matrix, one record). Goal: time(2,000 frames) at
// most 2.2 times time(1,000 frames): the work is linear in the keys.
//
//   cmake -S . -B build-bench -G Ninja -DZARUN_BENCH=ON && cmake --build build-bench
//   build-bench/bench/zan_builder_bench

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "zan_builder.h"

namespace {

using namespace zarun;

constexpr uint32_t bone_count = 200;

// A matrix R * S plus a translation, element (r, c) at 4r + c.
void random_matrix(std::mt19937& random, float (&m)[16]) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> scale(0.5f, 2.0f);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831855f);
  float axis[3] = {unit(random), unit(random), unit(random) + 2.0f};
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float& a : axis) a /= length;
  const float turn = angle(random);
  const float c = std::cos(turn);
  const float s = std::sin(turn);
  const float t = 1.0f - c;
  const float x = axis[0];
  const float y = axis[1];
  const float z = axis[2];
  const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  const float k[3] = {scale(random), scale(random), scale(random)};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m[4 * row + col] = r[row][col] * k[col];
    m[4 * row + 3] = 10.0f * unit(random);
  }
  m[12] = m[13] = m[14] = 0.0f;
  m[15] = 1.0f;
}

struct generated_t {
  wyn_owner_list_t owners;
  wnm_t* animation = nullptr;
  wsk_t* skeleton = nullptr;
};

void generate(generated_t& g, uint32_t frames) {
  std::mt19937 random(20261217);
  g.skeleton = g.owners.adopt(new wsk_t);
  g.skeleton->bones = g.owners.adopt(new wsk_bone_list_t);
  (void)g.skeleton->file_name.assign_cstr("/skel/bench.wsk");
  g.animation = g.owners.adopt(new wnm_t);
  g.animation->global = g.owners.adopt(new wnm_global_t);
  g.animation->global->bone_channel_count = bone_count;
  (void)g.animation->file_name.assign_cstr("/anim/bench.wnm");
  for (uint32_t i = 0; i < bone_count; ++i) {
    const std::string name = "bone" + std::to_string(i);
    const std::string parent = i == 0 ? "" : "bone" + std::to_string((i - 1) / 2);
    float bind[16];
    random_matrix(random, bind);
    (void)g.skeleton->bones->add(name.c_str(), parent.c_str(), bind);

    wnm_channel_t* channel = g.owners.adopt(new wnm_channel_t);
    (void)channel->name.assign_cstr(name.c_str());
    channel->keyframe_count = frames;
    wyn_stream_t* times = g.owners.adopt(new wyn_stream_t);
    (void)times->tag.assign_cstr("_TIME");
    (void)times->allocate(wyn_value_float, frames);
    wyn_stream_t* matrices = g.owners.adopt(new wyn_stream_t);
    (void)matrices->tag.assign_cstr("_MATRIX");
    (void)matrices->allocate(wyn_value_float4x4, frames);
    for (uint32_t f = 0; f < frames; ++f) {
      const float length = 1.0f / 30.0f;
      (void)times->append_elements(&length, 1);
      float m[16];
      random_matrix(random, m);
      (void)matrices->append_elements(m, 1);
    }
    (void)channel->streams.append(times);
    (void)channel->streams.append(matrices);
    (void)g.animation->bone_channels.append(channel);
  }
  g.skeleton->global = g.owners.adopt(new wsk_global_t);
  g.skeleton->global->bone_count = bone_count;
}

void build_animation(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  generated_t g;
  generate(g, frames);
  auto_ptr_t<mem_file_t> output;
  if (!mem_file_create(output)) {
    state.SkipWithError("no memory file");
    return;
  }
  for (auto _ : state) {
    output->position = 0;
    if (!build_compiled_animation(*g.animation, *g.skeleton, output.get())) {
      state.SkipWithError("the build failed");
      return;
    }
  }
  const double keys = double(frames) * bone_count;
  // Seconds per key, printed with its SI prefix ("775ns").
  state.counters["per_key"] =
      benchmark::Counter(keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(std::to_string(output->file_size) + " bytes");
}

BENCHMARK(build_animation)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
