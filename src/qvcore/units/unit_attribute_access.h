#pragma once
// Typed access to attribute values through attribute records, shared by the
// loader and the saver: integer reads and writes (widening only), array
// sizes and appends, unit pointers with their reference rules, the checks of
// a value against the attribute's domain, and the placement helpers.
//
// Every operation takes the unit and the attribute record; the value lies at
// the record's offset. A null record, a type the operation does not list, an
// obsolete attribute or an element index not below the array's size makes
// the operation fail (false) without a message; the caller reports. A failed
// append or reservation leaves the array as it was. No operation locks.

#include <cstdint>

#include "qvcore/math/quat.h"
#include "qvcore/units/unit_structs.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {

enum attribute_check_result : uint32_t {
  attribute_check_ok = 0,
  attribute_check_no_target_class = 1,  // strict mode, and the attribute names no target class
  attribute_check_no_attribute = 2,
  attribute_check_unhandled_type = 4,
  attribute_check_out_of_type_range = 5,
  attribute_check_below_minimum = 6,
  attribute_check_above_maximum = 7,
  attribute_check_not_in_enum = 10,
  attribute_check_wrong_class = 11,  // or, for resource ties, not a resource
  attribute_check_null_not_allowed = 12,
};

// 37, 45, 59 as stored; 41 sign-extended.
bool unit_attribute_get_int32(const unit_t* unit, const unit_attribute_t* attribute, int32_t& out);
// Elements of 38, 46, 60 as stored; of 42 sign-extended.
bool unit_attribute_get_int32_element(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                      int32_t& out);
// Elements of 38, 46, 60 and 42 sign-extended; of 50 as stored.
bool unit_attribute_get_int64_element(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                      int64_t& out);
// 37, 45, 59 stored; 49 stored sign-extended.
bool unit_attribute_set_int32(unit_t* unit, const unit_attribute_t* attribute, int32_t value);
// Appended to 38, 46, 60; to 50 sign-extended.
bool unit_attribute_append_int32(unit_t* unit, const unit_attribute_t* attribute, int32_t value);
// Appended to 38, 46, 60 and 50 sign-extended; to 42 as is.
bool unit_attribute_append_int16(unit_t* unit, const unit_attribute_t* attribute, int16_t value);

// Element count of the array types 2 to 66; the handler's get_size for 68.
bool unit_attribute_get_size(unit_t* unit, const unit_attribute_t* attribute, uint64_t& count);
// Room for `count` elements in the array types 2 to 66; the handler's
// request_capacity for 68.
bool unit_attribute_request_capacity(unit_t* unit, const unit_attribute_t* attribute, uint64_t count);
// 2 appends a copy of the text; 4 appends the text's token (false for a text
// that is no token; "" is token 0).
bool unit_attribute_append_text(unit_t* unit, const unit_attribute_t* attribute, const char* text);

// 61 stores into the owner pointer, 63 and 65 into the link (a unit that is
// not live becomes null); 67 is the handler's set_value_scalar.
bool unit_attribute_set_pointer(unit_t* unit, const unit_attribute_t* attribute, unit_t* value);
// The same for an existing element of 62, 64, 66; 68 is the handler's
// set_value_element.
bool unit_attribute_set_pointer_element(unit_t* unit, const unit_attribute_t* attribute, uint64_t index,
                                        unit_t* value);
// 62 appends an owner of the unit; 64 and 66 append a link that takes a
// reference whether the unit is live or not; 68 is the handler's
// append_value with the index all ones.
bool unit_attribute_append_pointer(unit_t* unit, const unit_attribute_t* attribute, unit_t* value);

// Checks an integer against the attribute's type range, limits or enum
// table. The value is read as unsigned for the unsigned types, where all ones
// stands for the type's largest value (0xFFFFFFFF, 65535).
attribute_check_result unit_attribute_check_integer(const unit_t* unit, const unit_attribute_t* attribute,
                                                    int64_t value);
// Checks a pointer value against the attribute's target class and not-null
// byte (61 to 64), the same without the null test (65, 66), or additionally
// asks the resource-tie handler whether the unit is a resource (67, 68).
attribute_check_result unit_attribute_check_pointer(const unit_t* unit, const unit_attribute_t* attribute,
                                                    unit_t* value, bool strict);

// Finite, and |w^2 + x^2 + z^2 + y^2 - 1| < 0.0001 in float arithmetic.
bool quat_is_normalised(const quat_t& q);
// Finite x, y, z; -5000 < y < 5000; -512 < x, z < 512; sectors within
// -8190 to 8190.
bool position_is_valid(const position_t& p);
// Splits a world coordinate into a 512-unit sector (rounded toward zero,
// stored in 16 bits) and returns the local coordinate v - sector * 512.
// NaN and coordinates beyond the integer range give sector 0 (the low bits of
// the integer indefinite value).
float position_split_coordinate(int16_t& sector, float v);

}  // namespace zarun
