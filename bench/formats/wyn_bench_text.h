#pragma once
// A generated geometry file of the intermediate text family, for the
// benchmarks of the scanner and of the readers built on it: 4 pieces of
// 60,000 vertices and 120,000 triangles, each with the streams _POSITION and
// _NORMAL (FLOAT3), _UV0 (FLOAT2) and _RGBA (FLOAT4), one material, one part
// listing the four pieces, and global counts that match (about 56 MB).
//
// Every value and every triangle corner comes from the linear congruential
// generator x = x * 1103515245 + 12345 (mod 2^32, x0 = 1), advanced before
// each: a value is (((x >> 8) & 0xFFFFF) - 0x80000) / 65536.0, printed " %.6f";
// a corner is ((x >> 8) & 0xFFFFF) mod 60000. Each item is one line,
// "    %u (", its values, " )".
//
// Also the anchor the readers of this text are measured against, and the
// text itself, made once per process with freed memory kept in the process
// (no trimming, no mmap for large blocks): a first touch of fresh memory
// costs about 60 us per 4 KiB page on these machines and would otherwise
// decide the figures.
//
//   anchor   copy the text into a fresh buffer (size + 2), walk it line by
//            line with memchr, split each line on blanks and tabs, and
//            std::from_chars every word that begins with a digit, '-' or '.'
//            into a float stored in a vector reserved to size / 8 elements.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zarun::bench {

inline constexpr uint32_t wyn_bench_pieces = 4;
inline constexpr uint32_t wyn_bench_vertices = 60000;    // per piece
inline constexpr uint32_t wyn_bench_triangles = 120000;  // per piece

inline std::string wyn_bench_geometry_text() {
  std::string text;
  text.reserve(60u * 1000 * 1000);
  char line[256];
  auto add = [&](const char* s) { text += s; };
  uint32_t x = 1;
  auto advance = [&]() {
    x = x * 1103515245u + 12345u;
    return x;
  };

  std::snprintf(line, sizeof line,
                "Header {\n  FormatVersion: 5\n  Source: \"bench\"\n  Type: \"geometry\"\n  Name: \"bench\"\n}\n"
                "Global {\n  VertexCount: %u\n  TriangleCount: %u\n  MaterialCount: 1\n  PieceCount: %u\n"
                "  PartCount: 1\n  BoneCount: 0\n  LocatorCount: 0\n  Skeleton: \"\"\n}\n",
                wyn_bench_pieces * wyn_bench_vertices, wyn_bench_pieces * wyn_bench_triangles, wyn_bench_pieces);
  add(line);
  add("Material {\n  Alias: \"default\"\n  Effect: \"zolk.dif.spec\"\n}\n");

  struct stream_t {
    const char* format;
    const char* tag;
    uint32_t values;
  };
  const stream_t streams[] = {{"FLOAT3", "_POSITION", 3}, {"FLOAT3", "_NORMAL", 3}, {"FLOAT2", "_UV0", 2}, {"FLOAT4", "_RGBA", 4}};
  for (uint32_t piece = 0; piece < wyn_bench_pieces; ++piece) {
    std::snprintf(line, sizeof line,
                  "Piece {\n  Index: %u\n  Material: 0\n  VertexCount: %u\n  TriangleCount: %u\n  StreamCount: 4\n",
                  piece, wyn_bench_vertices, wyn_bench_triangles);
    add(line);
    for (const stream_t& s : streams) {
      std::snprintf(line, sizeof line, "  Stream {\n    Format: %s\n    Tag: \"%s\"\n", s.format, s.tag);
      add(line);
      for (uint32_t item = 0; item < wyn_bench_vertices; ++item) {
        int n = std::snprintf(line, sizeof line, "    %u (", item);
        for (uint32_t v = 0; v < s.values; ++v) {
          const double value = (double((advance() >> 8) & 0xFFFFF) - double(0x80000)) / 65536.0;
          n += std::snprintf(line + n, sizeof line - size_t(n), " %.6f", value);
        }
        std::snprintf(line + n, sizeof line - size_t(n), " )\n");
        add(line);
      }
      add("  }\n");
    }
    add("  Triangles {\n");
    for (uint32_t t = 0; t < wyn_bench_triangles; ++t) {
      const uint32_t a = ((advance() >> 8) & 0xFFFFF) % wyn_bench_vertices;
      const uint32_t b = ((advance() >> 8) & 0xFFFFF) % wyn_bench_vertices;
      const uint32_t c = ((advance() >> 8) & 0xFFFFF) % wyn_bench_vertices;
      std::snprintf(line, sizeof line, "    %u ( %u %u %u )\n", t, a, b, c);
      add(line);
    }
    add("  }\n}\n");
  }
  add("Part {\n  Name: \"bench\"\n  PieceCount: 4\n  LocatorCount: 0\n  Pieces: 0 1 2 3\n  Locators:\n}\n");
  return text;
}

inline const std::string& bench_text() {
  static const std::string text = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return wyn_bench_geometry_text();
  }();
  return text;
}

// A fresh heap copy of the text with two NUL bytes behind it; free it with std::free.
inline char* fresh_copy(const std::string& text) {
  char* buffer = static_cast<char*>(std::malloc(text.size() + 2));
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = buffer[text.size() + 1] = '\0';
  return buffer;
}

inline void wyn_bench_anchor(benchmark::State& state) {
  const std::string& text = bench_text();
  const size_t size = text.size();
  for (auto _ : state) {
    char* buffer = fresh_copy(text);
    std::vector<float> values;
    values.reserve(size / 8);
    const char* end = buffer + size;
    for (const char* line = buffer; line < end;) {
      const char* line_end = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
      if (line_end == nullptr) line_end = end;
      for (const char* p = line; p < line_end;) {
        while (p < line_end && (*p == ' ' || *p == '\t')) ++p;
        const char* word = p;
        while (p < line_end && *p != ' ' && *p != '\t') ++p;
        if (word < p && ((*word >= '0' && *word <= '9') || *word == '-' || *word == '.')) {
          float value = 0.0f;
          std::from_chars(word, p, value);
          values.push_back(value);
        }
      }
      line = line_end + 1;
    }
    benchmark::DoNotOptimize(values.data());
    state.counters["values"] = double(values.size());
    std::free(buffer);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

}  // namespace zarun::bench
