/*
 * Reads a collision file from a wyn_reader_t into a wcl_t: header, Global paragraph, then
 * materials, pieces, parts and locators in that fixed order. Each step returns false on failure
 * and the callers pass that straight up, so reading stops at the first error. The counts in Global
 * come before the things they count, so they are kept in root.global and compared after the body
 * has been read.
 */
#include "qvcore/formats/wyn/wcl_file.h"

#include <cstring>

#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"

namespace zarun {
namespace {

struct shape_name_t {
  const char* text;  // compared exactly, case included
  wcl_shape_t shape;
  uint32_t parameters_set;  // how many of (a, b, c) `Parameters:` sets
};

// The last number limits how many words read_locator overwrites. Convex has 0 because its first
// word comes from `ConvexPiece:` instead.
constexpr shape_name_t shape_names[] = {
    {"Box", wcl_shape_box, 3},         {"Sphere", wcl_shape_sphere, 1},     {"Capsule", wcl_shape_capsule, 2},
    {"Convex", wcl_shape_convex, 0},   {"Cylinder", wcl_shape_cylinder, 2},
};

bool read_global(wyn_reader_t& reader, wcl_t& root) {
  if (!reader.expect(wyn_kw_global) || !reader.expect(wyn_token_open_brace)) return false;
  wcl_global_t* global = reader.make<wcl_global_t>();
  if (global == nullptr) return false;
  if (!reader.field_integer(wyn_kw_vertex_count, global->vertex_count) ||
      !reader.field_integer(wyn_kw_triangle_count, global->triangle_count) ||
      !reader.field_integer(wyn_kw_material_count, global->material_count) ||
      !reader.field_integer(wyn_kw_piece_count, global->piece_count) ||
      !reader.field_integer(wyn_kw_part_count, global->part_count) ||
      !reader.field_integer(wyn_kw_locator_count, global->locator_count) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  // Set once the closing brace has been read; closing_checks dereferences it and relies on this
  // function having succeeded.
  root.global = global;
  return true;
}

bool read_locator(wyn_reader_t& reader, wcl_t& root) {
  wyn_text_t name, alias, type;
  uint32_t index = 0;
  float position[3], rotation[4], weight = 0.0f;
  // The fields are accepted in this order alone. They go into locals first, and the locator is
  // made after Type has been read.
  if (!reader.expect(wyn_kw_locator) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_string(wyn_kw_name, name) || !reader.field_integer(wyn_kw_index, index) ||
      !reader.field_vector(wyn_kw_position, position, 3) || !reader.field_vector(wyn_kw_rotation, rotation, 4) ||
      !reader.field_string(wyn_kw_alias, alias) || !reader.field_real_or_integer(wyn_kw_weight, weight) ||
      !reader.field_string(wyn_kw_type, type)) {
    return false;
  }
  wcl_locator_t* locator = reader.make<wcl_locator_t>();
  if (locator == nullptr) return false;
  locator->name = name;
  locator->index = index;
  std::memcpy(locator->position, position, sizeof position);
  std::memcpy(locator->rotation, rotation, sizeof rotation);
  locator->alias = alias;
  locator->weight = weight;
  const shape_name_t* shape = nullptr;
  for (const shape_name_t& s : shape_names) {
    if (std::strcmp(type.c_str(), s.text) == 0) shape = &s;
  }
  if (shape == nullptr) return reader.fail("unknown Type");
  locator->shape = shape->shape;
  // Replaces the default word, the bits of 1.0f, which would otherwise pass for a piece index. The
  // test after the closing brace looks for this mark.
  if (shape->shape == wcl_shape_convex) locator->parameters[0] = wcl_locator_t::no_piece;

  if (reader.peek() == wyn_kw_parameters) {
    float values[4];  // the fourth is read and not kept
    if (!reader.field_vector(wyn_kw_parameters, values, 4)) return false;
    // Stores the bits of the floats, as parameter() expects. A Sphere with (2.0, 5.0, 5.0, 5.0)
    // takes the first value and keeps 1.0 in the other two words.
    for (uint32_t i = 0; i < shape->parameters_set; ++i) locator->parameters[i] = std::bit_cast<uint32_t>(values[i]);
  } else if (reader.peek() == wyn_kw_convex_piece) {
    uint32_t piece = 0;
    if (!reader.field_integer(wyn_kw_convex_piece, piece)) return false;
    // For other shapes the field is read and dropped, and their parameters keep the defaults.
    if (shape->shape == wcl_shape_convex) locator->parameters[0] = piece;
  } else {
    return reader.syntax_error();
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // Also catches a Convex locator that gave `Parameters:`, since that branch sets none of its
  // words.
  if (shape->shape == wcl_shape_convex && locator->convex_piece() == wcl_locator_t::no_piece) {
    return reader.fail("Convex locator requires presence of the ConvexPiece field");
  }
  return root.locators.append(locator) != nullptr || reader.fail("memory exhausted");
}

// Materials and pieces come together or not at all: pieces are looked for only after a material,
// and then wyn_read_piece runs at least once. wyn_read_part runs at least once in either case,
// while locators may be absent.
bool read_body(wyn_reader_t& reader, wcl_t& root) {
  if (reader.peek() == wyn_kw_material) {
    while (reader.peek() == wyn_kw_material) {
      if (!wyn_read_material(reader, root.materials)) return false;
    }
    do {
      if (!wyn_read_piece(reader, root.pieces)) return false;
    } while (reader.peek() == wyn_kw_piece);
  }
  do {
    if (!wyn_read_part(reader, root.parts)) return false;
  } while (reader.peek() == wyn_kw_part);
  while (reader.peek() == wyn_kw_locator) {
    if (!read_locator(reader, root)) return false;
  }
  return true;
}

bool closing_checks(wyn_reader_t& reader, const wcl_t& root) {
  const wcl_global_t& global = *root.global;
  if (global.piece_count != root.pieces.size()) return reader.fail("mismatching Piece count");
  if (global.part_count != root.parts.size()) return reader.fail("mismatching Part count");
  if (global.locator_count != root.locators.size()) return reader.fail("mismatching Locator count");
  return wyn_check_piece_sums(reader, root.pieces, global.vertex_count, global.triangle_count);
}

}  // namespace

// Runs before the members are destroyed, so the root is still whole during this call.
wcl_t::~wcl_t() { wyn_forget_current_root(this); }

bool wcl_read_file(wyn_reader_t& reader, wcl_t& root) {
  if (!reader.header(root.header, 2, true) || !read_global(reader, root) || !read_body(reader, root)) return false;
  reader.peek();  // the closing checks name the token after the body
  return closing_checks(reader, root) && reader.end_of_input();
}

}  // namespace zarun
