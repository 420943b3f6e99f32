/*
 * Provides a unit class with attributes of many types, a class derived from it, and one that holds
 * a resource tie. The define macros tie members to attribute names and type codes, gadget_bank
 * hands the descriptors to the fixture, and gadget_attribute finds a record by name for a test to
 * work on. The fixture builds on unit_system_fixture_t and make_unit, so unit_test_support.h has
 * to come first in the including file.
 */
#pragma once
// Unit classes with attributes of many types, shared by the tests of
// cloning, attribute destruction and value access. Include it in ONE test
// file per class set: it defines the classes' tables.

#include <string>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun::test {
namespace {

class gadget_u : public unit_t {
  ZARUN_UNIT_CLASS(gadget_u)
  string_dyn_t label;
  // The attribute is called "tag", not "tags", so a lookup has to use the singular.
  array_dyn_t<string_dyn_t> tags;
  token_t code;
  vec_t<float, 3> position;
  array_dyn_t<float> weights;
  array_dyn_t<aabox_t> boxes;
  mat_t<float, 4, 4> matrix;
  bool flag = false;
  int16_t small = 0;
  int32_t number = 0;
  int64_t wide = 0;
  // Stored as a plain int32_t; the attribute's enum type and mode_enum give its values their
  // names.
  int32_t mode = 0;
  array_dyn_t<int32_t> numbers;
  array_dyn_t<int16_t> shorts;
  array_dyn_t<int64_t> wides;
  array_dyn_t<token_t> codes;
  // part and parts are owner attributes, while target, targets and optional are links: the same
  // kind of pointee, but different rules for cloning and destruction.
  unit_ptr_t part;
  array_dyn_t<unit_ptr_t> parts;
  link_ptr_t<unit_t> target;
  array_dyn_t<link_ptr_t<unit_t>> targets;
  // Has the same member type as target; that it may be null is expressed by the attribute's type
  // code alone.
  link_ptr_t<unit_t> optional;
};

// A derived level.
class fancy_gadget_u : public gadget_u {
  // Its own table holds shine alone; the gadget attributes are reached through the parent
  // descriptor.
  ZARUN_UNIT_CLASS(fancy_gadget_u)
  float shine = 0.0f;
};

// A class whose units hold a resource tie: cloning and disposing them goes
// to the active resource-tie handler.
class tied_u : public unit_t {
  ZARUN_UNIT_CLASS(tied_u)
  void* tie = nullptr;
};

// The entries are in name order, not value order: position 0 holds value 2. Code that took the
// position for the value would read blue as 0.
const enum_entry_t mode_entries[] = {{2, "blue"}, {0, "green"}, {1, "red"}};
// The 3 is the number of entries in mode_entries and has to change with it.
const enum_attribute_extra_t mode_enum{0, 3, mode_entries};
// Used by target and optional. targets passes nullptr instead and so names no target class.
const pointer_attribute_extra_t gadget_target{&gadget_u::descriptor, 1};

// Each type code must fit its member's type, since the record reaches the member by offset. The
// two obsolete records have a name and a type but no member; one sits in the middle of the table
// and one at its end.
ZARUN_UNIT_DEFINE(gadget, unit_t,
                  ZARUN_UNIT_ATTR(label, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR_NAMED(tags, "tag", unit_attr_string_array, nullptr),
                  ZARUN_UNIT_ATTR(code, unit_attr_token, nullptr),
                  ZARUN_UNIT_ATTR_OBSOLETE("old_label", unit_attr_string),
                  ZARUN_UNIT_ATTR(position, unit_attr_float3, nullptr),
                  ZARUN_UNIT_ATTR(weights, unit_attr_float_array, nullptr),
                  ZARUN_UNIT_ATTR(boxes, unit_attr_aabox_array, nullptr),
                  ZARUN_UNIT_ATTR(matrix, unit_attr_mat44, nullptr),
                  ZARUN_UNIT_ATTR(flag, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(small, unit_attr_int16, nullptr),
                  ZARUN_UNIT_ATTR(number, unit_attr_int32, nullptr),
                  ZARUN_UNIT_ATTR(wide, unit_attr_int64, nullptr),
                  ZARUN_UNIT_ATTR(mode, unit_attr_enum, &mode_enum),
                  ZARUN_UNIT_ATTR(numbers, unit_attr_int32_array, nullptr),
                  ZARUN_UNIT_ATTR(shorts, unit_attr_int16_array, nullptr),
                  ZARUN_UNIT_ATTR(wides, unit_attr_int64_array, nullptr),
                  ZARUN_UNIT_ATTR(codes, unit_attr_token_array, nullptr),
                  ZARUN_UNIT_ATTR(part, unit_attr_owner, nullptr),
                  ZARUN_UNIT_ATTR(parts, unit_attr_owner_array, nullptr),
                  ZARUN_UNIT_ATTR(target, unit_attr_link, &gadget_target),
                  ZARUN_UNIT_ATTR(targets, unit_attr_link_array, nullptr),
                  ZARUN_UNIT_ATTR(optional, unit_attr_link_nullable, &gadget_target),
                  ZARUN_UNIT_ATTR_OBSOLETE("old_part", unit_attr_owner))
ZARUN_UNIT_DEFINE(fancy_gadget, gadget_u, ZARUN_UNIT_ATTR(shine, unit_attr_float, nullptr))
ZARUN_UNIT_DEFINE(tied, unit_t, ZARUN_UNIT_ATTR(tie, unit_attr_resource_tie, nullptr),
                  ZARUN_UNIT_ATTR_OBSOLETE("old_ties", unit_attr_resource_tie_array))

const unit_descriptor_t* const gadget_bank[] = {&gadget_u::descriptor, &fancy_gadget_u::descriptor,
                                                &tied_u::descriptor};

// The attribute record of a gadget attribute by name.
inline const unit_attribute_t* gadget_attribute(const char* name) {
  // Starts at the most derived class and climbs the parents: "shine" is found at once, "label" one
  // level up. tied_u is not on this chain, so "tie" gives null. The end record is recognised by
  // its type before its name would be read.
  for (const unit_descriptor_t* d = &fancy_gadget_u::descriptor; d != nullptr; d = d->parent)
    for (const unit_attribute_t* a = d->attributes; a->type != unit_attr_end; ++a)
      if (std::string(a->name) == name) return a;
  return nullptr;
}

class gadget_fixture_t : public unit_system_fixture_t {
 protected:
  gadget_fixture_t() : unit_system_fixture_t({gadget_bank, 3}) {}
  // The fixture keeps no hold on the unit; the test has to destroy or dispose it, as draining
  // covers just the units already queued.
  gadget_u* gadget() { return make_unit<gadget_u>(system); }
};

}  // namespace
}  // namespace zarun::test
