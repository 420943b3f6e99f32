#pragma once
// The one lock of unit-file loading. Every load of a unit file holds it from
// the magic test to the end of the load; the text unit scanner keeps its state
// in process-wide variables and runs only under it. Re-entrant for the thread
// that holds it.

#include "qvcore/thread/locks.h"

namespace zarun {

// Exists from first use (static initialisation) until the process exits.
critical_section_t& unit_load_lock();

}  // namespace zarun
