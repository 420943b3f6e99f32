/*
 * Removes triangles with almost no area, or with corners outside the position stream, from a
 * geometry's pieces. For each piece discard_degenerated_triangles tests every triangle with
 * triangle_is_degenerate, collects the surviving corners in order, and rebuilds the triangle
 * stream only if something was removed. Pieces with an exempt effect are passed over silently,
 * those lacking usable streams with an error message. Vertices are left alone, so the surviving
 * indices stay valid.
 */
#include "triangle_cleanup.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "qvcore/collections/array.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"
#include "piece_material.h"

namespace zarun {
namespace {

const char fatal_source[] = "wgm2zgo_tools";

// Effects whose geometry is made of flat cards: their thin triangles are
// intended.
const char* const kept_effect_prefixes[] = {"zolk.leaves.", "zolk.dif.billb."};

// Matches by prefix, so every effect whose name begins with a listed entry is exempt.
bool effect_keeps_triangles(const char* effect) {
  for (const char* prefix : kept_effect_prefixes) {
    if (std::strncmp(effect, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

const wyn_stream_t* find_stream(const wyn_piece_t& piece, const char* tag) {
  for (const wyn_stream_t* stream : piece.streams) {
    if (stream != nullptr && std::strcmp(stream->tag.c_str(), tag) == 0) return stream;
  }
  return nullptr;
}

float distance(const float p[3], const float q[3]) {
  const float dx = q[0] - p[0];
  const float dy = q[1] - p[1];
  const float dz = q[2] - p[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool triangle_is_degenerate(const float a[3], const float b[3], const float c[3]) {
  const float ab = distance(a, b);
  const float bc = distance(b, c);
  const float ca = distance(c, a);
  // Half the perimeter minus a side is zero when the other two sides only just span it. Collinear
  // points at 0, 1 and 3 give sides 1, 2, 3 and s = 3, so s - ca is 0. The limit is an absolute
  // length, so a very small triangle of good shape is degenerate too: equal sides of 0.00001 leave
  // only 0.000005.
  const float s = (ab + bc + ca) * 0.5f;
  // Written so that a NaN anywhere makes the triangle degenerate.
  return !(std::fabs(s - ab) >= 1e-5f && std::fabs(s - bc) >= 1e-5f && std::fabs(s - ca) >= 1e-5f);
}

void discard_degenerated_triangles(wgm_t& geometry) {
  const char* file_name = geometry.file_name.c_str();
  for (wyn_piece_t* piece : geometry.pieces) {
    if (effect_keeps_triangles(piece_material_effect(geometry, *piece))) continue;
    const wyn_stream_t* positions = find_stream(*piece, "_POSITION");
    if (positions == nullptr || positions->value_type() != wyn_value_float3) {
      msg_error("[wgm2zgo] %s: discard_degenerated_triangles could not find a float3 %s stream in piece %u", file_name,
                "_POSITION", piece->index);
      continue;
    }
    wyn_stream_t* triangles = piece->triangles;
    if (triangles == nullptr || !triangles->allocated() || triangles->value_type() != wyn_value_triangle) {
      msg_error("[wgm2zgo] %s: discard_degenerated_triangles could not find a triangle stream in piece %u", file_name,
                piece->index);
      continue;
    }
    const uint32_t count = triangles->item_count();
    const uint32_t vertices = positions->item_count();
    array_dyn_t<uint32_t> kept;
    // Room for the case where every triangle stays, so the appends in the loop need no further
    // memory.
    if (!kept.reserve(uint64_t{count} * 3)) {
      ZARUN_FATAL(fatal_source, "Unable to allocate memory for retrofitting the triangle stream.");
    }
    uint64_t removed = 0;
    for (uint32_t j = 0; j < count; ++j) {
      uint32_t corner[3];
      std::memcpy(corner, triangles->data() + uint64_t{j} * 12, 12);
      float p[3][3];
      bool inside = true;
      for (int i = 0; i < 3; ++i) {
        // Once one corner is out of range, inside stays false and no further position is read; the
        // test below then drops the triangle without looking at the partly filled p.
        inside = inside && corner[i] < vertices;
        if (inside) std::memcpy(p[i], positions->data() + uint64_t{corner[i]} * 12, 12);
      }
      if (!inside || triangle_is_degenerate(p[0], p[1], p[2])) {
        ++removed;
        continue;
      }
      for (uint32_t c : corner) (void)kept.append(c);
    }
    if (removed == 0) continue;
    // The reduced count also sizes the new stream, so triangle_count must equal the stream's item
    // count on entry for the kept triangles to fit exactly.
    piece->triangle_count -= static_cast<uint32_t>(removed);
    // The old data can go now because kept holds its own copy of the surviving indices.
    triangles->release_data();
    if (!triangles->allocate(wyn_value_triangle, piece->triangle_count)) {
      ZARUN_FATAL(fatal_source, "Unable to initialize new triangle stream.");
    }
    (void)triangles->append_elements(kept.data(), static_cast<uint32_t>(kept.size() / 3));
    msg_info("[wgm2zgo] %s: removed %zu degenerated triangles from piece %u", file_name, static_cast<size_t>(removed),
             piece->index);
  }
}

}  // namespace zarun
