/*
 * Compiles a collision model and its text model into one file image. write_collision_model checks
 * counts and indices, resolves the slots, and builds the header and all tables in memory with
 * absolute offsets to data that does not exist yet. It then writes the tables, the vertices and
 * indices of each piece, and one item stream per variant. Those offsets hold only if the later
 * writes keep the same order and sizes: write_mesh_data must follow the trimesh records, and
 * write_collision_variant must fill exactly what collision_variant_size counted.
 */
#include "zcl_writer.h"

#include <cstring>
#include <iterator>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/bytes/record_writer.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/token.h"

namespace zarun {
namespace {

// Trimesh indices are stored in 16 bits.
constexpr uint32_t max_trimesh_vertices = 65536;

// `size` must equal what write_collision_variant puts out for the shape: type, size, slot and
// weight (16 bytes), name token (8) and position (12) make 36, then 16 for a rotation and 4 per
// parameter. A box gives 36 + 16 + 12 = 64, a sphere 36 + 4 = 40.
struct shape_item_t {
  uint32_t type;
  uint32_t size;
  bool rotation;         // a quaternion after the position
  uint32_t parameters;   // f32 geometry fields after that (Convex: its piece)
};

// By locator shape: Box, Sphere, Capsule, Convex, Cylinder.
constexpr shape_item_t shape_items[] = {
    {zcl_item_box, 64, true, 3},      {zcl_item_sphere, 40, false, 1},  {zcl_item_capsule, 60, true, 2},
    {zcl_item_convex, 56, true, 1},   {zcl_item_cylinder, 60, true, 2},
};

// Null for a shape outside the table; sizing and writing both skip such a locator, which keeps
// their byte counts equal.
const shape_item_t* shape_item(const wcl_locator_t& locator) {
  return locator.shape < std::size(shape_items) ? &shape_items[locator.shape] : nullptr;
}

// Whether a variant shows a part: its first "visible" attribute is set.
bool part_is_shown(const wtx_part_t& part) {
  // The first "visible" attribute decides, even if another follows; a part without one is hidden.
  for (const wyn_attribute_t* attribute : part.attributes) {
    if (std::strcmp(attribute->tag.c_str(), "visible") == 0) return load_le32(attribute->value.data) != 0;
  }
  return false;
}

// The collision part a shown part stands for (the first of its name); null
// after the desync error.
const wyn_part_t* collision_part(const wtx_part_t& part, const wcl_t& collision, const collision_parts_t& parts) {
  uint32_t index = 0;
  if (parts.find(part.name.c_str(), index)) return collision.parts[index];
  msg_error("%s: Missing part (%s) in the .wcl file, your .wtx and .wcl is desynced!", collision.file_name.c_str(),
            part.name.c_str());
  return nullptr;
}

// The text model's global counts against what it holds.
bool check_text_model(const wtx_t& model) {
  const wtx_global_t& global = *model.global;
  // A count below the list's size passes, and only that many leading entries are compiled. A
  // higher one would make the loops in write_collision_model read past the end.
  if (global.look_count > model.looks.size()) {
    msg_error("%s: LookCount %u, but the model has %zu looks", model.file_name.c_str(), global.look_count,
              static_cast<size_t>(model.looks.size()));
    return false;
  }
  if (global.variant_count > model.variants.size()) {
    msg_error("%s: VariantCount %u, but the model has %zu variants", model.file_name.c_str(), global.variant_count,
              static_cast<size_t>(model.variants.size()));
    return false;
  }
  return true;
}

// Every index the collision model holds against what it indexes, and every
// piece against what 16-bit trimesh indices can address.
bool check_collision_model(const wcl_t& collision) {
  const char* file = collision.file_name.c_str();
  const uint64_t pieces = collision.pieces.size(), locators = collision.locators.size();
  for (const wyn_part_t* part : collision.parts) {
    for (uint32_t locator : part->locators) {
      if (locator >= locators) {
        msg_error("%s: part '%s' lists locator %u, but the file has %zu locators", file, part->name.c_str(), locator,
                  static_cast<size_t>(locators));
        return false;
      }
    }
    for (uint32_t piece : part->pieces) {
      if (piece >= pieces) {
        msg_error("%s: part '%s' lists piece %u, but the file has %zu pieces", file, part->name.c_str(), piece,
                  static_cast<size_t>(pieces));
        return false;
      }
    }
  }
  for (const wcl_locator_t* locator : collision.locators) {
    // The piece number is read only for Convex locators. resolve_locators later uses it as an
    // index without a test of its own.
    if (locator->shape == wcl_shape_convex && locator->convex_piece() >= pieces) {
      msg_error("%s: Convex locator '%s' names piece %u, but the file has %zu pieces", file, locator->name.c_str(),
                locator->convex_piece(), static_cast<size_t>(pieces));
      return false;
    }
  }
  for (const wyn_piece_t* piece : collision.pieces) {
    if (piece->index >= pieces) {
      msg_error("%s: piece Index %u, but the file has %zu pieces", file, piece->index, static_cast<size_t>(pieces));
      return false;
    }
    if (piece->material >= collision.materials.size()) {
      msg_error("%s: piece %u names material %u, but the file has %zu materials", file, piece->index,
                piece->material, static_cast<size_t>(collision.materials.size()));
      return false;
    }
    // With 65536 vertices the highest index is 65535, the largest 16-bit value.
    if (piece->vertex_count > max_trimesh_vertices) {
      msg_error("%s: piece %u has %u vertices; a collision mesh holds at most %u", file, piece->index,
                piece->vertex_count, max_trimesh_vertices);
      return false;
    }
    // Corners are 32-bit little-endian vertex numbers. write_mesh_data narrows them to 16 bits
    // unchecked, so it depends on this loop together with the vertex limit above.
    const wyn_stream_t& triangles = *piece->triangles;
    for (uint32_t t = 0; t < triangles.item_count(); ++t) {
      const uint8_t* corners = triangles.element(t);
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t vertex = load_le32(corners + 4 * c);
        if (vertex >= piece->vertex_count) {
          msg_error("%s: piece %u triangle %u uses vertex %u, but the piece has %u vertices", file, piece->index, t,
                    vertex, piece->vertex_count);
          return false;
        }
      }
    }
  }
  return true;
}

// `what` names the block in "error writing <what>".
bool write_or_report(file_t* out, const void* data, uint64_t size, const wcl_t& collision, const char* what) {
  if (out->write(data, size)) return true;
  msg_error("%s: error writing %s", collision.file_name.c_str(), what);
  return false;
}

// The first "_POSITION" stream decides: if it is not FLOAT3 the answer is null, even when another
// one follows.
const wyn_stream_t* position_stream(const wyn_piece_t& piece) {
  for (const wyn_stream_t* stream : piece.streams) {
    if (std::strcmp(stream->tag.c_str(), "_POSITION") == 0) {
      return stream->value_type() == wyn_value_float3 ? stream : nullptr;
    }
  }
  return nullptr;
}

// Writes each piece's vertices and then its indices, in list order, because write_collision_model
// hands out the offsets in that order. The index buffer is reused from piece to piece.
bool write_mesh_data(file_t* out, const wcl_t& collision) {
  array_dyn_t<uint8_t> indices;
  for (const wyn_piece_t* piece : collision.pieces) {
    const wyn_stream_t* positions = position_stream(*piece);
    if (positions == nullptr) {
      msg_error("%s: unavailable/incorrect %s Stream", collision.file_name.c_str(), "_POSITION");
      return false;
    }
    // The stream holds its floats as little-endian words already.
    if (!write_or_report(out, positions->data(), uint64_t(piece->vertex_count) * 12, collision,
                         "vertex count")) {
      return false;
    }
    const wyn_stream_t& triangles = *piece->triangles;
    if (!indices.resize(uint64_t(triangles.item_count()) * 6)) return false;
    record_writer_t w(indices.data());
    for (uint32_t t = 0; t < triangles.item_count(); ++t) {
      const uint8_t* corners = triangles.element(t);
      // Corners are stored last to first, which reverses the winding: a triangle 4, 7, 9 becomes
      // 9, 7, 4. Each takes 3 * 2 = 6 bytes, as the resize above assumes.
      for (int c = 2; c >= 0; --c) w.u16(static_cast<uint16_t>(load_le32(corners + 4 * c)));
    }
    if (!write_or_report(out, indices.data(), indices.size(), collision, "indices")) return false;
  }
  return true;
}

// `kind` names the name in "invalid <kind> name".
bool name_token(const char* name, const char* file, const char* kind, token_t& token) {
  if (text_to_token(token, name)) return true;
  msg_error("%s: invalid %s name '%s' (cannot be converted to token)", file, kind, name);
  return false;
}

}  // namespace

