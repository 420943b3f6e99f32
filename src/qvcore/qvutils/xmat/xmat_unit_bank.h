#pragma once
// The 35 unit classes of the material unit system, in the order the system
// registers them after the root class "unit".

#include <cstdint>

#include "qvcore/units/unit_system.h"

namespace zarun {

inline constexpr uint64_t xmat_unit_class_count = 35;
extern const unit_descriptor_t* const xmat_unit_classes[xmat_unit_class_count];

inline unit_bank_t xmat_unit_bank() { return {xmat_unit_classes, xmat_unit_class_count}; }

}  // namespace zarun
