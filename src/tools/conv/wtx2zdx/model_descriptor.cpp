/*
 * Turns a text model into its binary descriptor, gathered block by block in a descriptor_t and
 * written only once it is complete. lay_out comes first: it checks the model and puts the counts
 * in the header, which fixes the size of each block before the strings. fill_material_slots and
 * then fill_values can therefore store final file offsets of texts while the string list is still
 * growing. The `blocks` table drives the sizes, the offsets and the writing alike, so a change of
 * layout belongs there.
 */
#include "model_descriptor.h"

#include <cstring>

#include "model_materials.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/token.h"

namespace zarun {

namespace {

// How one attribute value type is stored: its code in the file and its
// value bytes, which are the first bytes of the parsed value.
struct value_layout_t {
  uint32_t value_type;
  uint32_t code;
  uint32_t bytes;
};

// The 4 bytes of a string are not text but the u32 file offset that fill_values puts in its place.
constexpr value_layout_t value_layouts[] = {
    {wyn_value_float, 1, 4},  {wyn_value_float2, 2, 8}, {wyn_value_float3, 3, 12},
    {wyn_value_float4, 4, 16}, {wyn_value_string, 5, 4}, {wyn_value_int, 0, 4},
};

// Null for a type outside the table. lay_out refuses such an attribute, which lets fill_values use
// the result without a check.
const value_layout_t* layout_of(uint32_t value_type) {
  for (const value_layout_t& layout : value_layouts) {
    if (layout.value_type == value_type) return &layout;
  }
  return nullptr;
}

struct attribute_record_t {
  uint64_t token;
  uint32_t code;
  // Counts from the start of a variant's value block, not of the file, so one record serves all
  // variants.
  uint32_t value_offset;
};
// Records are written as raw memory and the block table counts 16 bytes for each; padding would
// shift the blocks behind them.
static_assert(sizeof(attribute_record_t) == 16);

// The descriptor in memory, block by block.
struct descriptor_t {
  // Indexed by header_field_t. The zero fill also supplies field_reserved, which no step sets.
  uint32_t header[16] = {};
  array_dyn_t<uint64_t> look_tokens;
  array_dyn_t<uint64_t> variant_tokens;
  array_dyn_t<uint32_t> part_ranges;  // first, end per part
  array_dyn_t<attribute_record_t> records;
  array_dyn_t<unsigned char> values;  // S bytes per variant
  array_dyn_t<uint32_t> material_offsets;
  // Material paths come first, then the string values, in the order in which their offsets were
  // handed out.
  array_dyn_t<string_dyn_t> strings;  // each its own copy, also of equal texts
  // Bytes of the strings counted so far, each with its NUL, and so also the place of the next
  // string within the block.
  uint32_t string_block_size = 0;
};

// The enumerators are indices into the header and follow its order in the file, from field_version
// at 0 to field_string_block at 15. Inserting or moving one changes the format.
enum header_field_t : uint32_t {
  field_version,
  field_slots,
  field_looks,
  field_reserved,
  field_variants,
  field_parts,
  field_attributes,
  field_value_bytes,
  field_string_block_size,
  field_look_names,
  field_variant_names,
  field_part_ranges,
  field_values,
  field_attribute_records,
  field_material_offsets,
  field_string_block,
};

template <typename T>
bool write_array(file_t& output, const array_dyn_t<T>& items) {
  // An empty block counts as written, without a call that passes a zero size.
  return items.size() == 0 || output.write(items.data(), items.size() * sizeof(T));
}

bool write_strings(file_t& output, const descriptor_t& d, const char* file_name) {
  for (uint64_t i = 0; i < d.strings.size(); ++i) {
    // The + 1 writes the terminating NUL, which string_block_size has counted too.
    if (!output.write(d.strings[i].c_str(), d.strings[i].length() + 1)) {
      msg_error("%s: error writing string list entry %u", file_name, static_cast<uint32_t>(i));
      return false;
    }
  }
  return true;
}

// Widens the field to 64 bits so that the products in the block table do not wrap: 65536 looks of
// 65536 slots would give 0 in 32 bits.
uint64_t count(const descriptor_t& d, header_field_t field) { return d.header[field]; }

// The blocks after the header, in file order: the header field that holds
// the block's offset, its size, how it is written and what a failed write
// reports. Each block starts where the one before it ends.
struct block_t {
  header_field_t offset_field;
  uint64_t (*size)(const descriptor_t&);
  bool (*write)(file_t&, const descriptor_t&);
  const char* name;  // in "<model>: error writing <name>"
};

// The sizes come from the header counts, not from the arrays, so they hold as soon as lay_out is
// done, while the arrays are still being filled. The string block has to stay last: its size is
// not final until the values are in, and no other offset may depend on it. It has no writer here
// because write_file ends with write_strings.
constexpr block_t blocks[] = {
    {field_look_names, [](const descriptor_t& d) { return count(d, field_looks) * 8; },
     [](file_t& f, const descriptor_t& d) { return write_array(f, d.look_tokens); }, "look names"},
    {field_variant_names, [](const descriptor_t& d) { return count(d, field_variants) * 8; },
     [](file_t& f, const descriptor_t& d) { return write_array(f, d.variant_tokens); },
     "variant names"},
    {field_part_ranges, [](const descriptor_t& d) { return count(d, field_parts) * 8; },
     [](file_t& f, const descriptor_t& d) { return write_array(f, d.part_ranges); }, "attrib lims"},
    {field_attribute_records, [](const descriptor_t& d) { return count(d, field_attributes) * 16; },
     [](file_t& f, const descriptor_t& d) { return write_array(f, d.records); }, "attribs"},
    {field_values, [](const descriptor_t& d) { return count(d, field_value_bytes) * count(d, field_variants); },
     [](file_t& f, const descriptor_t& d) { return write_array(f, d.values); }, "attrib values"},
    {field_material_offsets, [](const descriptor_t& d) { return count(d, field_looks) * count(d, field_slots) * 4; },
     [](file_t& f, const descriptor_t& d) { return write_array(f, d.material_offsets); },
     "material offsets"},
    {field_string_block, [](const descriptor_t& d) { return uint64_t{d.string_block_size}; }, nullptr, nullptr},
};

bool name_token(uint64_t& out, const char* file_name, const char* kind, const char* name) {
  token_t token;
  if (!text_to_token(token, name)) {
    msg_error("%s: invalid %s name '%s' (cannot be converted to token)", file_name, kind, name);
    return false;
  }
  out = token.value();
  return true;
}

// The size grows only after the append worked, so the list and its byte count stay in step.
// Callers take the string's offset before this call.
bool append_string(descriptor_t& d, const char* text) {
  if (d.strings.append(string_dyn_t(text)) == nullptr) return false;
  d.string_block_size += static_cast<uint32_t>(std::strlen(text) + 1);
  return true;
}

// Whether the parts of `variant` carry the attributes of `first` (tags,
// types, count).
bool same_attributes(const wtx_variant_t& variant, const wtx_variant_t& first) {
  // Compared by position, so the same attributes in another order do not match. The size checks
  // come before the indexing that relies on them; the values themselves may differ.
  if (variant.parts.size() != first.parts.size()) return false;
  for (uint64_t p = 0; p < first.parts.size(); ++p) {
    const array_dyn_t<wyn_attribute_t*>& mine = variant.parts[p]->attributes;
    const array_dyn_t<wyn_attribute_t*>& theirs = first.parts[p]->attributes;
    if (mine.size() != theirs.size()) return false;
    for (uint64_t a = 0; a < mine.size(); ++a) {
      if (mine[a]->value_type != theirs[a]->value_type ||
          std::strcmp(mine[a]->tag.c_str(), theirs[a]->tag.c_str()) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Steps before any material is made: counts, names, records and the checks
// that the layout rests on.
bool lay_out(descriptor_t& d, const wtx_t& model) {
  const char* file_name = model.file_name.c_str();
  const wtx_global_t empty_global;
  // A model without a global paragraph is laid out with the defaults of wtx_global_t.
  const wtx_global_t& global = model.global != nullptr ? *model.global : empty_global;
  const uint32_t L = global.look_count, V = global.variant_count;
  // A count below the number present is accepted and the looks beyond it are left out; a higher
  // one would index past the array in the loops below. The same goes for the variants.
  if (L > model.looks.size()) {
    msg_error("%s: LookCount %u exceeds the %u looks present", file_name, L,
              static_cast<uint32_t>(model.looks.size()));
    return false;
  }
  if (V > model.variants.size()) {
    msg_error("%s: VariantCount %u exceeds the %u variants present", file_name, V,
              static_cast<uint32_t>(model.variants.size()));
    return false;
  }
  for (uint32_t l = 0; l < L; ++l) {
    // Appends a placeholder and lets name_token fill it in place.
    uint64_t* token = d.look_tokens.append(0);
    if (token == nullptr || !name_token(*token, file_name, "look", model.looks[l]->name.c_str())) return false;
  }
  for (uint32_t v = 0; v < V; ++v) {
    uint64_t* token = d.variant_tokens.append(0);
    if (token == nullptr || !name_token(*token, file_name, "variant", model.variants[v]->name.c_str())) return false;
  }
  // The parts and attributes of the first variant name and type the values
  // of all (a model without variants has no parts to describe).
  uint32_t value_bytes = 0;
  // Tests the variants present, not V: with a VariantCount of 0 the parts and records are still
  // described, and the value block is empty.
  if (model.variants.size() > 0) {
    const wtx_variant_t& first = *model.variants[0];
    for (const wtx_part_t* part : first.parts) {
      // Ranges are half open and index the records of all parts together. Parts with 2, 0 and 1
      // attributes give {0, 2}, {2, 2} and {2, 3}.
      const uint32_t begin = static_cast<uint32_t>(d.records.size());
      for (const wyn_attribute_t* attribute : part->attributes) {
        attribute_record_t record{};
        if (!name_token(record.token, file_name, "attribute", attribute->tag.c_str())) return false;
        const value_layout_t* layout = layout_of(attribute->value_type);
        if (layout == nullptr) {
          msg_error("%s: attribute '%s' has a value type that the descriptor cannot store", file_name,
                    attribute->tag.c_str());
          return false;
        }
        record.code = layout->code;
        // Values are packed without alignment. A float3, a string and an int land at 0, 12 and 16,
        // and a variant's block is 20 bytes.
        record.value_offset = value_bytes;
        value_bytes += layout->bytes;
        if (d.records.append(record) == nullptr) return false;
      }
      if (d.part_ranges.append(begin) == nullptr ||
          d.part_ranges.append(static_cast<uint32_t>(d.records.size())) == nullptr) {
        return false;
      }
    }
    // Only the variants that are written have to match; fill_values relies on this for the types
    // and the number of bytes.
    for (uint32_t v = 1; v < V; ++v) {
      if (!same_attributes(*model.variants[v], first)) {
        msg_error("%s: variant '%s' does not carry the attributes of the first variant", file_name,
                  model.variants[v]->name.c_str());
        return false;
      }
    }
  }
  // From here on the block sizes can be computed. The string block size and the offsets follow in
  // write_model_descriptor.
  d.header[field_version] = model_descriptor_version;
  d.header[field_slots] = global.material_count;
  d.header[field_looks] = L;
  d.header[field_variants] = V;
  // part_ranges holds two entries per part.
  d.header[field_parts] = static_cast<uint32_t>(d.part_ranges.size() / 2);
  d.header[field_attributes] = static_cast<uint32_t>(d.records.size());
  d.header[field_value_bytes] = value_bytes;
  return true;
}

// Needs the counts that lay_out sets. One look with 2 slots, one variant and one part with a
// float3 give 64 + 8 + 8 + 8 + 16 + 12 + 8 = 124. A sum too large for 32 bits is cut here, but the
// check of the total in write_model_descriptor then refuses the model before the output is
// touched.
uint32_t string_block_offset(const descriptor_t& d) {
  uint64_t offset = sizeof(d.header);
  for (const block_t& block : blocks) {
    if (block.offset_field == field_string_block) break;
    offset += block.size(d);
  }
  return static_cast<uint32_t>(offset);
}

// The material path of every (look, slot), look-major, into the string
// list, and the generated materials written.
bool fill_material_slots(descriptor_t& d, array_t<string_dyn_t>& further_sources, const wtx_t& model,
                         material_output_t& materials, const texture_lookup_list_t& lookup, const char* input_path) {
  const char* file_name = model.file_name.c_str();
  const uint32_t L = d.header[field_looks], M = d.header[field_slots];
  const wtx_look_t* first = model.looks.size() > 0 ? model.looks[0] : nullptr;
  const bool legacy = first != nullptr && first->materials.size() > 0;
  const bool automat = first != nullptr && first->auto_mats.size() > 0;
  // Equal when the first look has both kinds or neither, so a model without looks or without any
  // material paragraph stops here too.
  if (legacy == automat) {
    msg_error("%s: Unexpected Material and AutoMat paragraphs, cannot use both", file_name);
    return false;
  }
  for (uint32_t l = 0; l < L; ++l) {
    const wtx_look_t& look = *model.looks[l];
    // At least M paragraphs of the chosen kind keep the [m] indexing below in range; extra ones
    // are ignored.
    const bool same = legacy ? look.materials.size() >= M && look.auto_mats.size() == 0
                             : look.auto_mats.size() >= M && look.materials.size() == 0;
    if (!same) {
      msg_error("%s: look '%s' does not use the material paragraphs of the first look", file_name, look.name.c_str());
      return false;
    }
  }
  const uint32_t strings_at = string_block_offset(d);
  const char* header_name = model.header == nullptr ? "" : model.header->name.c_str();
  if (legacy) {
    for (uint32_t l = 0; l < L; ++l) {
      const wtx_look_t& look = *model.looks[l];
      for (uint32_t m = 0; m < M; ++m) {
        // Taken before the path is appended, so it points at the path's first byte. With the
        // strings at 124, a first path of 6 characters puts the second at 131.
        if (d.material_offsets.append(strings_at + d.string_block_size) == nullptr) return false;
        string_dyn_t path;
        if (!build_material_name(path, model, *look.materials[m], true, input_path, header_name, look.name.c_str(), m,
                                 lookup)) {
          msg_error("%s: Failed to build the material name.", file_name);
          return false;
        }
        if (!append_string(d, path.c_str())) return false;
      }
    }
    // Runs after the naming loops, so a name that cannot be built fails before this call is given
    // the material output.
    return write_look_materials(further_sources, model, materials, input_path, lookup);
  }
  // Look-major, the order that the material offsets must have.
  array_dyn_t<string_dyn_t> contents;
  for (uint32_t l = 0; l < L; ++l) {
    for (uint32_t m = 0; m < M; ++m) {
      if (contents.append(model.looks[l]->auto_mats[m]->content) == nullptr) return false;
    }
  }
  // The paths go straight into the string list, which is still empty, so their sizes are counted
  // afterwards. The block table expects L * M offsets, which needs one path per content, in the
  // same order.
  if (!resolve_auto_materials(further_sources, d.strings, materials, lookup, contents, input_path)) return false;
  for (const string_dyn_t& path : d.strings) {
    if (d.material_offsets.append(strings_at + d.string_block_size) == nullptr) return false;
    d.string_block_size += static_cast<uint32_t>(path.length() + 1);
  }
  return true;
}

// The value blocks of the first V variants; STRING values join the string
// list behind the material paths.
bool fill_values(descriptor_t& d, const wtx_t& model) {
  // The same start as for the material paths, since the counts have not changed; string_block_size
  // already covers those paths, so the new texts land behind them.
  const uint32_t strings_at = string_block_offset(d);
  for (uint32_t v = 0; v < d.header[field_variants]; ++v) {
    for (const wtx_part_t* part : model.variants[v]->parts) {
      for (const wyn_attribute_t* attribute : part->attributes) {
        // Never null: lay_out found a layout for each type of the first variant, and the other
        // variants have the same types.
        const value_layout_t& layout = *layout_of(attribute->value_type);
        const unsigned char* bytes = attribute->value.data;
        uint32_t offset = 0;
        if (attribute->value_type == wyn_value_string) {
          // The parse keeps at most 255 bytes and the NUL.
          char text[wyn_value_t::data_size];
          std::memcpy(text, attribute->value.data, sizeof(text));
          // Ends the text even if the value fills the whole buffer, as append_string measures it
          // with strlen.
          text[sizeof(text) - 1] = '\0';
          offset = strings_at + d.string_block_size;
          if (!append_string(d, text)) return false;
          // From here the value is the offset itself, copied byte by byte like a number; `offset`
          // is declared outside the branch so that it outlives it.
          bytes = reinterpret_cast<const unsigned char*>(&offset);
        }
        for (uint32_t i = 0; i < layout.bytes; ++i) {
          if (d.values.append(bytes[i]) == nullptr) return false;
        }
      }
    }
  }
  return true;
}

bool write_file(const descriptor_t& d, file_t& output, const char* file_name) {
  if (!output.write(d.header, sizeof(d.header))) {
    msg_error("%s: error writing header", file_name);
    return false;
  }
  for (const block_t& block : blocks) {
    // Only the string block has no writer; its texts follow after the loop.
    if (block.write == nullptr) continue;
    if (!block.write(output, d)) {
      msg_error("%s: error writing %s", file_name, block.name);
      return false;
    }
  }
  return write_strings(output, d, file_name);
}

}  // namespace

bool write_model_descriptor(array_t<string_dyn_t>& further_sources, const wtx_t& model, material_output_t& materials,
                            const texture_lookup_list_t& lookup, const char* input_path, file_t& output) {
  descriptor_t d;
  // The order of the three steps matters: the offsets of the second and third rest on the counts
  // of the first, and string values have to follow the material paths.
  if (!lay_out(d, model)) return false;
  if (!fill_material_slots(d, further_sources, model, materials, lookup, input_path)) return false;
  if (!fill_values(d, model)) return false;
  // Final only now, after the last string value.
  d.header[field_string_block_size] = d.string_block_size;
  uint64_t offset = sizeof(d.header);
  for (const block_t& block : blocks) {
    // Offsets count from the first header byte, wherever `output` stands. A cast that cuts one
    // does not reach the file, because the total is checked before writing.
    d.header[block.offset_field] = static_cast<uint32_t>(offset);
    offset += block.size(d);
  }
  // The offsets are 32-bit fields.
  if (offset > UINT32_MAX) {
    msg_error("%s: error writing header", model.file_name.c_str());
    return false;
  }
  return write_file(d, output, model.file_name.c_str());
}

}  // namespace zarun
