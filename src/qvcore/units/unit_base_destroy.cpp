/*
 * Walks one descriptor's attribute table up to its end record and tears down each value in place
 * inside the unit. The type code picks the action: resource ties go to their handler, and the
 * other types are dispatched through unit_attr_visit, which hands the code over as a compile-time
 * constant.
 */
#include "qvcore/units/unit_base_destroy.h"

#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_resource_tie.h"

namespace zarun {

void _destroy_attributes(unit_t* unit, const unit_descriptor_t* descriptor) {
  for (const unit_attribute_t* attribute = descriptor->attributes; attribute->type != unit_attr_end; ++attribute)
    perform_destroy_attribute(unit, attribute);
}

void perform_destroy_attribute(unit_t* unit, const unit_attribute_t* attribute) {
  const uint32_t type = attribute->type;
  if (type == 0 || type > unit_attr_type_last) {
    ZARUN_FATAL("qvcore/units/unit_base_destroy", "[unit] Unknown attribute type in _destroy_attributes().");
  }
  // Both tie types are handled before the obsolete test below; moving that test up would drop the
  // handler's calls for obsolete ties.
  if (type == unit_attr_resource_tie) {
    unit_resource_tie()->destroy_scalar(unit, attribute);
    return;
  }
  if (type == unit_attr_resource_tie_array) {
    unit_resource_tie()->destroy_array(unit, attribute);
    return;
  }
  if (attribute->offset == unit_attribute_obsolete) return;

  unit_attr_visit(type, 0, [&](auto code) {
    constexpr uint32_t c = decltype(code)::value;
    auto* value = unit_attr_value<unit_attr_stored_t<c>>(unit, attribute);
    // Even codes are arrays, so this one branch covers every array type, such as 62, the array of
    // owner pointers 61.
    if constexpr (c % 2 == 0) {
      value->release();
    } else if constexpr (c == unit_attr_string) {
      *value = string_dyn_t();
    } else if constexpr (c == unit_attr_owner || c == unit_attr_link || c == unit_attr_link_nullable) {
      value->release();
    } else {
      (void)value;  // plain values have nothing to destroy
    }
    return 0;
  });
}

}  // namespace zarun
