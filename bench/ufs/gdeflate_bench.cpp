// GDeflate tile-stream decoding against zlib inflate of the same data. The
// GDeflate streams are the reference vectors; the zlib streams are made from
// the same originals at level 9. Throughput counts decoded (original) bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvcore/ufs/gdeflate_tile_stream.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error.
bytes_t read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/gdeflate/" + name, std::ios::binary);
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void bm_gdeflate(benchmark::State& state, const char* name) {
  const bytes_t stream = read_fixture(std::string(name) + ".gdf");
  const bytes_t original = read_fixture(std::string(name) + ".bin");
  bytes_t out(original.size());
  for (auto _ : state) {
    // The comparison with the original runs inside the timed loop here and in bm_zlib, so both
    // figures carry its cost.
    if (!zarun::gdeflate_tile_stream_decompress(out.data(), out.size(), stream.data(), stream.size()) ||
        out != original) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(original.size()));
  // Packed size over original size: 2,500 bytes for 10,000 gives 0.25, and a value above 1 means
  // the data grew.
  state.counters["ratio"] = double(stream.size()) / double(original.size());
}

void bm_zlib(benchmark::State& state, const char* name) {
  const bytes_t original = read_fixture(std::string(name) + ".bin");
  uLongf packed_size = compressBound(uLong(original.size()));
  bytes_t packed(packed_size);
  // packed_size goes in as the buffer's capacity and comes back as the length written, which the
  // resize below trims to.
  compress2(packed.data(), &packed_size, original.data(), uLong(original.size()), 9);
  packed.resize(packed_size);
  bytes_t out(original.size());
  z_stream z{};
  inflateInit(&z);
  for (auto _ : state) {
    // Resetting keeps the state set up by inflateInit, so its setup is not timed in each round.
    inflateReset(&z);
    z.next_in = packed.data();
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // All input and the full output space are given at once, so a single Z_FINISH call must reach
    // the stream's end.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || out != original) {
      state.SkipWithError("inflate failed");
      // Leaves the loop instead of returning, so that inflateEnd still frees the state.
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&z);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(original.size()));
  state.counters["ratio"] = double(packed.size()) / double(original.size());
}

// The name serves as case label and file stem: short_text registers bm_gdeflate/short_text and
// bm_zlib/short_text, both reading short_text.bin.
#define ZARUN_GDEFLATE_BENCH(name)               \
  BENCHMARK_CAPTURE(bm_gdeflate, name, #name); \
  BENCHMARK_CAPTURE(bm_zlib, name, #name)

ZARUN_GDEFLATE_BENCH(short_text);
ZARUN_GDEFLATE_BENCH(pattern_10k);
ZARUN_GDEFLATE_BENCH(long_distance);
ZARUN_GDEFLATE_BENCH(mixed_200k);
ZARUN_GDEFLATE_BENCH(random_100k);
ZARUN_GDEFLATE_BENCH(stored_level0);

}  // namespace
