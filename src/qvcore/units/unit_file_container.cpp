/*
 * Returns false without touching the buffer or size it is given.
 */
#include "qvcore/units/unit_file_container.h"

namespace zarun {

bool unit_file_unwrap_container(char*&, uint64_t&) { return false; }

}  // namespace zarun
