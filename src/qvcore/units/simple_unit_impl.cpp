#include "qvcore/units/simple_unit_impl.h"

#include "qvcore/units/unit_base_clone.h"
#include "qvcore/units/unit_base_destroy.h"
#include "qvcore/units/unit_system.h"

namespace zarun {
namespace {

// Copies the levels from the top-most ancestor below "unit" down to `level`.
bool clone_levels(const unit_t* source, const unit_descriptor_t* level, unit_t* copy) {
  if (level == nullptr || level == &unit_t::descriptor) return true;
  return clone_levels(source, level->parent, copy) && _clone_attributes_to(source, level, copy);
}

}  // namespace

void unit_dispose_levels(unit_t* unit, const unit_descriptor_t* descriptor) {
  for (const unit_descriptor_t* level = descriptor; level != nullptr && level != &unit_t::descriptor;
       level = level->parent)
    _destroy_attributes(unit, level);
  unit->unit_t::dispose();
}

unit_t* unit_clone_levels(const unit_t* source, const unit_descriptor_t* descriptor) {
  unit_system_handle_t* handle = unit_system_handle_of(source);
  if (handle == nullptr || descriptor->create == nullptr) return nullptr;
  // The outermost clone of this thread clones the owned units that the
  // levels put off (unit_base_clone.h).
  const bool outermost = unit_clone_owned_begin();
  unit_t* copy = descriptor->create(handle);
  bool ok = copy != nullptr && clone_levels(source, descriptor, copy);
  if (outermost) ok = unit_clone_owned_end(ok) && ok;
  if (copy != nullptr && !ok) {
    copy->dispose();
    // Nothing can hold the half-built copy, so it is freed here rather than
    // left behind without a reference that would ever queue it.
    if (copy->reference_count() == 0) descriptor->destroy(copy, handle);
    return nullptr;
  }
  return copy;
}

}  // namespace zarun
