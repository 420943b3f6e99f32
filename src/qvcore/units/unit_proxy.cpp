/*
 * Gives out proxy units that carry the proxy flag from creation on, and lets go of their targets
 * before the root class disposes of them.
 */
#include "qvcore/units/unit_proxy.h"

#include "qvcore/units/simple_unit_impl.h"

namespace zarun {

ZARUN_UNIT_DEFINE_WITH(unit_proxy, unit_t, &unit_proxy_u::create, 1)

unit_t* unit_proxy_u::create(unit_system_handle_t* handle) {
  unit_t* unit = unit_create_function<unit_proxy_u>(handle);
  // Added with an or, so flags set during creation stay.
  if (unit != nullptr) unit->flags.fetch_or(unit_flag_proxy, std::memory_order_relaxed);
  return unit;
}

void unit_proxy_u::dispose() {
  owner.release();
  link.release();
  unit_t::dispose();
}

unit_t* unit_proxy_u::clone() const { return unit_clone_levels(this, &descriptor); }

}  // namespace zarun
