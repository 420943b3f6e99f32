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

#include <cstdint>
#include <cstdio>
#include <string>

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

}  // namespace zarun::bench
