#pragma once
// The compiled model descriptor (.zdx) of a text model: the tokens of its
// looks and variants, the typed attribute values each variant gives the
// model's parts, and for every look the runtime material path of each
// material slot. Little-endian u32 fields unless noted:
//
//   header (64 bytes): version 4, slots per look M, looks L, 0, variants V,
//     parts P, attribute records A, value bytes per variant S, string block
//     size, then the offsets of the look names, variant names, part ranges,
//     values, attribute records, material offsets and string block;
//   blocks, in file order: L u64 look tokens; V u64 variant tokens; P
//     {first, end} record ranges; A {u64 name token, u32 type code, u32
//     value offset}; V value blocks of S bytes; L*M u32 material path
//     offsets (look-major); the string block (NUL-terminated texts).
//
// The header names the values before the attribute records, although the
// records come first in the file.

#include "material_output.h"
#include "qvcore/collections/array.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// The descriptor format's version field.
inline constexpr uint32_t model_descriptor_version = 4;

// Writes the descriptor of `model` (its file_name names it in messages) into
// `output` at its current position. The materials of its looks are made on
// the way: generated ones go to `materials`, and the texture objects and
// user materials they read are appended to `further_sources` once each;
// `lookup` and `input_path` serve the material steps. The names and types of
// the attributes come from the first variant; every variant must carry the
// same attributes (names, types, order) and every used look the same kind
// of material paragraph as the first look. One error naming the model's
// file on failure:
//   "%s: LookCount %u exceeds the %u looks present" (and VariantCount)
//   "%s: invalid look name '%s' (cannot be converted to token)" (and the
//     variant and attribute forms)
//   "%s: attribute '%s' has a value type that the descriptor cannot store"
//   "%s: variant '%s' does not carry the attributes of the first variant"
//   "%s: Unexpected Material and AutoMat paragraphs, cannot use both"
//   "%s: look '%s' does not use the material paragraphs of the first look"
//   "%s: Failed to build the material name."
//   "%s: error writing header" and the like for each block; "%s: error
//     writing string list entry %u"
// besides the messages of the material steps. Materials written before a
// failure stay.
bool write_model_descriptor(array_t<string_dyn_t>& further_sources, const wtx_t& model, material_output_t& materials,
                            const texture_lookup_list_t& lookup, const char* input_path, file_t& output);

}  // namespace zarun
