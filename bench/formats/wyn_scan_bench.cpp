// Throughput of the intermediate text scanner against a plain anchor over
// the same generated geometry text (wyn_bench_text.h, about 56 MB).
//
//   anchor   copy the text into a fresh buffer (size + 2), walk it line by
//            line with memchr, split each line on blanks and tabs, and
//            std::from_chars every word that begins with a digit, '-' or '.'
//            into a float stored in a vector reserved to size / 8 elements;
//   scanner  begin over a fresh copy of the text plus two NUL bytes, read
//            every token to the end, and store every INTEGER and REAL value
//            into two arrays reserved up front.
//
// Goal: the scanner's MB/s at least 0.8 times the anchor's. Each case runs 5
// single-iteration repetitions; compare the medians. The first repetition of
// each case also shows the cold figure (memory the process touches for the
// first time). Freed memory stays in the process (no trimming, no mmap for
// large blocks): a first touch of fresh memory costs about 60 us per 4 KiB
// page on these machines and would otherwise decide the figure.
//
//   build/bench/wyn_scan_bench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "wyn_bench_text.h"
#include "qvcore/formats/wyn/wyn_scanner.h"
#include "qvcore/formats/wyn/wyn_tokens.h"

namespace {

using namespace zarun;
using bench::bench_text;
using bench::fresh_copy;
using bench::wyn_bench_anchor;

void scanner(benchmark::State& state) {
  const std::string& text = bench_text();
  const size_t size = text.size();
  for (auto _ : state) {
    char* buffer = fresh_copy(text);
    std::vector<uint32_t> integers;
    std::vector<float> reals;
    integers.reserve(size / 8);
    reals.reserve(size / 8);
    wyn_scanner_t s;
    s.begin(buffer, size, "/bench.wgm", wyn_token_start_geometry);
    for (uint32_t token; (token = s.next()) != wyn_token_end;) {
      if (token == wyn_token_real) {
        reals.push_back(s.real_value());
      } else if (token == wyn_token_integer) {
        integers.push_back(s.integer_value());
      }
    }
    benchmark::DoNotOptimize(reals.data());
    benchmark::DoNotOptimize(integers.data());
    state.counters["values"] = double(reals.size() + integers.size());
    std::free(buffer);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

BENCHMARK(wyn_bench_anchor)->Name("anchor")->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(scanner)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
