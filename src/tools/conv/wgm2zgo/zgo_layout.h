#pragma once
// The compiled geometry file (.zgo): one model's render geometry as the
// engine loads it. Little-endian, sections back to back without gaps: the
// 112-byte header, the bone table (200 bytes a bone), the part table (24),
// the locator table (44), the piece table (100), the string pool, the
// interleaved vertex data of every piece and the 16-bit index data of every
// piece. Offsets are bytes from the start of the file, 32 bits wide; names
// are tokens; quaternions are stored w, x, y, z.
//
// The structs are the records in memory, zeroed when default-constructed;
// the writers below put them into bytes field by field.

#include <cstdint>

#include "qvcore/math/bounds.h"
#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"
#include "qvcore/strings/token.h"

namespace zarun {

using zgo_vec3_t = vec_t<float, 3>;

// The version byte 0x15 followed by "Zgo" reversed.
inline constexpr uint32_t zgo_magic = 0x5A676F15u;
// An absent attribute, an unmapped texture slot set (per nibble).
inline constexpr uint32_t zgo_none = 0xFFFFFFFFu;
inline constexpr uint32_t zgo_max_bones = 255;
inline constexpr uint8_t zgo_root_parent = 255;
inline constexpr uint32_t zgo_max_piece_vertices = 65535;
// Influence slots of a skinned vertex: four bone index bytes, four weight bytes.
inline constexpr uint32_t zgo_skin_slots = 4;
inline constexpr uint32_t zgo_max_uv_sets = 8;

// Record sizes in the file.
inline constexpr uint32_t zgo_header_size = 112;
inline constexpr uint32_t zgo_bone_size = 200;
inline constexpr uint32_t zgo_part_size = 24;
inline constexpr uint32_t zgo_locator_size = 44;
inline constexpr uint32_t zgo_piece_size = 100;

struct zgo_header_t {
  uint32_t magic = zgo_magic;
  uint32_t piece_count = 0;
  uint32_t part_count = 0;
  uint32_t bone_count = 0;
  uint32_t skin_slots = 0;  // zgo_skin_slots when there are bones, else 0
  uint32_t locator_count = 0;
  uint64_t skeleton_hash = 0;
  bounding_sphere_t sphere;
  bounding_box_t box;
  uint32_t bone_offset = 0;
  uint32_t part_offset = 0;
  uint32_t locator_offset = 0;
  uint32_t piece_offset = 0;
  uint32_t pool_offset = 0;
  uint32_t pool_size = 0;  // rounded up to a multiple of 4
  uint32_t vertex_offset = 0;
  uint32_t vertex_size = 0;
  uint32_t index_offset = 0;
  uint32_t index_size = 0;
};

struct zgo_bone_data_t {
  token_t name;
  float matrix[16] = {};   // model-space bind matrix, element (r, c) at 4r + c
  float inverse[16] = {};  // its inverse
  // The local bind transform, decomposed.
  quat_t stretch_rotation = {0, 0, 0, 0};
  quat_t rotation = {0, 0, 0, 0};
  zgo_vec3_t translation = {};
  zgo_vec3_t scale = {};
  float determinant_sign = 0;
  uint8_t parent = 0;  // zgo_root_parent for a root
};

struct zgo_part_t {
  token_t name;
  uint32_t piece_count = 0;
  uint32_t first_piece = 0;
  uint32_t locator_count = 0;
  uint32_t first_locator = 0;
};

struct zgo_locator_t {
  token_t name;
  zgo_vec3_t position = {};
  float scale = 0;
  quat_t rotation = {0, 0, 0, 0};
  int32_t hookup = 0;  // offset in the string pool, -1 for none
};

// The attribute offsets are relative to the vertex data while the pieces are
// laid out, and absolute (file offsets) once the builder has placed the
// data; the same for the index offset.
struct zgo_piece_t {
  uint32_t index_count = 0;
  uint32_t vertex_count = 0;
  uint32_t texcoord_map = 0;  // nibble k: the UV set of texture slot k, 15 for none
  uint32_t uv_set_count = 0;
  uint32_t material = 0;
  bounding_sphere_t sphere;
  bounding_box_t box;
  uint32_t stride = 0;
  uint32_t position = 0;
  uint32_t normal = 0;
  uint32_t uv = 0;
  uint32_t colour = 0;
  uint32_t factor = 0;
  uint32_t tangent = 0;
  uint32_t bone_indices = 0;
  uint32_t bone_weights = 0;
  uint32_t index_offset = 0;
};

// The section sizes a header's offsets follow from; 64 bits so that nothing
// wraps before the check.
struct zgo_sections_t {
  uint64_t pool_bytes = 0;  // the pool's texts with their zero bytes, unrounded
  uint64_t vertex_bytes = 0;
  uint64_t index_bytes = 0;
};

// Sets the table, pool, vertex and index offsets and sizes from the header's
// counts and `sections`. False, with the error "[wgm2zgo] <file_name>: ..."
// naming the first section that would end beyond 4 GiB, when the file would
// not be addressable with 32-bit offsets; the header's offsets are then
// unspecified.
bool zgo_header_set_offsets(zgo_header_t& header, const zgo_sections_t& sections, const char* file_name);

// `bytes` rounded up to a multiple of 4 (the pool and each piece's indices).
constexpr uint64_t zgo_round4(uint64_t bytes) { return (bytes + 3) & ~uint64_t{3}; }

// The record writers: each writes exactly its record's size at `out`.
void zgo_write_header(uint8_t* out, const zgo_header_t& header);
void zgo_write_bone(uint8_t* out, const zgo_bone_data_t& bone);
void zgo_write_part(uint8_t* out, const zgo_part_t& part);
void zgo_write_locator(uint8_t* out, const zgo_locator_t& locator);
void zgo_write_piece(uint8_t* out, const zgo_piece_t& piece);

}  // namespace zarun