// Adds up the stream by the same walk as write_collision_variant, so a change to one needs the
// same change in the other. A box, a sphere and two trimeshes are written as 64 + 40 + 2 * 20 + 8
// = 152 bytes. zcl_no_size doubles as the failure answer, so a real size must stay below it.
uint32_t collision_variant_size(const wtx_variant_t& variant, const wcl_t& collision,
                                const collision_parts_t& parts) {
  uint64_t size = zcl_end_item_size;
  for (const wtx_part_t* part : variant.parts) {
    if (!part_is_shown(*part)) continue;
    const wyn_part_t* shapes = collision_part(*part, collision, parts);
    if (shapes == nullptr) return zcl_no_size;
    for (uint32_t locator : shapes->locators) {
      const shape_item_t* item = shape_item(*collision.locators[locator]);
      if (item != nullptr) size += item->size;
    }
    size += uint64_t(zcl_trimesh_item_size) * shapes->pieces.size();
  }
  if (size >= zcl_no_size) {
    msg_error("%s: the collision of variant '%s' does not fit the file", collision.file_name.c_str(),
              variant.name.c_str());
    return zcl_no_size;
  }
  return static_cast<uint32_t>(size);
}

// `buffer` must hold the bytes collision_variant_size counted for the same variant; the writer
// gets only a pointer and no length. A variant that shows no part still gets its end item.
bool write_collision_variant(uint8_t* buffer, const wtx_variant_t& variant, const wcl_t& collision,
                             const collision_parts_t& parts, const collision_slots_t& slots) {
  record_writer_t w(buffer);
  for (const wtx_part_t* part : variant.parts) {
    if (!part_is_shown(*part)) continue;
    const wyn_part_t* shapes = collision_part(*part, collision, parts);
    if (shapes == nullptr) return false;
    for (uint32_t index : shapes->locators) {
      const wcl_locator_t& locator = *collision.locators[index];
      const shape_item_t* item = shape_item(locator);
      if (item == nullptr) continue;
      token_t name;
      if (!name_token(locator.name.c_str(), collision.file_name.c_str(),
                      "locator", name)) {
        return false;
      }
      w.u32(item->type);
      w.u32(item->size);
      w.u32(slots.locators[index]);
      w.f32(locator.weight);
      w.token(name);
      w.f32s(locator.position);
      if (item->rotation) w.f32s(locator.rotation);
      // Written as plain 32-bit words because a Convex locator's parameter is a piece number,
      // while the other shapes hold float geometry.
      for (uint32_t p = 0; p < item->parameters; ++p) w.u32(locator.parameters[p]);
    }
    for (uint32_t piece : shapes->pieces) {
      w.u32(zcl_item_trimesh);
      w.u32(zcl_trimesh_item_size);
      w.u32(slots.pieces[piece]);
      w.u32(0);
      w.u32(piece);
    }
  }
  // The end item is just these two words, with zcl_no_size where other items have their size.
  w.u32(zcl_item_end);
  w.u32(zcl_no_size);
  return true;
}

