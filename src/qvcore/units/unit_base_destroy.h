#pragma once
// Destroying attribute values: the part of dispose that every class runs for
// its own attribute table and each ancestor's (simple_unit_impl.h).
//
// By type: a string's storage is freed; an array is released (its elements
// destroyed by their own rules: owner pointers release their targets, links
// drop their references); an owner pointer releases its target (dispose,
// drop the reference, null); a link drops its reference; plain values stay;
// resource ties go to the active handler's destroy_scalar / destroy_array,
// even when obsolete. Every other obsolete attribute is skipped. A type code
// above 68 is fatal.

#include "qvcore/units/unit_structs.h"

namespace zarun {

// Destroys the values of the attributes in one descriptor's own table.
void _destroy_attributes(unit_t* unit, const unit_descriptor_t* descriptor);
// Destroys one attribute's value.
void perform_destroy_attribute(unit_t* unit, const unit_attribute_t* attribute);

}  // namespace zarun
