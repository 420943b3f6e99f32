#pragma once
// Loading one named root unit from a unit file: the way a program takes a
// single configuration unit (such as the rules file's "config") out of a
// file and lets everything else in it go.

#include "qvcore/units/unit_load.h"
#include "qvcore/units/unit_pointers.h"

namespace zarun {

// Loads every unit of the loader's source (loader.load()) and returns the
// last produced root unit whose name equals `root_name` without regard to
// ASCII case; every other produced unit is released and the result list is
// left empty. The returned pointer owns the unit (one reference and an owner
// mark). Null, after an error, when:
//   the name begins with "." or "_nameless." ("[unit] Can not filter
//     nameless units based on name."; nothing is loaded);
//   the load fails (the loader's messages);
//   the load produced no units ("[unit] There were no units in the file
//     '%s'." with the source's location text);
//   no unit has the name ("[unit] There was not a root unit '%s' in the file
//     '%s'.").
unit_ptr_t load_root_unit(unit_load_t& loader, const char* root_name);

// Reports a root unit of the wrong class: "[unit] The unit '%s' in file '%s'
// has type '%s', but the code expected '%s' type." with the unit's name, the
// loader's location text, the unit's type name and `expected_type`.
void check_root_unit_type(unit_load_t& loader, const unit_t* unit, const char* expected_type);

}  // namespace zarun
