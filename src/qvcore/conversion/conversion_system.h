#pragma once
// Bringing conversion on access up in the driver: the rule classes in the
// default unit system, the rules file loaded as the process's rules
// configuration (conversion_config.h), the converters asked for their
// versions; and taking the classes away again at the end of the run.

#include "qvcore/units/unit_system.h"

namespace zarun {

// 1. Registers the five rule classes with the default unit system (which
//    must exist) in the order black, blacklist, rule, rulelist, config.
// 2. Opens conversion_rules_file_name (relative to the current folder) on
//    the system device for reading. A name longer than 255 bytes is not
//    opened (error "The configuration file name '%s' is longer than 255
//    bytes."); a file that cannot be opened, or such a name, gives the error
//    "Failed to open the configuration file '%s'." and false.
// 3. Loads the unit named "config" from it (load_root_unit). A unit of
//    another class than config_u (or one derived from it) is reported by
//    check_root_unit_type and released.
// 4. The result replaces the rules configuration (none when nothing usable
//    was loaded).
// 5. With a configuration: validate_conversion_tools, true. Else false.
// Call on the main thread, before any conversion runs.
bool init_conversion_system();

// Unregisters the five rule classes from `system` in registration order;
// each failure is only reported (unregister_unit_type).
void unregister_conversion_rule_types(unit_system_t& system);

}  // namespace zarun