bool write_collision_model(const wtx_t& model, const wcl_t& collision, file_t* out) {
  // The checks come first because slot resolution and the writers index pieces, locators and
  // materials without testing them again.
  if (!check_text_model(model) || !check_collision_model(collision)) return false;
  collision_slots_t slots;
  if (!resolve_collision_substances(slots, model, collision)) return false;

  const wtx_global_t& global = *model.global;
  const uint32_t looks = global.look_count, variants = global.variant_count;
  const uint64_t per_look = slots.slots_per_look();
  const uint64_t trimeshes = collision.pieces.size();

  array_dyn_t<token_t> look_names, variant_names;
  for (uint32_t l = 0; l < looks; ++l) {
    token_t name;
    if (!name_token(model.looks[l]->name.c_str(), model.file_name.c_str(),
                    "look", name) ||
        look_names.append(name) == nullptr) {
      return false;
    }
  }
  for (uint32_t v = 0; v < variants; ++v) {
    token_t name;
    if (!name_token(model.variants[v]->name.c_str(), model.file_name.c_str(),
                    "variant", name) ||
        variant_names.append(name) == nullptr) {
      return false;
    }
  }
  array_dyn_t<uint32_t> substances;
  if (!fill_substance_table(substances, slots, model, looks)) return false;

  // Each section starts where the one before it ends. With 2 looks, 3 variants, 5 slots per look
  // and 4 pieces, the sections after the look names start 16, 40, 80 and 144 bytes past the
  // header, and the mesh data 156 bytes past it.
  const uint64_t look_names_at = zcl_header_size;
  const uint64_t variant_names_at = look_names_at + 8 * uint64_t(looks);
  const uint64_t substances_at = variant_names_at + 8 * uint64_t(variants);
  const uint64_t trimeshes_at = substances_at + 4 * uint64_t(looks) * per_look;
  const uint64_t streams_at = trimeshes_at + 16 * trimeshes;
  const uint64_t mesh_at = streams_at + 4 * uint64_t(variants);

  // Every offset is 32 bits wide: a file that grows past them is refused.
  constexpr uint64_t largest_offset = 0xFFFFFFFFu;
  // Tested before the tables are allocated and before their offsets are cast to 32 bits.
  if (mesh_at > largest_offset) {
    msg_error("%s: the compiled collision would pass 4 GiB", collision.file_name.c_str());
    return false;
  }
  uint64_t at = mesh_at;
  array_dyn_t<uint8_t> tables;
  if (!tables.resize(mesh_at)) return false;
  record_writer_t w(tables.data());
  // These ten words must fill zcl_header_size exactly, since the look names follow at that offset.
  w.u32(zcl_version);
  w.u32(looks);
  w.u32(variants);
  w.u32(static_cast<uint32_t>(per_look));
  w.u32(static_cast<uint32_t>(trimeshes));
  w.u32(static_cast<uint32_t>(look_names_at));
  w.u32(static_cast<uint32_t>(variant_names_at));
  w.u32(static_cast<uint32_t>(substances_at));
  w.u32(static_cast<uint32_t>(trimeshes_at));
  w.u32(static_cast<uint32_t>(streams_at));
  for (token_t name : look_names) w.token(name);
  for (token_t name : variant_names) w.token(name);
  for (uint32_t code : substances) w.u32(code);
  for (const wyn_piece_t* piece : collision.pieces) {
    // `at` runs through the mesh data still to be written. A piece with 8 vertices and 12
    // triangles takes 96 bytes of vertices and 72 of indices, so the next piece starts 168 bytes
    // later; its index count is 36.
    const uint64_t vertices_at = at, indices_at = at + 12 * uint64_t(piece->vertex_count);
    at = indices_at + 6 * uint64_t(piece->triangle_count);
    w.u32(3 * piece->triangle_count);
    w.u32(piece->vertex_count);
    w.u32(static_cast<uint32_t>(vertices_at));
    w.u32(static_cast<uint32_t>(indices_at));
  }
  const collision_parts_t parts(collision.parts.size(), collision_part_names_t{&collision});
  array_dyn_t<uint32_t> stream_sizes;
  for (uint32_t v = 0; v < variants; ++v) {
    // The size is kept for the write loop at the end, and the stream's offset is stored before
    // `at` moves past it.
    const uint32_t size = collision_variant_size(*model.variants[v], collision, parts);
    if (size == zcl_no_size || stream_sizes.append(size) == nullptr) return false;
    w.u32(static_cast<uint32_t>(at));
    at += size;
  }
  // The casts above may already have cut off high bits. As `at` only grows, one test of the final
  // value covers every offset, and nothing has been written yet.
  if (at > largest_offset) {
    msg_error("%s: the compiled collision would pass 4 GiB", collision.file_name.c_str());
    return false;
  }

  // The entries are the ends of the blocks, the first ending where the look names begin;
  // block_errors runs in parallel and names each block.
  const uint64_t blocks[] = {look_names_at, variant_names_at, substances_at, trimeshes_at, streams_at, mesh_at};
  const char* block_errors[] = {"header",     "look names",
                                "variant names", "substances",
                                "trimeshes",  "stream offsets"};
  uint64_t from = 0;
  for (size_t b = 0; b < std::size(blocks); ++b) {
    if (!write_or_report(out, tables.data() + from, blocks[b] - from, collision, block_errors[b])) return false;
    from = blocks[b];
  }
  // From here on an error can leave `out` partly written: a missing position stream or an invalid
  // locator name is found only while writing.
  if (!write_mesh_data(out, collision)) return false;

  array_dyn_t<uint8_t> stream;
  for (uint32_t v = 0; v < variants; ++v) {
    // Resized to the size counted earlier, so the stream ends exactly where the next variant's
    // offset points.
    if (!stream.resize(stream_sizes[v]) ||
        !write_collision_variant(stream.data(), *model.variants[v], collision, parts, slots) ||
        !write_or_report(out, stream.data(), stream.size(), collision, "vertex count")) {
      return false;
    }
  }
  return true;
}

}  // namespace zarun
