#pragma once
// Test support: parsed geometries built in memory, piece by piece, the way
// the geometry reader leaves them (every node in one owner list), and
// readers of the results.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/core/cdl.h"
#include "qvcore/formats/wyn/wgm_file.h"

namespace zarun::test {

using triangle_t = std::array<uint32_t, 3>;
using vec3_t = std::array<float, 3>;

struct skin_item_spec_t {
  std::vector<std::pair<uint32_t, float>> weights;  // bone, weight
  std::vector<uint32_t> vertices;
};

class geometry_fixture_t {
 public:
  geometry_fixture_t() {
    geometry = owners.adopt(new wgm_t);
    geometry->file_name = "/m/t.wgm";
  }

  wyn_material_t* material(const char* alias, const char* effect) {
    wyn_material_t* m = owners.adopt(new wyn_material_t);
    m->alias = alias;
    m->effect = effect;
    (void)geometry->materials.append(m);
    return m;
  }

  // A stream of `type` with the given raw elements.
  wyn_stream_t* stream(const char* tag, uint32_t type, const void* elements, uint32_t count,
                       const std::vector<std::string>& aliases = {}) {
    wyn_stream_t* s = owners.adopt(new wyn_stream_t);
    EXPECT_TRUE(s->allocate(type, count));
    EXPECT_TRUE(s->append_elements(elements, count));
    s->tag = tag;
    s->alias_count = static_cast<uint32_t>(aliases.size());
    for (const std::string& a : aliases) {
      string_local_t<256> text;
      text = a.c_str();
      (void)s->aliases.append(text);
    }
    return s;
  }

  // A piece with a FLOAT3 "_POSITION" stream and its triangles; the index
  // field is its list position unless given.
  wyn_piece_t* piece(uint32_t material_index, const std::vector<vec3_t>& positions,
                     const std::vector<triangle_t>& triangles, uint32_t index = 0xFFFFFFFFu) {
    wyn_piece_t* p = owners.adopt(new wyn_piece_t);
    p->index = index == 0xFFFFFFFFu ? static_cast<uint32_t>(geometry->pieces.size()) : index;
    p->material = material_index;
    p->vertex_count = static_cast<uint32_t>(positions.size());
    p->triangle_count = static_cast<uint32_t>(triangles.size());
    add_stream(p, stream("_POSITION", wyn_value_float3, positions.data(), p->vertex_count));
    p->triangles = stream("", wyn_value_triangle, triangles.data(), p->triangle_count);
    (void)geometry->pieces.append(p);
    return p;
  }

  void add_stream(wyn_piece_t* p, wyn_stream_t* s) {
    (void)p->streams.append(s);
    p->stream_count = static_cast<uint32_t>(p->streams.size());
  }

  wyn_part_t* part(const char* name, const std::vector<uint32_t>& pieces) {
    wyn_part_t* p = owners.adopt(new wyn_part_t);
    p->name = name;
    p->piece_count = static_cast<uint32_t>(pieces.size());
    for (uint32_t x : pieces) (void)p->pieces.append(x);
    (void)geometry->parts.append(p);
    return p;
  }

  // A piece skin for the next piece-skin position, built the way the reader
  // builds one: its vertex_to_item is as long as the entries listed, which
  // need not cover every vertex of the piece.
  wgm_piece_skin_t* piece_skin(const std::vector<skin_item_spec_t>& items) {
    wgm_piece_skin_t* s = owners.adopt(new wgm_piece_skin_t);
    uint32_t weights = 0;
    uint32_t vertices = 0;
    for (const skin_item_spec_t& item : items) {
      weights += static_cast<uint32_t>(item.weights.size());
      vertices += static_cast<uint32_t>(item.vertices.size());
    }
    EXPECT_TRUE(s->init(wyn_value_float3, "_POSITION", static_cast<uint32_t>(items.size()), weights, vertices));
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < items.size(); ++i) {
      EXPECT_TRUE(s->add_item(i, origin));
      EXPECT_TRUE(s->set_weight_count(static_cast<uint32_t>(items[i].weights.size())));
      for (const auto& [bone, weight] : items[i].weights) EXPECT_TRUE(s->add_weight(bone, weight));
      EXPECT_TRUE(s->end_weights());
      EXPECT_TRUE(s->set_vertex_index_count(static_cast<uint32_t>(items[i].vertices.size())));
      for (uint32_t v : items[i].vertices) EXPECT_TRUE(s->add_vertex_index(v));
      EXPECT_TRUE(s->end_vertex_indices());
    }
    EXPECT_TRUE(s->finish()) << s->last_error.c_str();
    s->piece_index = static_cast<uint32_t>(geometry->piece_skins.size());
    (void)geometry->piece_skins.append(s);
    return s;
  }

  wyn_owner_list_t owners;
  wgm_t* geometry;
};

inline std::vector<triangle_t> triangles_of(const wyn_piece_t& piece) {
  std::vector<triangle_t> out(piece.triangles->item_count());
  if (!out.empty()) std::memcpy(out.data(), piece.triangles->data(), out.size() * 12);
  return out;
}

inline std::vector<vec3_t> positions_of(const wyn_piece_t& piece) {
  const wyn_stream_t* s = piece.streams.data()[0];
  std::vector<vec3_t> out(s->item_count());
  if (!out.empty()) std::memcpy(out.data(), s->data(), out.size() * 12);
  return out;
}

inline std::vector<uint32_t> to_vector(const array_dyn_t<uint32_t>& a) { return std::vector<uint32_t>(a.begin(), a.end()); }

// Points the process's command line at the given arguments for a scope.
class command_line_t {
 public:
  explicit command_line_t(std::vector<const char*> args) : saved_(g_cdl_table) {
    g_cdl_table = &table_;
    args.insert(args.begin(), "wgm2zgo");
    EXPECT_TRUE(cdl_init(static_cast<int>(args.size()), args.data()));
  }
  ~command_line_t() { g_cdl_table = saved_; }

 private:
  cdl_table_t table_{};
  cdl_table_t* saved_;
};

}  // namespace zarun::test
