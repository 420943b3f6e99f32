#pragma once
// Legacy materials: older text-model materials carry their effect-specific
// parameters as nine generic four-component attributes "aux[0]" to
// "aux[8]". legacy_material_to_xmat translates one of them into records
// that name the declared inputs and carry the components that belong to
// each; which inputs depends on the effect's family, for a few families on
// its flavours, and on the aux index.

#include <cstdint>

#include "qvcore/collections/array.h"

namespace zarun {

inline constexpr float legacy_no_value = 3.40282346638528859812e+38f;  // FLT_MAX: not given

struct legacy_input_value_t {
  uint32_t input = 0xFFFFFFFFu;  // input handle; nil when the name is not declared
  float value_f = legacy_no_value;
  float value_f2[2] = {legacy_no_value, legacy_no_value};
  float value_f3[3] = {legacy_no_value, legacy_no_value, legacy_no_value};
  float value_f4[4] = {legacy_no_value, legacy_no_value, legacy_no_value, legacy_no_value};
};

// Appends at most four records for `aux` (x, y, z, w) at `aux_index` of a
// material of `effect`; only the value field of the input's kind is filled.
// True when translated (possibly into nothing); false, with the records
// appended before the failure kept, when:
//   the effect does not decode: the decoder's errors, "Unable to properly
//     decode effect %s." and "Unable to decode effect family and flavors
//     from %s.";
//   the index is above 8 (no message);
//   the family has no translation for the index: "Effect %s does not
//     support aux[N] input." (N the index);
//   a component for an input that only material files can set is not zero
//     (not-a-number counts as zero): "Effect %s uses XMAT-only input '%s'
//     as aux[%u].".
bool legacy_material_to_xmat(array_t<legacy_input_value_t>& out, const char* effect, uint32_t aux_index,
                             const float aux[4]);

}  // namespace zarun
