/*
 * The lock is constructed on the first call, which C++ makes thread-safe, and every caller shares
 * it.
 */
#include "qvcore/conversion/conversion_lock.h"

namespace zarun {

srw_lock_t& conversion_lock() {
  static srw_lock_t lock;
  return lock;
}

}  // namespace zarun
