#pragma once
// Hashed sets of texts, each text with a flag of its own, and arrays of such
// sets for collections that can outgrow the 45864 entries of one hashed
// table: the owner starts a further set when the last one is full.
//
// Neither is copyable: copying a set ends the process. An array of sets holds
// whole maps; growing it moves each map into the new storage, and releasing
// it destroys the maps from the last to the first.

#include "qvcore/collections/array.h"
#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

using string_set_t = map_hashed_t<string_dyn_t, bool, false>;
using string_set_array_t = array_dyn_t<string_set_t>;

}  // namespace zarun
