// Throughput of the text unit scanner: a generated text unit text of about
// 50 MB (CR LF lines, every kind of value, array attributes, comments) read
// token by token the way the unit loader drives the scanner.
//
// Counters: bytes per second (MB/s in the report), the process's peak
// resident memory, and how much heap the scan holds once it is done (the
// scanner works in place and reuses the reader's strings, so this stays near
// zero however large the text).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"

namespace {

using namespace zarun;

constexpr size_t target_bytes = 50u * 1000 * 1000;

// Attribute names and the expectation of their values. Array attributes take
// an index part before the colon.
struct attribute_t {
  unit_text_expect_t expect;
  bool array;
};

const std::map<std::string, attribute_t>& attributes() {
  static const std::map<std::string, attribute_t> table = {
      {"name", {expect_string, false}},      {"count", {expect_unsigned, false}},
      {"offset", {expect_integer, false}},   {"scale", {expect_real, false}},
      {"pos", {expect_vector3, false}},      {"rot", {expect_quaternion, false}},
      {"bits", {expect_real, false}},        {"enabled", {expect_boolean, false}},
      {"values", {expect_real, true}},       {"ids", {expect_unsigned, true}},
      {"size", {expect_uint2, false}},       {"kind", {expect_enum_value, false}},
      {"grid", {expect_fixed3, false}},      {"extra", {expect_unknown_value, false}},
  };
  return table;
}

std::string generate_text() {
  std::string text = "UkvNunit\r\n{\r\n";
  text.reserve(target_bytes + 4096);
  char line[512];
  for (unsigned i = 0; text.size() < target_bytes; ++i) {
    std::snprintf(line, sizeof line,
                  "  bench::item : \"item.n%u\" {\r\n"
                  "    name : \"text \\\"%u\\\"\\x41\"\r\n"
                  "    count : %u\r\n"
                  "    offset : -0x%X\r\n"
                  "    scale : %u.25f\r\n"
                  "    pos : (%u.5, -2.25, 3e2)\r\n"
                  "    rot : (1; 0, 0, 0)\r\n"
                  "    bits : &3f800000 // one\r\n"
                  "    enabled : %s\r\n"
                  "    values : 4\r\n"
                  "    values[] : 1.5\r\n"
                  "    values[ ] : $0000803f\r\n"
                  "    values[2] : -7.125e-3\r\n"
                  "    values[3] : .5\r\n"
                  "    ids[0] : NILU\r\n"
                  "    size : (%u, 5)\r\n"
                  "    kind : red_%u\r\n"
                  "    # a comment line\r\n"
                  "    grid : (010, -5, %u) /* inline */\r\n"
                  "    extra : (1, 2) (3; 4)\r\n"
                  "  }\r\n",
                  i, i, i, i, i % 1000, i % 977, i % 2 ? "true" : "no", i % 4096, i % 31, i);
    text += line;
  }
  text += "}\r\n";
  return text;
}

// One attribute line after its name; false on a scanner error.
bool read_attribute(unit_text_reader_t& reader, const attribute_t& attribute) {
  if (attribute.array) {
    reader.progress = 0;
    unit_text_set_expect(expect_index);
    if (!unit_text_scan(reader)) return false;
  }
  unit_text_set_expect(expect_colon);
  if (!unit_text_scan(reader)) return false;
  reader.progress = 0;
  unit_text_set_expect(attribute.array && !reader.element_mode ? expect_unsigned : attribute.expect);
  return unit_text_scan(reader);
}

// Reads the whole text; the number of tokens, or 0 on an error.
uint64_t read_all(const std::string& buffer) {
  unit_text_reader_t reader("bench.ukv", fs_device_type_system, buffer.data(), buffer.size());
  uint64_t tokens = 0;
  unit_text_set_expect(expect_file_magic);
  if (!unit_text_scan(reader)) return 0;
  unit_text_set_expect(expect_open_brace);
  if (!unit_text_scan(reader)) return 0;
  for (;;) {
    unit_text_set_expect(expect_unit_type);
    if (!unit_text_scan(reader)) return 0;
    if (reader.string_value.length() == 0) break;
    unit_text_set_expect(expect_colon);
    if (!unit_text_scan(reader)) return 0;
    unit_text_set_expect(expect_unit_name);
    if (!unit_text_scan(reader)) return 0;
    unit_text_set_expect(expect_open_brace);
    if (!unit_text_scan(reader)) return 0;
    tokens += 4;
    for (;;) {
      unit_text_set_expect(expect_attribute_name);
      if (!unit_text_scan(reader)) return 0;
      ++tokens;
      if (reader.string_value.length() == 0) break;
      const auto it = attributes().find(reader.string_value.c_str());
      if (it == attributes().end() || !read_attribute(reader, it->second)) return 0;
      tokens += 2;
    }
  }
  unit_text_set_expect(expect_end_of_file);
  return unit_text_scan(reader) ? tokens : 0;
}

void BM_text_unit_scan(benchmark::State& state) {
  const std::string text = generate_text();
  const std::string buffer = text + std::string(2, '\0');
  critical_section_guard_t lock(unit_load_lock());
  uint64_t tokens = 0;
  const size_t heap_before = mallinfo2().uordblks;
  size_t heap_after = heap_before;
  for (auto _ : state) {
    tokens = read_all(buffer);
    if (tokens == 0) state.SkipWithError("scan failed");
    heap_after = mallinfo2().uordblks;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
  state.counters["text_MB"] = double(text.size()) / 1e6;
  state.counters["tokens"] = double(tokens);
  state.counters["heap_kept_B"] = double(heap_after > heap_before ? heap_after - heap_before : 0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_text_unit_scan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
