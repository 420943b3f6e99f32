#pragma once
// Unit systems: registries of unit classes.
//
// A unit system maps unit type names to class descriptors, so that a loader
// can create units of a class named in a file, and owns the handle through
// which its units find it again. At most UF_UNIT_SYSTEM_COUNT systems exist at
// once; each takes the lowest free index (0 to 3), and every unit it creates
// carries that index in bits 25-26 of its flags. Systems are created and
// destroyed on the main thread, before and after the work that uses them;
// the process-wide table, mask and default index below have no lock.
//
// The first system to exist creates the deferred-destroy list and the
// unit-name table; destroying the last one deletes both (queued units are not
// destroyed, and every name is forgotten). Drain the deferred list before
// destroying the system whose units are queued.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/units/string_alias.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

inline constexpr uint32_t UF_UNIT_SYSTEM_COUNT = 4;

class unit_system_t;

class unit_system_handle_t {
 public:
  virtual ~unit_system_handle_t() = default;

  unit_system_t* system = nullptr;
  uint32_t index = 0;
};

// The classes a unit system registers after the root class, in order.
struct unit_bank_t {
  const unit_descriptor_t* const* descriptors = nullptr;
  uint64_t count = 0;
};

class unit_system_t {
 public:
  // Registers "unit" and then the bank's classes (a failing registration is
  // reported and skipped). A fifth simultaneous system is fatal. Does not
  // make the new system the default.
  explicit unit_system_t(const unit_bank_t& bank);
  // Frees the index; when it was the default, there is no default any more.
  ~unit_system_t();
  unit_system_t(const unit_system_t&) = delete;
  unit_system_t& operator=(const unit_system_t&) = delete;

  // The descriptor registered under `type_name`, or null.
  const unit_descriptor_t* find(const char* type_name) const;

  map_hashed_t<string_alias_t, const unit_descriptor_t*, false> type_map;
  array_dyn_t<const unit_descriptor_t*> descriptors;  // registration order
  unit_system_handle_t handle;
};

// Adds one class. Registering the same descriptor again warns and returns
// true; a name taken by another descriptor is an error (false); so is a
// failed insertion (the registry is left as it was).
bool register_unit_type(unit_system_t& system, const unit_descriptor_t* descriptor);

// Removes one class: its name from the type map and its descriptor from the
// descriptor array (the last descriptor takes its place). A name that is not
// registered is reported at debug level ("[unit] Attempt to unregister unit
// type '%s' - but it was not registered at all."), a name registered to
// another descriptor as an error; both return false and change nothing.
bool unregister_unit_type(unit_system_t& system, const unit_descriptor_t* descriptor);

// Makes `system` the default unit system, warning "[unit] Stealing the
// default unit system." when another one was the default.
void unit_system_make_default(unit_system_t& system);

// The default unit system, or null.
unit_system_t* unit_system_default();

// The handle of the live system with this index, or null.
unit_system_handle_t* unit_system_handle(uint32_t index);
// The handle of the system whose index stands in the unit's flags, or null.
unit_system_handle_t* unit_system_handle_of(const unit_t* unit);
// Bit i set while system i exists.
uint32_t unit_system_live_mask();
// The default system's index, 4 when there is none.
uint32_t unit_system_default_index();
void unit_system_set_default_index(uint32_t index);

}  // namespace zarun
