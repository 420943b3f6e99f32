/*
 * Keeps the lock in a function-local static, which the language initialises once even when threads
 * race.
 */
#include "qvcore/units/unit_load_lock.h"

namespace zarun {

critical_section_t& unit_load_lock() {
  static critical_section_t lock;
  return lock;
}

}  // namespace zarun
