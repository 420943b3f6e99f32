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
// Inside a clone on this thread (below) the target's clone is put off: the
// destination is released, stays null until the outermost clone fills it, and
// the result is true (false only when the work list cannot grow).
bool unit_ptr_clone(unit_ptr_t& destination, const unit_ptr_t& source);

// Owned units are cloned one after the other, not nested: an owner chain
// would nest one clone per link, deeper than any stack for a long chain.
// While a clone runs on this thread, owned units are put off, and the
// outermost clone copies them afterwards, depth first in attribute order as
// nested clones would. A failure fails the outermost clone; the messages
// then name each owner attribute from the failed unit outwards, as nested
// clones report them.
//
// Starts a clone; true for the outermost one, which must end with
// unit_clone_owned_end.
bool unit_clone_owned_begin();
// With `copy`, fills the owner pointers put off since the outermost begin
// (the copies they are in must still exist); then ends the clone. False when
// a put-off clone failed.
bool unit_clone_owned_end(bool copy);

}  // namespace zarun
