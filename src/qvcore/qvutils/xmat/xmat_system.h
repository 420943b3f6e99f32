#pragma once
// Starting and stopping the material system: the material unit system (the
// 35 classes of the declaration and material files) and the declaration
// manager built from the installation's effect declaration file
// "<root>/base//effect/def/effect_family.ukv". A program that converts
// materials starts it once before its inputs and stops it once after them.

#include "qvcore/strings/string.h"
#include "qvcore/units/unit_system.h"

namespace zarun {

// Starts the material system from the declaration file of the installation
// `install_root` (empty: the root derived from the program's own path). The
// file is opened on the system device through the whole-file cache. Either
// the system runs afterwards or the process has ended:
//   "Failed to open '/effect/def/effect_family.ukv!." (error), then the fatal
//   assertion "Unable to initialize material system.": the file cannot be
//   opened; nothing of the system was created.
//   "Could not load effect/def/effect_family.ukv which is essential for
//   managing materials." (fatal), after the reason: the file does not load
//   or holds more than the tables support.
//   "Unable to properly handle all effect recognized by the game" (fatal),
//   after each effect name that does not decode.
void xmat_init_in_sysfs(string install_root);

// Stops whatever parts of the material system exist: destroys the units
// waiting for deferred destruction, then the manager, then the material unit
// system. Without a manager or a unit system it first reports "Trying to
// uninitialize not properly inititalized material system." (error).
void xmat_shutdown();

// The running material unit system, or null.
unit_system_t* xmat_unit_system();

// Makes `system` the material unit system (null: none) for a manager built
// by its owner rather than by xmat_init_in_sysfs, as tests do; the owner
// stops both itself.
void xmat_use_unit_system(unit_system_t* system);

}  // namespace zarun
