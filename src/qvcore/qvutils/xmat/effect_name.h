#pragma once
// Effect names: a declared family name followed by ".<flavour>" for each
// flavour of the effect, in the family's flavour order, for example
// "zolk.dif.spec.tg0.tsnmapcalc". Both functions read the running
// declaration manager.
//
// This is the reader of names in materials. The manager has a second one
// (xmat_decl_manager_t::parse_effect_name) for the valid names of the
// declaration file itself: it runs before any flavour order exists, so it
// matches the longest flavour name at each part instead of walking the
// family's order.

#include "qvcore/collections/effect_desc.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// Decodes `name` into `effect`, adding flavours to those it holds (callers
// that want a fresh effect pass a default one). The family is the longest
// declared family name that begins `name`; the character after it is not
// examined. The family's flavour order is then walked once: at each flavour
// one separator character is skipped (not checked) and the flavour is taken
// when its name follows, ended by "." or the end of the text.
//   - `name` not beginning with "zolk": false, nothing reported, `effect`
//     unchanged;
//   - no declared family begins it: "Unable to decode effect family from
//     effect name %s." (error), false, `effect` unchanged;
//   - text left after the walk: "Unable to decode all flavors from effect
//     %s. (Stopped here: %s)" (error) with the rest of the text, false, the
//     family nil; the flavours taken before stay in the set.
bool decode_effect_name(const char* name, effect_desc_t& effect);

// Writes the effect's name into `out`: the family's name, then "." and the
// name of each flavour of the set in the family's order. False without a
// family (`out` unchanged) and when the set holds a flavour that the order
// does not name (the text leaves it out).
bool compose_effect_name(const effect_desc_t& effect, mstring_t& out);

}  // namespace zarun
