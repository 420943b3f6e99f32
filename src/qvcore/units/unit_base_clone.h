#pragma once
// Cloning attribute values: the part of clone that every class runs for each
// class level, top-most ancestor first (simple_unit_impl.h).
//
// The copy is deep along owner pointers (every owned unit is cloned through
// its own clone) and shallow along links (the copy links the same live units,
// each gaining a reference; a target that is no longer live is copied as
// null). Strings and arrays are copied; a destination array is emptied first.
// Resource ties go to the active handler. Obsolete attributes are skipped; a
// type code above 68 is fatal.

#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

// Copies every attribute of one descriptor's own table. At the first failure
// reports "[unit] Failed to clone the the attribute '%s' of unit '%s' (type
// '%s')." and returns false without copying the rest.
bool _clone_attributes_to(const unit_t* source, const unit_descriptor_t* descriptor, unit_t* destination);
// Copies one attribute's value; false when a copy could not be made.
bool perform_clone_attribute_to(const unit_t* source, const unit_attribute_t* attribute, unit_t* destination);
// The deep copy of one owner pointer: the destination owns a clone of the
// source's target (or nothing for a null source). When the clone fails the
// destination is released and the result is false.
bool unit_ptr_clone(unit_ptr_t& destination, const unit_ptr_t& source);

}  // namespace zarun
