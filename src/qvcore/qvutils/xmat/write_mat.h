#pragma once
// The runtime material writer: a material in memory as the text of a
// runtime material file (.mat), the form the engine loads.
//
//   effect : "<composed effect name>.rfx" {
//   \t<input> : <value>          one line per input the effect uses or the
//                                material sets, in handle order
//   \ttexture : "<sampler>" {    one block per sampler the effect uses
//   \t\tsource : "<texture object>"
//   \t\t<settings of the resolved texture object>
//   \t}
//   }                            no line end after it
//
// Colour inputs are written linear (decoded from sRGB); a colour brighter
// than 1 is scaled into [0, 1] for the decoding and back after it.

#include <cstdint>

#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// Replaces `out` by the material's text. False when the text is not whole:
// the effect name does not compose (no family, or flavours the family's
// order does not name), a declaration has an invalid type, the output could
// not take every piece, or a value cannot be read back:
//   "Material input %s has a value that is not a finite number." (error)
//   "Material text '%s' holds a double quote or a control character." (error)
// Warnings, which leave the result alone: "A_MIRROR_CLAMP_TO_EDGE is not
// supported." and "Material effect %s defines sampler %s, that is not used
// by the shader.".
bool write_mat(const xmat_t& material, mstring_t& out);

// The written name of a texture address mode: "clamp" (1, 2),
// "clamp_to_border" (3), "mirror" (4), "mirror_once" (5); empty for repeat
// (0) and unknown codes. Code 6 warns that it is not supported and is empty.
const char* sampler_address_name(uint32_t code);

}  // namespace zarun
