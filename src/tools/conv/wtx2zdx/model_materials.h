#pragma once
// The material of every material slot of a text model: a texture-folder
// material (a Material paragraph whose base texture lies in a shared
// material folder names that texture's ".mat"), or a material generated
// from the paragraph or AutoMat text and named after the CityHash64 of its
// runtime material text ("/automat/xx/<hash>.mat"), so that equal
// materials of any models share one file. Generated materials are written
// through a material_output_t, each with a dependency file naming the text
// model alone.

#include <cstdint>

#include "material_output.h"
#include "qvcore/collections/array.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// The version text of the dependency files of generated materials.
inline constexpr const char* model_material_version = "3.4";

// Whether the paragraph names its base texture's material instead of a
// generated one: flag bit 0 clear; exactly one texture, or two with an
// effect holding "dif.spec.weight.mult2", or both "dif.spec.weight" and
// ".tsnmapcalc"; and a Texture entry whose tag reads "texture_base" or
// "texture" after its first ':' (at most 127 bytes) with a path under
// "/material/road/", "/material/terrain/" or "/material/custom/".
bool uses_texture_material_path(const wtx_material_t& paragraph);

// The first Texture entry's path followed by ".mat" (an extension of 4 or
// more characters stays in front of it). False, with a warning naming the
// model's file name, for a path without a leading '/' ("%s: The texture
// path '%s' is not absolute! Should begin with an '/'.") or with a shorter
// extension ("%s: The texture '%s' contains unexpected suffix '%s' in
// filename!"), and without a Texture entry.
bool material_path_from_texture(mstring_t& out, const wtx_t& model, const wtx_material_t& paragraph);

// "/automat/<first two digits>/<16 hex digits>.mat" of the CityHash64 of
// `text`.
void generated_material_path(mstring_t& out, const mstring_t& text);

// "<header>_<look><slot>.mat" lowered, cut to 64 characters. Its file form
// (not `descriptor_form`) is prefixed with the folder of `input_path`
// unless it begins with a slash.
void fallback_material_path(mstring_t& out, bool descriptor_form, const char* input_path, const char* header_name,
                            const char* look_name, uint32_t slot);

// The path of one slot's material: the texture-folder material, else the
// generated path of the paragraph's text, else (the text cannot be made)
// the fallback path. False only when the texture-folder path cannot be
// built (warned).
bool build_material_name(mstring_t& out, const wtx_t& model, const wtx_material_t& paragraph, bool descriptor_form,
                         const char* input_path, const char* header_name, const char* look_name, uint32_t slot,
                         const texture_lookup_list_t& lookup);

// Writes the generated material of every Material paragraph of every look
// (each distinct one once); the texture objects they read are appended to
// `further_sources` once each. A paragraph that does not convert writes
// nothing and fails the model, as does a material that cannot be written:
// error "%s: error saving output material file %s" (the model's file name
// and the material's path; for a paragraph that does not convert its
// fallback path).
bool write_look_materials(array_t<string_dyn_t>& further_sources, const wtx_t& model, material_output_t& output,
                          const char* input_path, const texture_lookup_list_t& lookup);

// Generates and writes the material of every AutoMat content (in look, then
// slot order) and appends its path to `material_paths`, one per content
// (an equal material is written once). The user materials an AutoMat links
// (primary, then secondary) and the texture objects read are appended to
// `further_sources`, each once. Errors, with N = "<input_path>
// (Material:<i>)", each failing the model:
//   "%s: cannot read amat."
//   "%s: Failed to open umat '%s' (possibly not found)."
//   "%s: umat '%s' has colliding ufs path." (found on two lookup devices)
//   "%s: Failed to load umat: %s.", "%s: Failed to load transition umats: %s."
//   "[wtx2zdx] error resolving material from amat: %s"
//   "%s: error when generating material content."
//   "%s: error saving output material file %s"
bool resolve_auto_materials(array_t<string_dyn_t>& further_sources, array_t<string_dyn_t>& material_paths,
                            material_output_t& output, const texture_lookup_list_t& lookup,
                            const array_t<string_dyn_t>& contents, const char* input_path);

}  // namespace zarun
