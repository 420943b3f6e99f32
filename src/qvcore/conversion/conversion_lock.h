#pragma once
// conversion_lock: the one process-wide lock that serialises every
// staleness test together with the conversion it triggers, and every folder
// refresh, across all conversion devices. It is held while converter
// processes run, so a device operation on another thread waits until that
// conversion has finished. Operations without loaded rules take no lock.
// Not recursive.

#include "qvcore/thread/locks.h"

namespace zarun {

srw_lock_t& conversion_lock();

}  // namespace zarun
