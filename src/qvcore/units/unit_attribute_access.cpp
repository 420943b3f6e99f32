/*
 * Reads, writes, measures and checks attribute values of a unit whose class is known only through
 * its attribute records. The accessors first reject a missing or obsolete attribute, then pick the
 * stored C++ type from the type code and work on the memory at the attribute's offset; resource
 * ties go to their handler instead. The check functions look only at the record and the proposed
 * value, and the setters do not call them, so a caller that wants limits or class rules enforced
 * runs the check before the write. The last functions test and split plain math values and touch
 * no unit.
 */
#include "qvcore/units/unit_attribute_access.h"

#include <cmath>
#include <cstring>

#include "qvcore/math/float_convert.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_resource_tie.h"

namespace zarun {
namespace {

// An obsolete record carries a marker in place of an offset, so this test has to come before any
// address is formed from it.
bool has_value(const unit_attribute_t* attribute) {
  return attribute != nullptr && attribute->offset != unit_attribute_obsolete;
}

// Gives null for an index at or past the end, which the element getters turn into false. T must be
// the element type that the type code stores, as the cast is not checked.
template <typename T>
const T* element(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const array_t<T>& array = *unit_attr_value<array_t<T>>(unit, attribute);
  return index < array.size() ? array.data() + index : nullptr;
}

// The array's append gives null when it fails, and that becomes false here. T must match the
// stored element type; the value is converted to T before the call.
template <typename T>
bool append(unit_t* unit, const unit_attribute_t* attribute, const T& value) {
  return unit_attr_value<array_t<T>>(unit, attribute)->append(value) != nullptr;
}

// Covers the array codes whose storage has a C++ type. The resource tie array, 68, is left out, so
// callers handle it before this test.
bool is_array_code(uint32_t type) { return type >= 2 && type <= 66 && type % 2 == 0; }

// Both bounds are inclusive, and a record without limits accepts every value. The extra data is
// read as limits of type T, so a record's limits must be declared with the attribute's own integer
// type.
template <typename T>
attribute_check_result check_limits(const void* extra, T value) {
  if (extra == nullptr) return attribute_check_ok;
  const attribute_limits_t<T>& limits = *static_cast<const attribute_limits_t<T>*>(extra);
  if (value < limits.minimum) return attribute_check_below_minimum;
  if (value > limits.maximum) return attribute_check_above_maximum;
  return attribute_check_ok;
}

// Unlike the limits, a missing table refuses the value: an enum with no entries has no valid
// values.
attribute_check_result check_enum(const void* extra, int64_t value) {
  // Enums are stored as int32_t, so a wider value is reported as out of range before the table is
  // searched.
  if (value < INT32_MIN || value > INT32_MAX) return attribute_check_out_of_type_range;
  if (extra == nullptr) return attribute_check_not_in_enum;
  const enum_attribute_extra_t& table = *static_cast<const enum_attribute_extra_t*>(extra);
  if (table.entries == nullptr) return attribute_check_not_in_enum;
  // An entry without a name does not count, even when its value matches; the search goes on, and a
  // later named entry with the same value is still accepted.
  for (uint32_t i = 0; i < table.count; ++i)
    if (table.entries[i].value == value && table.entries[i].name != nullptr) return attribute_check_ok;
  return attribute_check_not_in_enum;
}

bool is_finite(float value) { return std::isfinite(value); }

}  // namespace

// Reads only signed types that fit: a 16-bit value is widened, while 64-bit and unsigned
// attributes give false. On false, out keeps its old value.
bool unit_attribute_get_int32(const unit_t* unit, const unit_attribute_t* attribute, int32_t& out) {
  if (!has_value(attribute)) return false;
  switch (attribute->type) {
    case unit_attr_int32:
    case unit_attr_int32_alt:
    case unit_attr_enum:
      out = *unit_attr_value<int32_t>(unit, attribute);
      return true;
    case unit_attr_int16:
      out = *unit_attr_value<int16_t>(unit, attribute);
      return true;
    default:
      return false;
  }
}

// Array form of the getter above, with the same types. An index past the end gives false, just as
// a wrong type does, so the caller cannot tell the two apart.
bool unit_attribute_get_int32_element(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                      int32_t& out) {
  if (!has_value(attribute)) return false;
  switch (attribute->type) {
    case unit_attr_int32_array:
    case unit_attr_int32_alt_array:
    case unit_attr_enum_array:
      if (const int32_t* value = element<int32_t>(unit, attribute, index)) {
        out = *value;
        return true;
      }
      return false;
    case unit_attr_int16_array:
      if (const int16_t* value = element<int16_t>(unit, attribute, index)) {
        out = *value;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Widens the result of the 32-bit getter for the narrower arrays and reads 64-bit arrays itself.
bool unit_attribute_get_int64_element(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                      int64_t& out) {
  if (!has_value(attribute)) return false;
  switch (attribute->type) {
    case unit_attr_int32_array:
    case unit_attr_int32_alt_array:
    case unit_attr_enum_array:
    case unit_attr_int16_array: {
      // A local is needed because the 32-bit getter writes an int32_t; it also leaves out
      // untouched when the index is past the end.
      int32_t value;
      if (!unit_attribute_get_int32_element(unit, attribute, index, value)) return false;
      out = value;
      return true;
    }
    case unit_attr_int64_array:
      if (const int64_t* value = element<int64_t>(unit, attribute, index)) {
        out = *value;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Accepts only targets that hold every int32_t. A 16-bit attribute is therefore refused here
// although the getter reads it, and a 64-bit one is sign-extended.
bool unit_attribute_set_int32(unit_t* unit, const unit_attribute_t* attribute, int32_t value) {
  if (!has_value(attribute)) return false;
  switch (attribute->type) {
    case unit_attr_int32:
    case unit_attr_int32_alt:
    case unit_attr_enum:
      *unit_attr_value<int32_t>(unit, attribute) = value;
      return true;
    case unit_attr_int64:
      *unit_attr_value<int64_t>(unit, attribute) = value;
      return true;
    default:
      return false;
  }
}

// Follows the setter's rule for arrays: 32-bit elements are stored as they are, 64-bit ones
// sign-extended, and 16-bit arrays refused. False can also mean that the array could not grow.
bool unit_attribute_append_int32(unit_t* unit, const unit_attribute_t* attribute, int32_t value) {
  if (!has_value(attribute)) return false;
  switch (attribute->type) {
    case unit_attr_int32_array:
    case unit_attr_int32_alt_array:
    case unit_attr_enum_array:
      return append<int32_t>(unit, attribute, value);
    case unit_attr_int64_array:
      return append<int64_t>(unit, attribute, value);
    default:
      return false;
  }
}

// Each signed array can hold a 16-bit value, so all are accepted; -2 stays -2 in a 64-bit array.
bool unit_attribute_append_int16(unit_t* unit, const unit_attribute_t* attribute, int16_t value) {
  if (!has_value(attribute)) return false;
  switch (attribute->type) {
    case unit_attr_int32_array:
    case unit_attr_int32_alt_array:
    case unit_attr_enum_array:
      return append<int32_t>(unit, attribute, value);
    case unit_attr_int16_array:
      return append<int16_t>(unit, attribute, value);
    case unit_attr_int64_array:
      return append<int64_t>(unit, attribute, value);
    default:
      return false;
  }
}

bool unit_attribute_get_size(unit_t* unit, const unit_attribute_t* attribute, uint64_t& count) {
  // An obsolete tie has no value for the handler to look at either.
  if (!has_value(attribute)) return false;
  // Ties must leave here, since the visitor knows no stored type for codes 67 and 68.
  if (attribute->type == unit_attr_resource_tie_array) return unit_resource_tie()->get_size(unit, attribute, count);
  if (!is_array_code(attribute->type)) return false;
  // The visitor compiles this lambda for every code from 1 to 66, scalars included. The constexpr
  // test drops the size() call for scalar types, which have none; at run time only array codes
  // arrive.
  return unit_attr_visit(attribute->type, false, [&](auto code) {
    constexpr uint32_t c = decltype(code)::value;
    if constexpr (c % 2 == 0) {
      count = unit_attr_value<unit_attr_stored_t<c>>(unit, attribute)->size();
      return true;
    } else {
      return false;
    }
  });
}

// Dispatches as unit_attribute_get_size does, but passes the count to the array's reserve, whose
// failure also comes back as false.
bool unit_attribute_request_capacity(unit_t* unit, const unit_attribute_t* attribute, uint64_t count) {
  if (!has_value(attribute)) return false;
  if (attribute->type == unit_attr_resource_tie_array) {
    return unit_resource_tie()->request_capacity(unit, attribute, count);
  }
  if (!is_array_code(attribute->type)) return false;
  return unit_attr_visit(attribute->type, false, [&](auto code) {
    constexpr uint32_t c = decltype(code)::value;
    if constexpr (c % 2 == 0) {
      return unit_attr_value<unit_attr_stored_t<c>>(unit, attribute)->reserve(count);
    } else {
      return false;
    }
  });
}

bool unit_attribute_append_text(unit_t* unit, const unit_attribute_t* attribute, const char* text) {
  if (!has_value(attribute)) return false;
  if (attribute->type == unit_attr_string_array) {
    return append<string_dyn_t>(unit, attribute, string_dyn_t(text));
  }
  if (attribute->type == unit_attr_token_array) {
    // The token is converted before the array is touched, so text that is no valid token adds no
    // element. A null text is converted as the empty text.
    token_t token;
    if (!text_to_token(token, text != nullptr ? text : "")) return false;
    return append<token_t>(unit, attribute, token);
  }
  return false;
}

// Handles the scalar pointer codes only. The target class and the not-null rule are not looked at
// here; unit_attribute_check_pointer does that.
bool unit_attribute_set_pointer(unit_t* unit, const unit_attribute_t* attribute, unit_t* value) {
  if (!has_value(attribute)) return false;
  if (attribute->type == unit_attr_resource_tie) {
    return unit_resource_tie()->set_value_scalar(unit, attribute, value);
  }
  switch (attribute->type) {
    case unit_attr_owner:
      unit_attr_value<unit_ptr_t>(unit, attribute)->store(value);
      return true;
    case unit_attr_link:
    case unit_attr_link_nullable:
      unit_attr_value<link_ptr_t<unit_t>>(unit, attribute)->store(value);
      return true;
    default:
      return false;
  }
}

// Replaces an existing element and never grows the array: for owners and links an index equal to
// the size already gives false. New elements go through unit_attribute_append_pointer.
bool unit_attribute_set_pointer_element(unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                        unit_t* value) {
  if (!has_value(attribute)) return false;
  if (attribute->type == unit_attr_resource_tie_array) {
    return unit_resource_tie()->set_value_element(unit, attribute, index, value);
  }
  switch (attribute->type) {
    case unit_attr_owner_array: {
      array_t<unit_ptr_t>& owners = *unit_attr_value<array_t<unit_ptr_t>>(unit, attribute);
      if (index >= owners.size()) return false;
      owners[index].store(value);
      return true;
    }
    case unit_attr_link_array:
    case unit_attr_link_nullable_array: {
      array_t<link_ptr_t<unit_t>>& links = *unit_attr_value<array_t<link_ptr_t<unit_t>>>(unit, attribute);
      if (index >= links.size()) return false;
      links[index].store(value);
      return true;
    }
    default:
      return false;
  }
}

bool unit_attribute_append_pointer(unit_t* unit, const unit_attribute_t* attribute, unit_t* value) {
  if (!has_value(attribute)) return false;
  if (attribute->type == unit_attr_resource_tie_array) {
    return unit_resource_tie()->append_value(unit, attribute, ~uint64_t{0}, value);
  }
  switch (attribute->type) {
    case unit_attr_owner_array: {
      array_t<unit_ptr_t>& owners = *unit_attr_value<array_t<unit_ptr_t>>(unit, attribute);
      // A null element is added first and then filled, so when the array cannot grow the value has
      // not been stored anywhere. The new element is the last one, at size() - 1.
      if (!owners.append_null()) return false;
      owners[owners.size() - 1].store(value);
      return true;
    }
    case unit_attr_link_array:
    case unit_attr_link_nullable_array: {
      array_t<link_ptr_t<unit_t>>& links = *unit_attr_value<array_t<link_ptr_t<unit_t>>>(unit, attribute);
      // The reference is taken only once the element exists.
      if (!links.append_null()) return false;
      links[links.size() - 1] = link_ptr_t<unit_t>::with_reference(value);
      return true;
    }
    default:
      return false;
  }
}

// Checks one value, which for an array code is a single element. The obsolete marker is not
// tested, because the unit's memory is never read.
attribute_check_result unit_attribute_check_integer(const unit_t*, const unit_attribute_t* attribute,
                                                    int64_t value) {
  if (attribute == nullptr) return attribute_check_no_attribute;
  const void* extra = attribute->extra;
  switch (attribute->type) {
    case unit_attr_int32:
    case unit_attr_int32_array:
    case unit_attr_int32_alt:
    case unit_attr_int32_alt_array:
      if (value < INT32_MIN || value > INT32_MAX) return attribute_check_out_of_type_range;
      return check_limits<int32_t>(extra, static_cast<int32_t>(value));
    case unit_attr_uint32:
    case unit_attr_uint32_array:
    case unit_attr_uint32_alt:
    case unit_attr_uint32_alt_array: {
      const uint64_t bits = static_cast<uint64_t>(value);
      // All 64 bits set, that is -1, is let through and becomes 0xFFFFFFFF, which must still meet
      // the limits. -2 also has its high bits set but is refused.
      if (bits != ~uint64_t{0} && bits > UINT32_MAX) return attribute_check_out_of_type_range;
      return check_limits<uint32_t>(extra, static_cast<uint32_t>(bits));
    }
    case unit_attr_int16:
    case unit_attr_int16_array:
      if (value < INT16_MIN || value > INT16_MAX) return attribute_check_out_of_type_range;
      return check_limits<int16_t>(extra, static_cast<int16_t>(value));
    case unit_attr_uint16:
    case unit_attr_uint16_array:
      // -1 is accepted as a way to write 65535, as for the 32-bit case; with a maximum of 100 it
      // is then reported as above the maximum.
      if (value < -1 || value > UINT16_MAX) return attribute_check_out_of_type_range;
      return check_limits<uint16_t>(extra, static_cast<uint16_t>(value));
    case unit_attr_int64:
    case unit_attr_int64_array:
      return check_limits<int64_t>(extra, value);
    case unit_attr_uint64:
    case unit_attr_uint64_array:
      // Every 64-bit pattern fits the type, so a negative value is simply read as a large unsigned
      // one and only the limits can refuse it.
      return check_limits<uint64_t>(extra, static_cast<uint64_t>(value));
    case unit_attr_enum:
    case unit_attr_enum_array:
      return check_enum(extra, value);
    default:
      return attribute_check_unhandled_type;
  }
}

// The order of the tests decides which result is given when several rules are broken: first the
// missing target class in strict mode, then a forbidden null, then the wrong class.
attribute_check_result unit_attribute_check_pointer(const unit_t*, const unit_attribute_t* attribute,
                                                    unit_t* value, bool strict) {
  if (attribute == nullptr) return attribute_check_no_attribute;
  const uint32_t type = attribute->type;
  // Relies on the owner, link and resource tie codes, scalar and array, being one unbroken run.
  if (type < unit_attr_owner || type > unit_attr_resource_tie_array) return attribute_check_unhandled_type;
  const bool link_rule = type == unit_attr_link_nullable || type == unit_attr_link_nullable_array;
  const bool tie_rule = type == unit_attr_resource_tie || type == unit_attr_resource_tie_array;

  const pointer_attribute_extra_t* extra = static_cast<const pointer_attribute_extra_t*>(attribute->extra);
  if (strict && (extra == nullptr || extra->target == nullptr)) return attribute_check_no_target_class;
  // Without extra data nothing more can be checked, so in non-strict mode even a tie to a unit
  // that is no resource passes.
  if (extra == nullptr) return attribute_check_ok;
  // The nullable link types accept null even when their record sets not_null.
  if (!link_rule && extra->not_null != 0 && value == nullptr) return attribute_check_null_not_allowed;
  if (tie_rule && value != nullptr && !unit_resource_tie()->is_resource_unit(value)) {
    return attribute_check_wrong_class;
  }
  if (extra->target != nullptr && value != nullptr && !unit_is_kind_of(value, extra->target)) {
    return attribute_check_wrong_class;
  }
  return attribute_check_ok;
}

bool quat_is_normalised(const quat_t& q) {
  if (!is_finite(q.w) || !is_finite(q.x) || !is_finite(q.y) || !is_finite(q.z)) return false;
  // This is the squared length, so no root is needed: 1.00005 passes and 1.0002 does not. Finite
  // components whose squares overflow give infinity, which fails the comparison.
  const float length = (q.w * q.w + q.x * q.x) + (q.z * q.z + q.y * q.y);
  return std::fabs(length - 1.0f) < 0.0001f;
}

// All bounds on the coordinates are exclusive, so x = 512 is refused: that point belongs to the
// next sector at x = 0. Only x and z have sectors; y has a plain range.
bool position_is_valid(const position_t& p) {
  if (!is_finite(p.x) || !is_finite(p.y) || !is_finite(p.z)) return false;
  if (!(p.y > -5000.0f && p.y < 5000.0f)) return false;
  if (!(p.x > -512.0f && p.x < 512.0f) || !(p.z > -512.0f && p.z < 512.0f)) return false;
  // -8190 to 8190, tested as one unsigned comparison after an offset.
  const auto sector_ok = [](int16_t sector) { return static_cast<uint16_t>(sector + 8190) <= 16380; };
  return sector_ok(p.sector_x) && sector_ok(p.sector_z);
}

float position_split_coordinate(int16_t& sector, float v) {
  // The factor is 1/512. Both branches round towards zero, so the remainder keeps the sign of v:
  // 1300 gives sector 2 and 276, -1300 gives sector -2 and -276.
  const float sectors = v >= 0.0f ? std::floor(v * 0.001953125f) : -std::floor(-v * 0.001953125f);
  // Kept to 16 bits as stored; NaN and huge coordinates give the integer
  // indefinite value, whose low 16 bits are 0.
  sector = static_cast<int16_t>(float_to_int32(sectors));
  // Uses the sector as stored, after any wrap. Sector 40000, from 20480000, is kept as -25536 and
  // the result is 33554432, which position_is_valid refuses.
  return v - static_cast<float>(sector) * 512.0f;
}

}  // namespace zarun
