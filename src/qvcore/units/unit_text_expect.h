#pragma once
// What the text unit scanner expects next: its start condition. The loader
// selects one before every call; the scanner changes it on its own only at
// "/*", "*/", an include directive and the end of a directive line.

#include <cstdint>

namespace zarun {

enum unit_text_expect_t : uint32_t {
  expect_initial = 0,    // nothing: the state after a reader is destroyed
  in_block_comment,      // inside "/* ... */"
  expect_file_magic,     // "UkvNunit"
  expect_end_of_file,    // the end of the outermost file
  expect_include_name,   // the quoted name and the end of a directive line
  skip_include_line,     // the rest of a bad directive line
  expect_unit_type,      // a unit type name or "}"
  expect_unit_name,      // a unit name, bare or quoted
  expect_attribute_name, // an attribute name or "}"
  expect_index,          // nothing, "[]" or "[" index "]" before the colon
  expect_colon,
  expect_open_brace,
  expect_string,
  expect_integer,
  expect_unsigned,
  expect_boolean,
  expect_real,
  expect_vector2,
  expect_vector3,
  expect_vector4,
  expect_quaternion,     // ( w ; x , y , z )
  expect_fixed,
  expect_fixed2,
  expect_fixed3,
  expect_fixed4,
  expect_int2,
  expect_uint2,
  expect_enum_value,
  expect_unknown_value,
  unit_text_expect_count
};

// The text that follows "Expecting" in the scanner's error for the
// expectation ("valid input" for values out of range).
const char* unit_text_expect_text(unit_text_expect_t expect);

}  // namespace zarun
