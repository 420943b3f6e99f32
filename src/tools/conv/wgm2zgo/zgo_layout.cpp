/*
 * Lays out and serialises the compiled geometry records. zgo_header_set_offsets turns the counts
 * already in the header, plus the pool, vertex and index sizes, into the start of each section,
 * and refuses a file that 32 bits cannot address. The record writers then each put one record into
 * a buffer of the caller, in the field order of the file. They check nothing, so counts and
 * offsets must be final before a header or a piece is written.
 */
#include "zgo_layout.h"

#include <cinttypes>

#include "qvcore/bytes/record_writer.h"
#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

void write_sphere(record_writer_t& w, const bounding_sphere_t& sphere) {
  w.vec3(sphere.centre);
  w.f32(sphere.radius);
}

void write_box(record_writer_t& w, const bounding_box_t& box) {
  w.vec3(box.min);
  w.vec3(box.max);
}

}  // namespace

bool zgo_header_set_offsets(zgo_header_t& h, const zgo_sections_t& sections, const char* file_name) {
  struct section_t {
    const char* name;
    uint32_t* offset;
    uint64_t start;
    uint64_t end;
  };
  // Each start is the previous start plus the previous section's size, so these lines fix the
  // order of the sections. With 2 bones, 1 part, no locators, 1 piece and 5 pool bytes, the parts
  // start at 112 + 400 = 512, the locators and the pieces both at 536, the pool at 636 and the
  // vertices at 636 + 8 = 644.
  const uint64_t bones = zgo_header_size;
  const uint64_t parts = bones + uint64_t{zgo_bone_size} * h.bone_count;
  const uint64_t locators = parts + uint64_t{zgo_part_size} * h.part_count;
  const uint64_t pieces = locators + uint64_t{zgo_locator_size} * h.locator_count;
  const uint64_t pool = pieces + uint64_t{zgo_piece_size} * h.piece_count;
  const uint64_t pool_size = zgo_round4(sections.pool_bytes);
  const uint64_t vertices = pool + pool_size;
  const uint64_t indices = vertices + sections.vertex_bytes;
  const uint64_t end = indices + sections.index_bytes;
  const section_t table[] = {
      {"bone table", &h.bone_offset, bones, parts},
      {"part table", &h.part_offset, parts, locators},
      {"locator table", &h.locator_offset, locators, pieces},
      {"piece table", &h.piece_offset, pieces, pool},
      {"string pool", &h.pool_offset, pool, vertices},
      {"vertex data", &h.vertex_offset, vertices, indices},
      {"index data", &h.index_offset, indices, end},
  };
  // Each term is below 2^44, so the 64-bit sums above are exact.
  for (const section_t& section : table) {
    // The ends never decrease along the table, so the first one over the limit belongs to the
    // section that crosses it. Passing also proves that the three sizes stored below fit 32 bits.
    if (section.end > UINT32_MAX) {
      msg_error("[wgm2zgo] %s: the compiled geometry is too large: its %s would end at byte %" PRIu64
                " (32-bit offsets reach 4 GiB)",
                file_name, section.name, section.end);
      return false;
    }
    *section.offset = static_cast<uint32_t>(section.start);
  }
  h.pool_size = static_cast<uint32_t>(pool_size);
  h.vertex_size = static_cast<uint32_t>(sections.vertex_bytes);
  h.index_size = static_cast<uint32_t>(sections.index_bytes);
  return true;
}

void zgo_write_header(uint8_t* out, const zgo_header_t& h) {
  record_writer_t w(out);
  w.u32(h.magic);
  w.u32(h.piece_count);
  w.u32(h.part_count);
  w.u32(h.bone_count);
  w.u32(h.skin_slots);
  w.u32(h.locator_count);
  w.u64(h.skeleton_hash);
  write_sphere(w, h.sphere);
  write_box(w, h.box);
  // Only the pool, vertex and index data carry a size; a table's size follows from its count and
  // its fixed record size.
  for (uint32_t word : {h.bone_offset, h.part_offset, h.locator_offset, h.piece_offset, h.pool_offset, h.pool_size,
                        h.vertex_offset, h.vertex_size, h.index_offset, h.index_size}) {
    w.u32(word);
  }
}

void zgo_write_bone(uint8_t* out, const zgo_bone_data_t& bone) {
  record_writer_t w(out);
  w.token(bone.name);
  w.f32s(bone.matrix);
  w.f32s(bone.inverse);
  w.quat(bone.stretch_rotation);
  w.quat(bone.rotation);
  w.vec3(bone.translation);
  w.vec3(bone.scale);
  w.f32(bone.determinant_sign);
  w.u8(bone.parent);
  // Pads the single parent byte so that the record fills its 200 bytes.
  w.zeros(3);
}

void zgo_write_part(uint8_t* out, const zgo_part_t& part) {
  record_writer_t w(out);
  w.token(part.name);
  w.u32(part.piece_count);
  w.u32(part.first_piece);
  w.u32(part.locator_count);
  w.u32(part.first_locator);
}

void zgo_write_locator(uint8_t* out, const zgo_locator_t& locator) {
  record_writer_t w(out);
  w.token(locator.name);
  w.vec3(locator.position);
  w.f32(locator.scale);
  w.quat(locator.rotation);
  w.i32(locator.hookup);
}

void zgo_write_piece(uint8_t* out, const zgo_piece_t& piece) {
  record_writer_t w(out);
  w.u32(piece.index_count);
  w.u32(piece.vertex_count);
  w.u32(piece.texcoord_map);
  w.u32(piece.uv_set_count);
  w.u32(piece.material);
  write_sphere(w, piece.sphere);
  write_box(w, piece.box);
  for (uint32_t word : {piece.stride, piece.position, piece.normal, piece.uv, piece.colour, piece.factor, piece.tangent,
                        piece.bone_indices, piece.bone_weights, piece.index_offset}) {
    w.u32(word);
  }
}

}  // namespace zarun
