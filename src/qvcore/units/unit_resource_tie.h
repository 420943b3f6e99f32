#pragma once
// Resource ties: attributes (types 67 and 68) that refer to a resource unit by
// the resource's name. The unit system does not know how resources are
// stored, named or loaded; every operation on a tie attribute goes to the one
// active handler, an instance of unit_resource_tie_t or of a class derived
// from it, found through the active-handler pointer at the moment of the call
// (the unit system does not check it for null).
//
// The base class is the handler of a system without resources: every
// operation ends the program with a fatal assertion naming what it cannot do,
// except is_resource_unit(null) (true) and reclaim_resource(null) (nothing).
// Core start-up installs a base handler and core shut-down deletes it.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/string.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

class unit_resource_tie_t {
 public:
  unit_resource_tie_t() = default;
  unit_resource_tie_t(const unit_resource_tie_t&) = delete;
  unit_resource_tie_t& operator=(const unit_resource_tie_t&) = delete;
  // Clears the active-handler pointer, whatever handler it names.
  virtual ~unit_resource_tie_t();

  virtual bool get_resource_name(mstring_t& out, unit_t* resource);
  virtual bool is_resource_unit(unit_t* unit);
  virtual void destroy_scalar(unit_t* unit, const unit_attribute_t* attribute);
  virtual void destroy_array(unit_t* unit, const unit_attribute_t* attribute);
  virtual bool clone_scalar(const unit_t* source, const unit_attribute_t* attribute, unit_t* destination);
  virtual bool clone_array(const unit_t* source, const unit_attribute_t* attribute, unit_t* destination);
  virtual unit_t* obtain_resource(string name, unit_t* owner, const unit_attribute_t* attribute);
  virtual void reclaim_resource(unit_t* resource, unit_t* owner, const unit_attribute_t* attribute);
  virtual bool remove_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index);
  virtual bool get_size(unit_t* unit, const unit_attribute_t* attribute, uint64_t& count);
  virtual bool request_capacity(unit_t* unit, const unit_attribute_t* attribute, uint64_t count);
  virtual bool get_value_scalar(unit_t* unit, const unit_attribute_t* attribute, unit_t*& resource);
  virtual bool get_value_element(unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                 unit_t*& resource);
  virtual bool get_value_array(unit_t* unit, const unit_attribute_t* attribute, array_t<unit_t*>& resources);
  virtual bool set_value_scalar(unit_t* unit, const unit_attribute_t* attribute, unit_t* resource);
  virtual bool set_value_element(unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                 unit_t* resource);
  virtual bool append_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index, unit_t* resource);
  virtual bool prepend_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index, unit_t* resource);
};

// The active handler, or null.
unit_resource_tie_t* unit_resource_tie();
// Makes `handler` the active one (the caller keeps ownership).
void unit_resource_tie_set(unit_resource_tie_t* handler);

// Core start-up: allocates a base handler and makes it the active one.
void unit_resource_tie_install_default();
// Core shut-down: deletes the active handler, if any; the pointer is null
// afterwards.
void unit_resource_tie_remove_default();

}  // namespace zarun
