#pragma once
// Texture resolution of a material before it is written as runtime material
// text: each sampler names a texture object (".tobj"); the runtime material
// needs that object's image path and sampling settings instead. Kept with
// the conversion code rather than the material system because it reads
// texture objects from the project trees.

#include "qvcore/collections/array.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// For every sampler of `material` with a texture object path, in sampler
// order: opens the object on the first device of `lookup` that has it,
// parses it and copies into the sampler its image (map slot 0, or slot 1,
// the first face of a cube map, when slot 0 is empty), its filters, its
// address modes and its anisotropy (0 when anisotropic filtering is off).
// Every object found, usable or not, is appended once to `further_sources`
// (may be null). `input_path` names the file being converted in messages. A
// sampler whose object cannot be used keeps its contents:
//   missing on every device: no message;
//   not parsable: warning "%s: Failed to parse tobj file. (while converting
//     %s wtx file)" with the object path and `input_path`;
//   without an image: error "%s: tobj file does not link any texture or
//     cubemap. (while converting %s wtx file)" with the same two.
// None of these fails it. False only when an object cannot be appended to
// `further_sources` (out of memory: error "%s: Out of memory recording the
// texture object as a source. (while converting %s wtx file)"), the later
// samplers then left as they are: the output would not depend on the object.
bool resolve_material_textures(array_t<string_dyn_t>* further_sources, xmat_t& material,
                               const texture_lookup_list_t& lookup, const char* input_path);

// Appends `path` to `sources` unless an equal entry is there already. False
// when the list cannot grow.
bool add_further_source(array_t<string_dyn_t>& sources, const char* path);

}  // namespace zarun
