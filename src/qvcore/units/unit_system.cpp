/*
 * Keeps each unit system's registry of classes and the process-wide table that leads from the
 * index in a unit's flags back to its system. Construction registers the root class, claims an
 * index, sets up the shared list and name table if needed and then registers the bank; destruction
 * gives the index up before deciding whether the shared state can go. A registry holds each class
 * in both a map by name and an array, and registering and unregistering keep the two in step.
 */
#include "qvcore/units/unit_system.h"

#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_name.h"

namespace zarun {
namespace {

// Entry i is non-null exactly while bit i of g_live_mask is set; the constructor and destructor
// change both together.
unit_system_handle_t* g_systems[UF_UNIT_SYSTEM_COUNT] = {};
uint32_t g_live_mask = 0;
// One past the last valid index means no default; unit_system_handle turns it into null.
uint32_t g_default_index = UF_UNIT_SYSTEM_COUNT;

}  // namespace

unit_system_t::unit_system_t(const unit_bank_t& bank) {
  type_map.clear();
  type_map.reserve_more(512);
  descriptors.reserve(descriptors.size() + 512);
  register_unit_type(*this, &unit_t::descriptor);

  // Finds the lowest clear bit: with systems 0 and 2 alive the mask is 0b0101 and index becomes 1;
  // with 0b1111 it ends at 4, which is fatal.
  uint32_t index = 0;
  while (index < UF_UNIT_SYSTEM_COUNT && (g_live_mask & (1u << index)) != 0) ++index;
  if (index >= UF_UNIT_SYSTEM_COUNT) {
    ZARUN_FATAL("qvcore/units/unit_system",
                "[unit] Can not create more unit systems - already UF_UNIT_SYSTEM_COUNT systems exist.");
  }
  handle.system = this;
  handle.index = index;
  g_live_mask |= 1u << index;
  // The table points into this object, so a system must stay at its address while it lives.
  g_systems[index] = &handle;

  if (!unit_deferred_list_exists()) unit_deferred_list_create();
  if (!unit_name_table_exists()) unit_name_table_create();

  for (uint64_t i = 0; i < bank.count; ++i) register_unit_type(*this, bank.descriptors[i]);
}

unit_system_t::~unit_system_t() {
  const uint32_t index = handle.index;
  g_live_mask &= ~(1u << index);
  if (g_default_index == index) g_default_index = UF_UNIT_SYSTEM_COUNT;
  g_systems[index] = nullptr;
  // This system's own bit is already cleared, so zero means no other system still uses the shared
  // list and names.
  if (g_live_mask == 0) {
    unit_deferred_list_delete();
    unit_name_table_free();
  }
  descriptors.release();
  type_map.release();
}

const unit_descriptor_t* unit_system_t::find(const char* type_name) const {
  const unit_descriptor_t* const* found = type_map.find(string_alias_t{type_name});
  return found != nullptr ? *found : nullptr;
}

bool register_unit_type(unit_system_t& system, const unit_descriptor_t* descriptor) {
  const string_alias_t key{descriptor->type_name.c_str()};
  if (const unit_descriptor_t* const* present = system.type_map.find(key)) {
    if (*present == descriptor) {
      msg_warning("[unit] Unit type '%s' registered twice.", key.text);
      return true;
    }
    msg_error("[unit] Attempt to register unit type '%s', but the type name is already taken.", key.text);
    return false;
  }
  if (!system.type_map.insert(key, descriptor)) {
    msg_error("[unit] Failed to register unit type '%s' - hash map insertion failed.", key.text);
    return false;
  }
  if (system.descriptors.append(descriptor) == nullptr) {
    // Undoes the map insertion; otherwise find would return a class that the descriptor array
    // lacks.
    system.type_map.remove(key);
    msg_error("[unit] Failed to register unit type '%s' - descriptor insertion failed.", key.text);
    return false;
  }
  return true;
}

bool unregister_unit_type(unit_system_t& system, const unit_descriptor_t* descriptor) {
  const string_alias_t key{descriptor->type_name.c_str()};
  const unit_descriptor_t* const* present = system.type_map.find(key);
  if (present == nullptr) {
    msg_debug("[unit] Attempt to unregister unit type '%s' - but it was not registered at all.", key.text);
    return false;
  }
  if (*present != descriptor) {
    msg_error("[unit] Unregistering unit type '%s', but there was some other class registered under this name.",
              key.text);
    return false;
  }
  system.type_map.remove(key);
  // Registration lets a descriptor in only once, so the search can stop at the first match.
  for (uint64_t i = 0; i < system.descriptors.size(); ++i) {
    if (system.descriptors[i] == descriptor) {
      (void)system.descriptors.remove_fast(i);
      break;
    }
  }
  return true;
}

void unit_system_make_default(unit_system_t& system) {
  // Making the current default the default again gives no warning.
  if (g_default_index != UF_UNIT_SYSTEM_COUNT && g_default_index != system.handle.index) {
    msg_warning("[unit] Stealing the default unit system.");
  }
  g_default_index = system.handle.index;
}

unit_system_t* unit_system_default() {
  unit_system_handle_t* handle = unit_system_handle(g_default_index);
  return handle != nullptr ? handle->system : nullptr;
}

unit_system_handle_t* unit_system_handle(uint32_t index) {
  return index < UF_UNIT_SYSTEM_COUNT ? g_systems[index] : nullptr;
}

// A unit that outlives its system gets null, or the handle of a later system that took the same
// index.
unit_system_handle_t* unit_system_handle_of(const unit_t* unit) { return unit_system_handle(unit->system_index()); }

uint32_t unit_system_live_mask() { return g_live_mask; }
uint32_t unit_system_default_index() { return g_default_index; }
// The index is stored unchecked; one without a live system makes unit_system_default return null.
void unit_system_set_default_index(uint32_t index) { g_default_index = index; }

}  // namespace zarun
