#pragma once
// The text model file (.wtx, start token 265): looks, each with one
// material per material slot (legacy Material paragraphs with typed
// attributes and textures, or AutoMat descriptions of any length), and
// variants of the model's parts with typed attributes.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// All four counts are stored as written. part_count is the number of parts
// every variant has and material_count the number of entries every look
// has; look_count and variant_count are compared with nothing.
struct wtx_global_t : wyn_node_t {
  uint32_t look_count = 0;
  uint32_t variant_count = 0;
  uint32_t part_count = 0;
  uint32_t material_count = 0;
};

struct wtx_texture_t : wyn_node_t {
  wyn_text_t tag;
  wyn_text_t value;  // the texture's path
};

struct wtx_material_t : wyn_node_t {
  uint32_t attribute_count = 0;  // as written, not compared with the attributes
  // Sorted by tag, compared byte by byte with ASCII capitals lowered; equal
  // tags keep their written order.
  array_dyn_t<wyn_attribute_t*> attributes;
  wyn_text_t alias;
  wyn_text_t effect;  // normalised (normalize_effect_name)
  uint32_t flags = 0;  // 0 when absent
  uint32_t texture_count = 0;
  array_dyn_t<wtx_texture_t*> textures;  // in written order
};

struct wtx_auto_mat_t : wyn_node_t {
  wyn_text_t alias;
  string_dyn_t content;  // the whole long string, copied out of the parse
};

// Entries in exactly one of the two arrays.
struct wtx_look_t : wyn_node_t {
  wyn_text_t name;
  array_dyn_t<wtx_material_t*> materials;
  array_dyn_t<wtx_auto_mat_t*> auto_mats;
};

struct wtx_part_t : wyn_node_t {
  uint32_t attribute_count = 0;
  array_dyn_t<wyn_attribute_t*> attributes;  // in written order
  wyn_text_t name;
};

struct wtx_variant_t : wyn_node_t {
  wyn_text_t name;
  array_dyn_t<wtx_part_t*> parts;  // in written order
};

struct wtx_t : wyn_node_t {
  ~wtx_t() override;
  wyn_header_t* header = nullptr;
  wtx_global_t* global = nullptr;
  array_dyn_t<wtx_look_t*> looks;
  array_dyn_t<wtx_variant_t*> variants;
  string_dyn_t file_name;  // left empty by the parse; the caller's to set
};

// `Attribute { Format: type Tag: STRING Value: value }`, appended to `owner`
// (the current attribute owner). A value whose written form has another type
// than `Format:` fails at the `}` with "mismatching Attribute and Value
// format".
bool wyn_read_attribute(wyn_reader_t& reader, array_dyn_t<wyn_attribute_t*>& owner);

// Orders attributes by tag, compared byte by byte after ASCII capitals are
// lowered; equal tags keep their order.
void wtx_sort_attributes(array_dyn_t<wyn_attribute_t*>& attributes);

// The text model file after its start token into `root`. False after the
// first error (reported).
bool wtx_read_file(wyn_reader_t& reader, wtx_t& root);

}  // namespace zarun
