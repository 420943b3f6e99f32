#pragma once
// unit_proxy_u: the placeholder a load registers for a unit name that it
// mentions before the name's unit exists (type "unit_proxy", no attributes,
// creatable off the main thread). A proxy passes every kind-of test. What
// its two pointers hold during a load is the loader's business.

#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

class unit_proxy_u : public unit_t {
 public:
  using unit_self_t = unit_proxy_u;
  static const unit_descriptor_t descriptor;
  static const unit_attribute_t attribute_table[];

  // The usual creation, then the proxy flag.
  static unit_t* create(unit_system_handle_t* handle);

  // Members go in reverse order: the link drops its reference, then the
  // owner pointer disposes and releases its target; then the root destructor.
  ~unit_proxy_u() override = default;
  // Releases the owner pointer (dispose, drop) and the link, then the root's
  // dispose.
  void dispose() override;
  // An empty proxy in the same unit system; the pointers are not copied.
  unit_t* clone() const override;
  const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

  unit_ptr_t owner;
  link_ptr_t<unit_t> link;
};

}  // namespace zarun
