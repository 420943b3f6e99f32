#pragma once
// Effect names written by older tools carry flavour names that the effect
// declarations no longer use; this rewrites such a name into its current form.

#include "qvcore/strings/mstring.h"

namespace zarun {

// Rewrites `name` in place, each step replacing every occurrence left to
// right without overlap, in this order:
//   ".tsnmap16"   -> ".tsnmap"
//   ".tsnmapuv16" -> ".tsnmapuv"
//   ".calibrated" -> ""
// The whole name is rewritten whatever its length: every step only shortens
// it, so the result always fits the name's own storage.
void normalize_effect_name(mstring_t& name);

}  // namespace zarun
