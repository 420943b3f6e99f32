#pragma once
// The compiled geometry builder: one parsed geometry (and, when it is
// skinned, its parsed skeleton) into a compiled geometry file (.zgo, see
// zgo_layout.h) written into a memory file. It fills the header, the bone,
// part, locator and piece tables and the string pool, computes the bounds,
// gathers the skin influences, and writes everything in file order. It only
// reads the parsed objects.
//
// Its input is expected to have passed check_geometry (geometry_checks.h):
// the builder uses the file's indices as array indices, and an index that
// check refuses is a fatal assertion here.
//
// Every message is an error that fails the build, except the skin warnings,
// and names the geometry (or skeleton) by its `file_name`; the checks run
// in a fixed order, so a geometry with several faults reports the first.

#include <cstdint>
#include <cstring>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "skin_influences.h"
#include "zgo_layout.h"

namespace zarun {

struct zgo_build_options_t {
  // Write the "_TANGENT" streams of the pieces that have one.
  bool tangents = false;
};

// The distinct locator hookup names, each followed by its zero byte.
struct zgo_string_pool_t {
  struct item_t {
    string_dyn_t text;
    uint32_t offset = 0;
  };
  array_dyn_t<item_t> items;
  uint64_t size = 0;  // unrounded

  // The offset of `text`, or -1 when the pool does not hold it.
  int64_t find(const char* text) const;
  // Adds `text` unless the pool holds it already. False when memory runs out.
  bool add(const char* text);
};

struct zgo_builder_t {
  const wgm_t* geometry = nullptr;
  const wsk_t* skeleton = nullptr;
  file_t* out = nullptr;
  zgo_build_options_t options;

  zgo_string_pool_t pool;
  zgo_header_t header;
  array_dyn_t<zgo_bone_data_t> bones;
  array_dyn_t<zgo_piece_t> pieces;
  array_dyn_t<zgo_part_t> parts;
  array_dyn_t<zgo_locator_t> locators;
  array_dyn_t<piece_info_t> piece_infos;
  // The geometry's pieces in part order (the piece table's order).
  array_dyn_t<const wyn_piece_t*> ordered_pieces;
  // The whole-model skin: the Skin paragraph's "_POSITION" stream, or
  // `merged_skin` built from the piece skins; null when unskinned.
  const wgm_skin_stream_t* skin = nullptr;
  auto_ptr_t<wgm_skin_stream_t> merged_skin;
  skin_clone_buckets_t clone_buckets;
  // Geometry bone index -> skeleton bone index.
  array_dyn_t<uint64_t> bone_map;
  // The running sizes of the vertex and index data.
  uint64_t vertex_bytes = 0;
  uint64_t index_bytes = 0;

  const char* geometry_name() const { return geometry->file_name.c_str(); }
};

// Builds the compiled file of `geometry` (with `skeleton`, or null) into
// `out` at its position. True on success; false after the messages.
bool convert_to_zgo(const wgm_t& geometry, const wsk_t* skeleton, file_t& out, const zgo_build_options_t& options = {});

// The steps of convert_to_zgo, in its order; each false after its message.
bool build_zgo(zgo_builder_t& builder);
// One record per skeleton bone (none without skeleton): names, matrices,
// the decomposed local bind transform and the parent index.
bool build_zgo_bones(array_dyn_t<zgo_bone_data_t>& records, const wgm_t& geometry, const wsk_t* skeleton);
// The locators that the parts list, part by part; every hookup must be in
// `pool`.
bool build_zgo_locators(array_dyn_t<zgo_locator_t>& records, const wgm_t& geometry, const zgo_string_pool_t& pool);
bool build_zgo_parts(array_dyn_t<zgo_part_t>& records, const wgm_t& geometry);
// Piece record and piece info of one piece of the ordered list.
bool build_zgo_piece(zgo_builder_t& builder, zgo_piece_t& record, piece_info_t& info, const wyn_piece_t& piece);
bool write_zgo(zgo_builder_t& builder);

struct texcoord_map_t {
  uint32_t map = zgo_none;  // nibble k: the UV set of texture slot k, 15 for none
  uint32_t count = 0;       // the UV sets "_UV0" ... up to the first missing one
};
// Which UV set feeds which texture slot: "_UV<i>" for i = 0, 1, ... while
// present; a set without aliases feeds slot i, one with aliases feeds every
// slot k that an alias "_TEXCOORD<k>" or "_UV<k>" names.
texcoord_map_t map_texcoord_sets(const array_dyn_t<wyn_stream_t*>& streams);

// The first stream whose tag is exactly `name`, or null.
template <typename S>
S* find_by_name(const array_dyn_t<S*>& streams, const char* name) {
  for (S* stream : streams) {
    if (std::strcmp(stream->tag.c_str(), name) == 0) return stream;
  }
  return nullptr;
}

}  // namespace zarun
