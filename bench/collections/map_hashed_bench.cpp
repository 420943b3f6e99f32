// map_hashed_t against std::unordered_map<std::string, ...> with 45,000 text
// keys shaped like resource paths: inserting all of them into an empty map,
// and looking each up again (hits) or looking up as many absent keys (misses).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/strings/mstring.h"

namespace {

// Times bulk inserts and lookups for two map types over one shared key set. The key texts are
// built once per process, the fill overloads load either map from them, and the find cases fill
// their map before the timed loop, so only lookups are measured there. The insert case instead
// constructs, fills and destroys a map in every iteration. Each case counts key_count items per
// iteration, which makes the rates comparable per key.
constexpr uint32_t key_count = 45000;

using engine_map_t = zarun::map_hashed_t<zarun::string_dyn_t, uint32_t, false>;
using std_map_t = std::unordered_map<std::string, uint32_t>;

struct key_set_t {
  std::vector<std::string> texts;
  std::vector<std::string> absent;
  key_set_t() {
    char buffer[64];
    for (uint32_t i = 0; i < key_count; ++i) {
      std::snprintf(buffer, sizeof buffer, "/vehicle/body_%u/part_%05u.wsk", i % 97, i);
      texts.push_back(buffer);
      // The folder number still comes from i, so an absent key differs from its present partner
      // only in the part number: i = 100 gives body_3/part_00100 and body_3/part_45100. Absent
      // numbers run from 45000 to 89999, so they never match a present key and keep the same five
      // digits.
      std::snprintf(buffer, sizeof buffer, "/vehicle/body_%u/part_%05u.wsk", i % 97, i + key_count);
      absent.push_back(buffer);
    }
  }
};

const key_set_t& keys() {
  static const key_set_t set;
  return set;
}

void fill(engine_map_t& m) {
  const std::vector<std::string>& texts = keys().texts;
  for (uint32_t i = 0; i < key_count; ++i) m.insert(zarun::string_dyn_t(texts[i].c_str()), uint32_t{i});
}

void fill(std_map_t& m) {
  const std::vector<std::string>& texts = keys().texts;
  // Builds the key from the C text, as the other overload does, so both maps pay for making a key
  // from a NUL-terminated string.
  for (uint32_t i = 0; i < key_count; ++i) m.emplace(std::string(texts[i].c_str()), i);
}

template <typename map_type>
void BM_insert(benchmark::State& state) {
  // Forces the key set to be built here; otherwise the first timed iteration would include
  // formatting 90,000 texts.
  keys();
  for (auto _ : state) {
    map_type m;
    fill(m);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * key_count);
}

// Lookups with prepared key objects of each map's own key type.
std::vector<zarun::string_dyn_t> engine_keys(const std::vector<std::string>& texts) {
  std::vector<zarun::string_dyn_t> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t.c_str());
  return out;
}

void BM_engine_find(benchmark::State& state, bool hits) {
  engine_map_t m;
  fill(m);
  const std::vector<zarun::string_dyn_t> probe = engine_keys(hits ? keys().texts : keys().absent);
  for (auto _ : state) {
    uint64_t found = 0;
    // Adds 1 per key found; passing the sum to DoNotOptimize keeps the compiler from dropping the
    // lookups.
    for (const zarun::string_dyn_t& k : probe) found += m.find(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * key_count);
}

void BM_engine_find_text(benchmark::State& state, bool hits) {
  engine_map_t m;
  fill(m);
  const std::vector<std::string>& probe = hits ? keys().texts : keys().absent;
  for (auto _ : state) {
    uint64_t found = 0;
    // The zarun::string is made inside the timed loop, so its cost counts here, unlike in
    // BM_engine_find, whose keys are prepared beforehand.
    for (const std::string& k : probe) found += m.find(zarun::string(k.c_str())) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * key_count);
}

void BM_std_find(benchmark::State& state, bool hits) {
  std_map_t m;
  fill(m);
  const std::vector<std::string>& probe = hits ? keys().texts : keys().absent;
  for (auto _ : state) {
    uint64_t found = 0;
    for (const std::string& k : probe) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * key_count);
}

BENCHMARK_TEMPLATE(BM_insert, engine_map_t)->Name("insert/map_hashed_t");
BENCHMARK_TEMPLATE(BM_insert, std_map_t)->Name("insert/std::unordered_map");
BENCHMARK_CAPTURE(BM_engine_find, hit, true)->Name("find_hit/map_hashed_t");
BENCHMARK_CAPTURE(BM_engine_find_text, hit, true)->Name("find_hit/map_hashed_t_by_text");
BENCHMARK_CAPTURE(BM_std_find, hit, true)->Name("find_hit/std::unordered_map");
BENCHMARK_CAPTURE(BM_engine_find, miss, false)->Name("find_miss/map_hashed_t");
BENCHMARK_CAPTURE(BM_engine_find_text, miss, false)->Name("find_miss/map_hashed_t_by_text");
BENCHMARK_CAPTURE(BM_std_find, miss, false)->Name("find_miss/std::unordered_map");

}  // namespace
