#pragma once
// A legacy Material paragraph of a text model turned into runtime material
// text: its old attribute names translated into the inputs of the current
// material declarations, its Texture entries into samplers, the result
// loaded as an auto material, its texture objects resolved and the material
// written.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/qvutils/xmat/xmat_file.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// How a legacy attribute's value becomes an input.
enum class wtx_attribute_value_t : uint8_t {
  f,           // the first float
  f2,          // the first two floats
  f3,          // the first three floats
  queue_bias,  // the first 32 bits as a signed integer: 0, 2, 3 or 5
  text,        // the value's text, when not empty
  ignored,     // dropped without a message
};

// One exact attribute name and the input it sets.
struct wtx_attribute_rule_t {
  const char* attribute;
  const char* input;  // null for ignored names
  wtx_attribute_value_t value;
};

// The exact names that a Material paragraph may carry (names beginning
// with "aux" or "color[" are handled before this table).
extern const wtx_attribute_rule_t wtx_attribute_rules[];
extern const uint32_t wtx_attribute_rule_count;

// Sets the float3 input from three floats: not locked, not palette-only,
// no palette paths.
void xmat_file_set_input_f3_from_vector(xmat_file_t& file, xmat_input_handle_t input, const float value[3]);

// The auto material of `paragraph` (an empty file): its effect family, a
// sampler per Texture entry (the path with ".tobj" appended) and the inputs
// of its attributes. False after the errors listed at convert_wtx_material
// (all but the last); `output` names the material in some of them.
bool wtx_material_to_amat(xmat_file_t& file, const file_t& output, const wtx_material_t& paragraph,
                          const char* input_path);

// Writes the runtime material text of `paragraph` at the position of
// `output` (in practice a memory file). `input_path` is the text model's
// resource path (messages); `lookup` finds the texture objects, each used
// one appended once to `further_sources` (may be null). True when the text
// was written. Every message is an error; a failed attribute is reported and
// the walk goes on so that every bad attribute shows, then the paragraph
// fails:
//   "%s: failed to extract sampler name from tag '%s'" (a tag without ':',
//     with the output's location text; fails at once)
//   "%s: unknown sampler '%s' in tag '%s'" (the declarations lack the
//     sampler; fails at once)
//   "[material] unexpected attribute %s." (names beginning with "color[")
//   "[material] unable to convert attribute %s to new input id." (a name
//     the table lacks, or whose input the declarations lack)
//   "[material] unable to convert attribute %s to new input id for effect
//     %s in %s." (an aux attribute that does not translate, or translates
//     to an undeclared input)
//   "%s: unexpected %s value %d in material '%s'." (queue_bias other than
//     0, 2, 3, 5; fails at once)
//   "[material]: failed to load amat: %s."
bool convert_wtx_material(array_t<string_dyn_t>* further_sources, file_t& output, const wtx_material_t& paragraph,
                          const char* input_path, const texture_lookup_list_t& lookup);

}  // namespace zarun
