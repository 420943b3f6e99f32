/*
 * Supplies the handler used when no resource system is present, and the global pointer through
 * which the active handler is found. Install and set only overwrite that pointer, while the
 * destructor clears it, so removal by delete leaves it null. The operations share one pattern:
 * they stop the program, and the two that accept a null unit return before that.
 */
#include "qvcore/units/unit_resource_tie.h"

#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

constexpr const char* tie_source = "qvcore/units/unit_resource_tie";

// A plain pointer without lock or atomic access, so a change must not overlap with use on another
// thread.
unit_resource_tie_t* g_active = nullptr;

}  // namespace

// For a derived handler this body runs after the derived destructor, so the pointer stays set
// while that one runs.
unit_resource_tie_t::~unit_resource_tie_t() { g_active = nullptr; }

bool unit_resource_tie_t::get_resource_name(mstring_t& out, unit_t*) {
  out.assign_cstr("");
  // No return follows because the fatal assertion does not come back; the other functions with a
  // result rely on the same.
  ZARUN_FATAL(tie_source, "[unit] Can not support querying names of resources.");
}

bool unit_resource_tie_t::is_resource_unit(unit_t* unit) {
  // Null has no type that would need checking, so it passes before the assertion.
  if (unit == nullptr) return true;
  ZARUN_FATAL(tie_source, "[unit] Can not support resource type checking.");
}

void unit_resource_tie_t::destroy_scalar(unit_t*, const unit_attribute_t*) {
  ZARUN_FATAL(tie_source, "[unit] Resource tie is unable to destroy itself.");
}

void unit_resource_tie_t::destroy_array(unit_t*, const unit_attribute_t*) {
  ZARUN_FATAL(tie_source, "[unit] Resource tie is unable to destroy itself.");
}

bool unit_resource_tie_t::clone_scalar(const unit_t*, const unit_attribute_t*, unit_t*) {
  ZARUN_FATAL(tie_source, "[unit] Resource tie is unable to clone itself.");
}

bool unit_resource_tie_t::clone_array(const unit_t*, const unit_attribute_t*, unit_t*) {
  ZARUN_FATAL(tie_source, "[unit] Resource tie is unable to clone itself.");
}

unit_t* unit_resource_tie_t::obtain_resource(string, unit_t*, const unit_attribute_t*) {
  ZARUN_FATAL(tie_source, "[unit] Can not load the resource tie.");
}

void unit_resource_tie_t::reclaim_resource(unit_t* resource, unit_t*, const unit_attribute_t*) {
  // An empty attribute has nothing to give back, so clean-up may pass null even without a resource
  // system.
  if (resource == nullptr) return;
  ZARUN_FATAL(tie_source, "[unit] Can not unload the resource tie.");
}

bool unit_resource_tie_t::remove_value(unit_t*, const unit_attribute_t*, uint64_t) {
  ZARUN_FATAL(tie_source, "[unit] Can not remove element from array of resource ties.");
}

bool unit_resource_tie_t::get_size(unit_t*, const unit_attribute_t*, uint64_t&) {
  ZARUN_FATAL(tie_source, "[unit] Can not query the size of array of resource ties.");
}

bool unit_resource_tie_t::request_capacity(unit_t*, const unit_attribute_t*, uint64_t) {
  ZARUN_FATAL(tie_source, "[unit] Can not change capacity of array of resource ties.");
}

bool unit_resource_tie_t::get_value_scalar(unit_t*, const unit_attribute_t*, unit_t*&) {
  ZARUN_FATAL(tie_source, "[unit] Can not get resource tie attribute value.");
}

bool unit_resource_tie_t::get_value_element(unit_t*, const unit_attribute_t*, uint64_t, unit_t*&) {
  ZARUN_FATAL(tie_source, "[unit] Can not get resource tie attribute value.");
}

bool unit_resource_tie_t::get_value_array(unit_t*, const unit_attribute_t*, array_t<unit_t*>&) {
  ZARUN_FATAL(tie_source, "[unit] Can not get the resource tie array copy.");
}

bool unit_resource_tie_t::set_value_scalar(unit_t*, const unit_attribute_t*, unit_t*) {
  ZARUN_FATAL(tie_source, "[unit] Can not set the resource tie attribute value.");
}

bool unit_resource_tie_t::set_value_element(unit_t*, const unit_attribute_t*, uint64_t, unit_t*) {
  ZARUN_FATAL(tie_source, "[unit] Can not set the resource tie attribute value.");
}

bool unit_resource_tie_t::append_value(unit_t*, const unit_attribute_t*, uint64_t, unit_t*) {
  ZARUN_FATAL(tie_source, "[unit] Can not append the resource tie attribute value.");
}

bool unit_resource_tie_t::prepend_value(unit_t*, const unit_attribute_t*, uint64_t, unit_t*) {
  ZARUN_FATAL(tie_source, "[unit] Can not prepend the resource tie attribute value.");
}

unit_resource_tie_t* unit_resource_tie() { return g_active; }
void unit_resource_tie_set(unit_resource_tie_t* handler) { g_active = handler; }

void unit_resource_tie_install_default() { g_active = new unit_resource_tie_t; }

// Deletes whichever handler is active at this point, so that handler must have come from new. The
// virtual destructor allows a derived class here and sets the pointer to null; if it is null
// already, the delete does nothing.
void unit_resource_tie_remove_default() { delete g_active; }

}  // namespace zarun
