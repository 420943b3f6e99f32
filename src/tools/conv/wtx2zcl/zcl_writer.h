#pragma once
// The compiled collision file (.zcl): the look and variant names, the
// per-look substance table, the collision meshes ("trimeshes") and one
// stream of collision items per variant, little-endian, offsets from the
// start of the file.
//
//   header       40 bytes: version 6, L looks, V variants, K slots per look,
//                T trimeshes, then the offsets of the five blocks below
//   look names   L x u64 token
//   variants     V x u64 token
//   substances   L x K u32, look-major
//   trimeshes    T x {index count, vertex count, vertex offset, index offset}
//   streams      V x u32 offset of each variant's item stream
//   mesh data    per piece: its positions (3 f32 each), then its triangles
//                (3 u16 each, corners reversed)
//   item streams one per variant
//
// Every item starts with {u32 type, u32 size}; a reader steps by the size.

#include <cstdint>

#include "collision_substances.h"
#include "name_index.h"
#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

inline constexpr uint32_t zcl_version = 6;
inline constexpr uint32_t zcl_header_size = 40;

// Item types.
enum zcl_item_t : uint32_t {
  zcl_item_box = 1,
  zcl_item_sphere = 2,
  zcl_item_capsule = 3,
  zcl_item_trimesh = 5,
  zcl_item_end = 6,
  zcl_item_cylinder = 7,
  zcl_item_convex = 8,
};

inline constexpr uint32_t zcl_trimesh_item_size = 20;
inline constexpr uint32_t zcl_end_item_size = 8;
// What collision_variant_size answers after an error.
inline constexpr uint32_t zcl_no_size = 0xFFFFFFFFu;

// The names of a collision model's parts, by position.
struct collision_part_names_t {
  const wcl_t* collision;
  const char* operator()(uint64_t i) const { return collision->parts[i]->name.c_str(); }
};
// A shown part of every variant finds its collision part by name.
using collision_parts_t = name_index_t<collision_part_names_t>;

// The byte size of the variant's item stream: the shapes and meshes of the
// parts it shows, and the End item. zcl_no_size after an error: a shown part
// that the collision model does not have.
uint32_t collision_variant_size(const wtx_variant_t& variant, const wcl_t& collision,
                                const collision_parts_t& parts);

// Fills `buffer` (collision_variant_size bytes) with the variant's item
// stream, the slots taken from `slots`. False after an error: a shown part
// the collision model does not have, a locator name that is no token.
bool write_collision_variant(uint8_t* buffer, const wtx_variant_t& variant, const wcl_t& collision,
                             const collision_parts_t& parts, const collision_slots_t& slots);

// Builds the compiled collision of the text model `model` and its collision
// `collision` and writes it at the output's position. Models whose counts or
// indices do not fit each other or the format are refused before anything
// is written. False after an error; the output may then hold part of the
// file.
bool write_collision_model(const wtx_t& model, const wcl_t& collision, file_t* out);

}  // namespace zarun
