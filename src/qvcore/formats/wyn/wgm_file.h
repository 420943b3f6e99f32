#pragma once
// The geometry file (.wgm, start token 262): materials, pieces with their
// vertex streams and triangles, parts, locators, bone names and skinning
// (one whole-model Skin or one PieceSkin per piece), and the paragraphs it
// shares with the collision file (Material, Piece, Part).
//
// Every node joins the owner list when it is made; the root's arrays only
// point at them.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wgm_piece_skin.h"
#include "qvcore/formats/wyn/wgm_skin_stream.h"
#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct wgm_global_t : wyn_node_t {
  uint32_t vertex_count = 0;
  uint32_t triangle_count = 0;
  uint32_t material_count = 0;  // stored, compared with nothing
  uint32_t piece_count = 0;
  uint32_t part_count = 0;
  uint32_t bone_count = 0;
  uint32_t locator_count = 0;
  wyn_text_t skeleton;  // the path of the skeleton file
  uint32_t piece_skin_count = 0;  // 0 when the field is absent
};

struct wgm_locator_t : wyn_node_t {
  wyn_text_t name;
  wyn_text_t hookup;  // empty when absent
  uint32_t index = 0;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // as written (w, x, y, z)
  float scale[3] = {1.0f, 1.0f, 1.0f};
};

struct wgm_skin_t : wyn_node_t {
  array_dyn_t<wgm_skin_stream_t*> streams;
  uint32_t stream_count = 0;
};

struct wgm_t : wyn_node_t {
  ~wgm_t() override;
  wyn_header_t* header = nullptr;
  wgm_global_t* global = nullptr;
  wgm_skin_t* skin = nullptr;  // null when the file has no Skin
  array_dyn_t<wgm_piece_skin_t*> piece_skins;  // in piece order
  string_dyn_t file_name;  // left empty by the parse; the caller's to set
  array_dyn_t<wyn_piece_t*> pieces;
  array_dyn_t<wyn_part_t*> parts;
  array_dyn_t<wgm_locator_t*> locators;
  array_dyn_t<wyn_material_t*> materials;
  array_dyn_t<wyn_text_t> bones;  // names in index order
};

// The geometry file after its start token, with the closing checks, into
// `root`. False after the first error (reported).
bool wgm_read_file(wyn_reader_t& reader, wgm_t& root);

// Items of the current stream (wyn_parse_state_t::stream) while the next
// token is an INTEGER: the index and a parenthesised value, every value of
// the form of the first (or of `form` when given).
bool wyn_read_stream_items(wyn_reader_t& reader, const wyn_value_t* form);

// A stream paragraph's head, `Stream {` Format: type Tag: STRING: the stream
// is begun as the current stream with `declared_count` items and its tag.
// Null after the first error (reported).
wyn_stream_t* wyn_begin_tagged_stream(wyn_reader_t& reader, uint32_t declared_count);

// The paragraphs shared with the collision file, each appended to `into` at
// its `}`. A piece's streams are begun with its VertexCount and its
// triangles with its TriangleCount.
bool wyn_read_material(wyn_reader_t& reader, array_dyn_t<wyn_material_t*>& into);
bool wyn_read_piece(wyn_reader_t& reader, array_dyn_t<wyn_piece_t*>& into);
bool wyn_read_part(wyn_reader_t& reader, array_dyn_t<wyn_part_t*>& into);

// The checks that the pieces' VertexCount and TriangleCount values add up to
// the global counts ("mismatching VertexCount count", "mismatching
// TriangleCount count").
bool wyn_check_piece_sums(wyn_reader_t& reader, const array_dyn_t<wyn_piece_t*>& pieces, uint32_t vertex_count,
                          uint32_t triangle_count);

}  // namespace zarun
