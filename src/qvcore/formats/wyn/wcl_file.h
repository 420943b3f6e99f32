#pragma once
// The collision file (.wcl, start token 266): the materials, pieces and
// parts of a geometry file plus collision locators, each a shape with its
// parameters.

#include <bit>
#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct wcl_global_t : wyn_node_t {
  uint32_t vertex_count = 0;
  uint32_t triangle_count = 0;
  uint32_t material_count = 0;
  uint32_t piece_count = 0;
  uint32_t part_count = 0;
  uint32_t locator_count = 0;
};

enum wcl_shape_t : uint32_t {
  wcl_shape_box = 0,       // `Parameters:` sets all three
  wcl_shape_sphere = 1,    // the first
  wcl_shape_capsule = 2,   // the first two
  wcl_shape_convex = 3,    // the first word is the piece index from `ConvexPiece:`
  wcl_shape_cylinder = 4,  // the first two
};

struct wcl_locator_t : wyn_node_t {
  static constexpr uint32_t no_piece = 0xFFFFFFFFu;

  wyn_text_t name;
  uint32_t index = 0;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  wyn_text_t alias;
  float weight = 0.0f;
  uint32_t shape = wcl_shape_box;
  // Three 32-bit words: floats, except the first of a "Convex" locator,
  // which is its piece index.
  uint32_t parameters[3] = {0x3F800000u, 0x3F800000u, 0x3F800000u};

  float parameter(uint32_t i) const { return std::bit_cast<float>(parameters[i]); }
  uint32_t convex_piece() const { return parameters[0]; }
};

struct wcl_t : wyn_node_t {
  ~wcl_t() override;
  wyn_header_t* header = nullptr;
  wcl_global_t* global = nullptr;
  string_dyn_t file_name;  // left empty by the parse; the caller's to set
  array_dyn_t<wyn_piece_t*> pieces;
  array_dyn_t<wyn_part_t*> parts;
  array_dyn_t<wcl_locator_t*> locators;
  array_dyn_t<wyn_material_t*> materials;
};

// The collision file after its start token, with the closing checks, into
// `root`. False after the first error (reported).
bool wcl_read_file(wyn_reader_t& reader, wcl_t& root);

}  // namespace zarun
