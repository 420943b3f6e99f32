/*
 * Reads a text model by recursive descent, with one function per paragraph that takes keywords,
 * braces and fields in their written order. The global counts are read before the body because
 * looks and variants are checked against them. A node joins its parent only after its closing
 * brace and its checks, so a parent never points at a half-read child. The first false travels up
 * through each caller and ends the parse.
 */
#include "qvcore/formats/wyn/wtx_file.h"

#include <algorithm>

#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/qvutils/xmat/effect_name_normalize.h"

namespace zarun {
namespace {

// Turns a failed append into a reported parse failure, so callers can return the result directly.
// The array holds only a pointer; the node itself belongs to the parse's owner list.
template <typename T>
bool append(wyn_reader_t& reader, array_dyn_t<T>& into, const T& value) {
  return into.append(value) != nullptr || reader.fail("memory exhausted");
}

// Lowers ASCII capitals only, by adding 32 ('A' 65 becomes 'a' 97). Bytes of 128 and above pass
// unchanged, which keeps the order independent of the locale.
unsigned char lowered(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Strict ordering for the stable sort. Bytes are compared as unsigned, so those above 127 come
// after ASCII, and a tag that is a prefix of another comes first: "Ab" against "abc" is decided at
// the third byte, where 0 is less than 'c'.
bool tag_less(const wyn_attribute_t* a, const wyn_attribute_t* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a->tag.c_str());
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b->tag.c_str());
  for (;; ++x, ++y) {
    const unsigned char cx = lowered(*x), cy = lowered(*y);
    if (cx != cy) return cx < cy;
    // Both tags ended together, so neither is less. Answering true for equal tags would break the
    // ordering that the sort requires.
    if (cx == 0) return false;
  }
}

bool read_global(wyn_reader_t& reader, wtx_t& root) {
  if (!reader.expect(wyn_kw_global) || !reader.expect(wyn_token_open_brace)) return false;
  wtx_global_t* global = reader.make<wtx_global_t>();
  if (global == nullptr || !reader.field_integer(wyn_kw_look_count, global->look_count) ||
      !reader.field_integer(wyn_kw_variant_count, global->variant_count) ||
      !reader.field_integer(wyn_kw_part_count, global->part_count) ||
      !reader.field_integer(wyn_kw_material_count, global->material_count) ||
      !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  // Set only once the paragraph is complete; read_body dereferences this pointer without a null
  // check.
  root.global = global;
  return true;
}

bool read_texture(wyn_reader_t& reader, wtx_material_t& material) {
  if (!reader.expect(wyn_kw_texture) || !reader.expect(wyn_token_open_brace)) return false;
  wtx_texture_t* texture = reader.make<wtx_texture_t>();
  if (texture == nullptr || !reader.field_string(wyn_kw_tag, texture->tag) ||
      !reader.field_string(wyn_kw_value, texture->value) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, material.textures, texture);
}

bool read_material(wyn_reader_t& reader, wtx_look_t& look) {
  // The leading fields go into locals first, so a failure among them leaves no material node
  // behind.
  wyn_text_t alias, effect;
  uint32_t flags = 0, attribute_count = 0, texture_count = 0;
  if (!reader.expect(wyn_kw_material) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_string(wyn_kw_alias, alias) || !reader.field_string(wyn_kw_effect, effect)) {
    return false;
  }
  // Flags is the one optional field here. Peeking leaves the token in place, so a file without it
  // goes straight on to AttributeCount and flags stays 0.
  if (reader.peek() == wyn_kw_flags && !reader.field_integer(wyn_kw_flags, flags)) return false;
  if (!reader.field_integer(wyn_kw_attribute_count, attribute_count) ||
      !reader.field_integer(wyn_kw_texture_count, texture_count)) {
    return false;
  }
  wtx_material_t* material = reader.make<wtx_material_t>();
  if (material == nullptr) return false;
  material->alias = alias;
  material->effect = effect;
  normalize_effect_name(material->effect);
  material->flags = flags;
  material->attribute_count = attribute_count;
  material->texture_count = texture_count;
  // All attributes come before the first texture. An Attribute written after a Texture is taken by
  // neither loop and fails at the closing brace.
  while (reader.peek() == wyn_kw_attribute) {
    if (!wyn_read_attribute(reader, material->attributes)) return false;
  }
  while (reader.peek() == wyn_kw_texture) {
    if (!read_texture(reader, *material)) return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // Only a material's attributes are sorted; read_part leaves those of a part in written order.
  wtx_sort_attributes(material->attributes);
  // Only the textures are held to their count: TextureCount 2 with one Texture fails, while
  // AttributeCount 5 with three attributes is accepted.
  if (material->textures.size() != material->texture_count) {
    return reader.fail("mismatching Texture item count and TextureCount");
  }
  return append(reader, look.materials, material);
}

bool read_auto_mat(wyn_reader_t& reader, wtx_look_t& look) {
  if (!reader.expect(wyn_kw_auto_mat) || !reader.expect(wyn_token_open_brace)) return false;
  wtx_auto_mat_t* auto_mat = reader.make<wtx_auto_mat_t>();
  uint32_t index = 0;  // read and not kept
  // Index must be present even though its number is dropped, because the fields are taken in a
  // fixed order. Content goes through the long string reader, as it may exceed the 255 bytes of a
  // wyn_text_t.
  if (auto_mat == nullptr || !reader.field_string(wyn_kw_alias, auto_mat->alias) ||
      !reader.field_integer(wyn_kw_index, index) || !reader.field_long_string(wyn_kw_content, auto_mat->content) ||
      !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  return append(reader, look.auto_mats, auto_mat);
}

bool read_look(wyn_reader_t& reader, const wtx_global_t& global, wtx_t& root) {
  if (!reader.expect(wyn_kw_look) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_text_t name;
  if (!reader.field_string(wyn_kw_name, name)) return false;
  wtx_look_t* look = reader.make<wtx_look_t>();
  if (look == nullptr) return false;
  look->name = name;
  // Accepts both kinds of paragraph in any sequence; a mixture is rejected only after the closing
  // brace, once both arrays are known.
  for (;;) {
    const uint32_t next = reader.peek();
    if (next == wyn_kw_material) {
      if (!read_material(reader, *look)) return false;
    } else if (next == wyn_kw_auto_mat) {
      if (!read_auto_mat(reader, *look)) return false;
    } else {
      break;
    }
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  const uint64_t materials = look->materials.size(), auto_mats = look->auto_mats.size();
  // Exactly one array may have entries, and its size must equal MaterialCount. With MaterialCount
  // 3, three Materials pass, but two Materials and one AutoMat fail as a mixture although they add
  // up to 3. An empty look fails even when MaterialCount is 0.
  if (materials > 0 && auto_mats > 0) return reader.fail("specifying both AutoMat and Material paragraphs");
  if (materials == 0 && auto_mats == 0) return reader.fail("missing AutoMat or Material paragraphs");
  if (auto_mats > 0 && auto_mats != global.material_count) {
    return reader.fail("mismatching AutoMat item count and global MaterialCount");
  }
  if (materials > 0 && materials != global.material_count) {
    return reader.fail("mismatching Material item count and global MaterialCount");
  }
  return append(reader, root.looks, look);
}

bool read_part(wyn_reader_t& reader, wtx_variant_t& variant) {
  wyn_text_t name;
  uint32_t attribute_count = 0;
  if (!reader.expect(wyn_kw_part) || !reader.expect(wyn_token_open_brace) ||
      !reader.field_string(wyn_kw_name, name) || !reader.field_integer(wyn_kw_attribute_count, attribute_count)) {
    return false;
  }
  wtx_part_t* part = reader.make<wtx_part_t>();
  if (part == nullptr) return false;
  part->name = name;
  part->attribute_count = attribute_count;
  while (reader.peek() == wyn_kw_attribute) {
    if (!wyn_read_attribute(reader, part->attributes)) return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // Unlike in read_material, AttributeCount is binding here: a part that announces 2 attributes
  // and has 3 is refused.
  if (part->attributes.size() != part->attribute_count) {
    return reader.fail("mismatching Attribute item count and AttributeCount");
  }
  return append(reader, variant.parts, part);
}

bool read_variant(wyn_reader_t& reader, const wtx_global_t& global, wtx_t& root) {
  if (!reader.expect(wyn_kw_variant) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_text_t name;
  if (!reader.field_string(wyn_kw_name, name)) return false;
  wtx_variant_t* variant = reader.make<wtx_variant_t>();
  if (variant == nullptr) return false;
  variant->name = name;
  // One or more parts.
  if (reader.peek() != wyn_kw_part) return reader.syntax_error();
  while (reader.peek() == wyn_kw_part) {
    if (!read_part(reader, *variant)) return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // Since at least one part has been read by now, a global PartCount of 0 can never be met.
  if (variant->parts.size() != global.part_count) return reader.fail("mismatching Part item count and PartCount");
  return append(reader, root.variants, variant);
}

// One or more looks, then one or more variants.
bool read_body(wyn_reader_t& reader, wtx_t& root) {
  const wtx_global_t& global = *root.global;
  // The first pass runs without a peek, so a file with no look fails inside read_look when it
  // expects the keyword. The variant loop below works the same way.
  do {
    if (!read_look(reader, global, root)) return false;
  } while (reader.peek() == wyn_kw_look);
  do {
    if (!read_variant(reader, global, root)) return false;
  } while (reader.peek() == wyn_kw_variant);
  return true;
}

}  // namespace

bool wyn_read_attribute(wyn_reader_t& reader, array_dyn_t<wyn_attribute_t*>& owner) {
  if (!reader.expect(wyn_kw_attribute) || !reader.expect(wyn_token_open_brace)) return false;
  wyn_attribute_t* attribute = reader.make<wyn_attribute_t>();
  // The value's type is not known beforehand, so its keyword and colon are taken singly and
  // reader.value works from the written form. That leaves two types to compare, the declared one
  // and the one found.
  if (attribute == nullptr || !reader.field_type(wyn_kw_format, attribute->value_type) ||
      !reader.field_string(wyn_kw_tag, attribute->tag) || !reader.expect(wyn_kw_value) ||
      !reader.expect(wyn_token_colon) || !reader.value(attribute->value) || !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  if (attribute->value.type != attribute->value_type) return reader.fail("mismatching Attribute and Value format");
  return append(reader, owner, attribute);
}

void wtx_sort_attributes(array_dyn_t<wyn_attribute_t*>& attributes) {
  // The sort has to be stable because equal tags must keep their written order. An empty array
  // gives an empty range.
  std::stable_sort(attributes.data(), attributes.data() + attributes.size(), tag_less);
}

// Clears the current-root slot that points here, so wyn_current_roots cannot hand out a destroyed
// root.
wtx_t::~wtx_t() { wyn_forget_current_root(this); }

bool wtx_read_file(wyn_reader_t& reader, wtx_t& root) {
  // The order matters: read_body needs root.global, and the short circuit keeps it from running
  // when read_global has failed.
  if (!reader.header(root.header, 1, false) || !read_global(reader, root) || !read_body(reader, root)) return false;
  reader.peek();
  return reader.end_of_input();
}

}  // namespace zarun
