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
// An animation text of the same family: 200 bone channels of 1,500
// keyframes, each with a "_TIME" stream (FLOAT) and a "_MATRIX" stream
// (FLOAT4X4), every value from the same generator and printed the same way
// (about 56 MB).
//
// Also the anchor the readers of these texts are measured against, and the
// texts themselves, each made once per process with freed memory kept in
// the process (no trimming, no mmap for large blocks): a first touch of
// fresh memory costs about 60 us per 4 KiB page on these machines and would
// otherwise decide the figures.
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

inline constexpr uint32_t wyn_bench_bone_channels = 200;
inline constexpr uint32_t wyn_bench_keyframes = 1500;  // per channel

// Advances the generator and returns its next value.
inline double wyn_bench_value(uint32_t& x) {
  x = x * 1103515245u + 12345u;
  return (double((x >> 8) & 0xFFFFF) - double(0x80000)) / 65536.0;
}

// Appends a stream of `items` items of `values` generated values each.
struct wyn_bench_stream_t {
  const char* format;
  const char* tag;
  uint32_t values;
};

inline void wyn_bench_add_stream(std::string& text, uint32_t& x, const wyn_bench_stream_t& s, uint32_t items) {
  char line[512];
  std::snprintf(line, sizeof line, "  Stream {\n    Format: %s\n    Tag: \"%s\"\n", s.format, s.tag);
  text += line;
  for (uint32_t item = 0; item < items; ++item) {
    int n = std::snprintf(line, sizeof line, "    %u (", item);
    for (uint32_t v = 0; v < s.values; ++v) {
      n += std::snprintf(line + n, sizeof line - size_t(n), " %.6f", wyn_bench_value(x));
    }
    std::snprintf(line + n, sizeof line - size_t(n), " )\n");
    text += line;
  }
  text += "  }\n";
}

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

  const wyn_bench_stream_t streams[] = {
      {"FLOAT3", "_POSITION", 3}, {"FLOAT3", "_NORMAL", 3}, {"FLOAT2", "_UV0", 2}, {"FLOAT4", "_RGBA", 4}};
  for (uint32_t piece = 0; piece < wyn_bench_pieces; ++piece) {
    std::snprintf(line, sizeof line,
                  "Piece {\n  Index: %u\n  Material: 0\n  VertexCount: %u\n  TriangleCount: %u\n  StreamCount: 4\n",
                  piece, wyn_bench_vertices, wyn_bench_triangles);
    add(line);
    for (const wyn_bench_stream_t& s : streams) wyn_bench_add_stream(text, x, s, wyn_bench_vertices);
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

inline std::string wyn_bench_animation_text() {
  std::string text;
  text.reserve(60u * 1000 * 1000);
  char line[256];
  auto add = [&](const char* s) { text += s; };
  uint32_t x = 1;

  std::snprintf(line, sizeof line,
                "Header {\n  FormatVersion: 3\n  Source: \"bench\"\n  Type: \"animation\"\n  Name: \"bench\"\n}\n"
                "Global {\n  Skeleton: \"bench.wsk\"\n  TotalTime: 50\n  BoneChannelCount: %u\n"
                "  CustomChannelCount: 0\n}\n",
                wyn_bench_bone_channels);
  add(line);

  const wyn_bench_stream_t streams[] = {{"FLOAT", "_TIME", 1}, {"FLOAT4X4", "_MATRIX", 16}};
  for (uint32_t channel = 0; channel < wyn_bench_bone_channels; ++channel) {
    std::snprintf(line, sizeof line, "BoneChannel {\n  Name: \"bone%u\"\n  StreamCount: 2\n  KeyframeCount: %u\n",
                  channel, wyn_bench_keyframes);
    add(line);
    for (const wyn_bench_stream_t& s : streams) wyn_bench_add_stream(text, x, s, wyn_bench_keyframes);
    add("}\n");
  }
  return text;
}

// Freed memory stays in the process from the first call on.
inline void wyn_bench_keep_freed_memory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

inline const std::string& bench_text() {
  static const std::string text = [] {
    wyn_bench_keep_freed_memory();
    return wyn_bench_geometry_text();
  }();
  return text;
}

inline const std::string& bench_animation_text() {
  static const std::string text = [] {
    wyn_bench_keep_freed_memory();
    return wyn_bench_animation_text();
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

inline void wyn_bench_anchor_over(benchmark::State& state, const std::string& text) {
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

inline void wyn_bench_anchor(benchmark::State& state) { wyn_bench_anchor_over(state, bench_text()); }

inline void wyn_bench_animation_anchor(benchmark::State& state) {
  wyn_bench_anchor_over(state, bench_animation_text());
}

}  // namespace zarun::bench
