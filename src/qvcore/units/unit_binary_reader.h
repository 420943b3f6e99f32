#pragma once
// The reader of binary unit streams ("BUKV"): a header with the version (1
// to 3), then records. A record of class id 0 is a service record: type 0
// ends the stream, type 1 defines a class (its id in the stream, its type
// name and its attribute list with binary types and, for enums, value names).
// Any other class id is a unit of a class defined earlier: its name and one
// value per attribute of the definition, in the definition's order.
//
// Classes are matched to the loader's unit system by type name and
// attributes by name: an attribute the class does not declare goes to the
// unit's unknown-attribute hook (or fails the load), an attribute the stream
// does not list keeps its default. Values are converted and checked by the
// load's attribute value loaders. Every size and count read from the
// stream is checked against the bytes left before anything is reserved or
// read for it.
//
// All of these run under unit_load_lock on the loader's thread and return
// false after their messages; the caller then discards the load.

#include <cstdint>

namespace zarun {

class unit_load_state_t;

// Reads the binary units of `size` bytes at `buffer` (without the two zero
// bytes that follow them) into the load: wraps them in a sequential memory
// file named `source_name` on `device_type` as the load's binary stream,
// runs read_binary_units in binary mode, then destroys the stream and clears
// the stream's class definitions. True when every unit was read; finishing
// is the caller's. "[unit] Unable to map source file" when the memory file
// cannot be made.
bool load_binary_unit_buffer(unit_load_state_t& state, const char* buffer, uint64_t size, const char* source_name,
                             uint32_t device_type);

// Reads the whole stream from the load's binary stream and creates its
// units. The load's binary version holds the stream's version while it
// runs and is all ones again afterwards.
bool read_binary_units(unit_load_state_t& state);

// Reads one class definition (after class id 0 and the service type) into
// the load's class map; a service type other than 1 is an error.
bool read_binary_class_definition(unit_load_state_t& state, uint32_t service_type);

// Reads the values of the current unit, one per attribute of the load's
// current class definition.
bool read_binary_unit_attributes(unit_load_state_t& state);

// Reads and drops the value of the current binary attribute, which the unit's
// class does not declare, and hands each element's name (and index, for
// arrays) to the unit's handle_unknown_attribute without a value text.
bool read_binary_value(unit_load_state_t& state);

}  // namespace zarun
