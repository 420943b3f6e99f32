#pragma once
// Name maps: the names under which units are known outside the unit-name
// table. A loader given a map records every unit it loads with the full name
// the unit had in its source (local names included); a saver given one writes
// nameless units under the names it holds. The map belongs to its user.

#include <cstdint>

#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

// Unit pointers as map keys: the 32-bit integer hash of the address folded
// to 32 bits; keys are equal when the addresses are.
uint32_t compute_key_hash(unit_t* const& key);

using unit_name_map_t = map_hashed_t<unit_t*, string_local_t<257>, false>;

// Records `name` for the unit, cut to 256 characters, replacing an entry the
// unit already has. False when the map could not take the entry.
bool named_unit_map_insert(unit_name_map_t& map, unit_t* unit, const char* name);

}  // namespace zarun
