#pragma once
// The parse nodes every format of the intermediate text family shares: the
// `Header` paragraph, the `Attribute` paragraph, and the material, piece and
// part paragraphs of geometry and collision files. Each is a wyn_node_t,
// owned by the parse's owner list; other nodes only point at it.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_owner_list.h"
#include "qvcore/formats/wyn/wyn_stream.h"
#include "qvcore/formats/wyn/wyn_value.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// A STRING field: at most 255 bytes and the NUL.
using wyn_text_t = string_local_t<256>;

struct wyn_header_t : wyn_node_t {
  uint32_t format_version = 0;
  wyn_text_t source;
  wyn_text_t type;
  wyn_text_t name;
};

struct wyn_attribute_t : wyn_node_t {
  uint32_t value_type = wyn_value_none;  // the code of its `Format:`
  wyn_text_t tag;
  wyn_value_t value;

  // The value widened to four floats: FLOAT to FLOAT4 values fill their
  // components and leave the rest 0; any other value type gives four zeros.
  void value_as_float4(float out[4]) const;
};

struct wyn_material_t : wyn_node_t {
  wyn_text_t alias;
  wyn_text_t effect;  // normalised (normalize_effect_name)
};

// Indices (`material`, triangle corners) are stored as written and not
// checked against the arrays they point into: a converter that indexes with
// them checks first.
struct wyn_piece_t : wyn_node_t {
  array_dyn_t<wyn_stream_t*> streams;
  uint32_t index = 0;
  uint32_t material = 0;
  uint32_t vertex_count = 0;
  uint32_t triangle_count = 0;
  uint32_t stream_count = 0;
  wyn_stream_t* triangles = nullptr;  // value type 9; null until the Triangles paragraph ends
};

// The lists are kept as written: their lengths are not compared with the
// counts, nor their entries with the file's pieces and locators.
struct wyn_part_t : wyn_node_t {
  wyn_text_t name;
  uint32_t piece_count = 0;
  array_dyn_t<uint32_t> pieces;
  uint32_t locator_count = 0;
  array_dyn_t<uint32_t> locators;
};

}  // namespace zarun
