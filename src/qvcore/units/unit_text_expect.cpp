#include "qvcore/units/unit_text_expect.h"

namespace zarun {
namespace {

constexpr const char* expect_texts[unit_text_expect_count] = {
    "valid input",                         // expect_initial
    "valid input",                         // in_block_comment (has no error of its own)
    "file magic value",                    // expect_file_magic
    "end of file",                         // expect_end_of_file
    "include file name",                   // expect_include_name
    "valid input",                         // skip_include_line (has no error of its own)
    "unit type name or closing bracket",   // expect_unit_type
    "unit name",                           // expect_unit_name
    "attribute name or closing bracket",   // expect_attribute_name
    "index",                               // expect_index
    "':'",                                 // expect_colon
    "'{'",                                 // expect_open_brace
    "string value",                        // expect_string
    "integral value",                      // expect_integer
    "unsigned value",                      // expect_unsigned
    "Boolean value",                       // expect_boolean
    "real number",                         // expect_real
    "2D vector",                           // expect_vector2
    "3D vector",                           // expect_vector3
    "4D vector",                           // expect_vector4
    "quaternion",                          // expect_quaternion
    "fixed number",                        // expect_fixed
    "2D vector",                           // expect_fixed2
    "3D vector",                           // expect_fixed3
    "4D vector",                           // expect_fixed4
    "2D integer vector",                   // expect_int2
    "2D unsigned vector",                  // expect_uint2
    "enum value",                          // expect_enum_value
    "unknown type value",                  // expect_unknown_value
};

}  // namespace

const char* unit_text_expect_text(unit_text_expect_t expect) {
  return expect < unit_text_expect_count ? expect_texts[expect] : "valid input";
}

}  // namespace zarun
