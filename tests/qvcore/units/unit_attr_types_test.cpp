#include "qvcore/units/unit_attr_types.h"

#include <gtest/gtest.h>

#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_binary_format.h"

namespace zarun::test {
namespace {

struct binary_element_case_t {
  uint32_t element_type;
  uint32_t version;
  unit_attr_binary_layout_t layout;
  uint32_t size;
};

TEST(unit_attr_types_test, binary_elements_by_binary_code_and_version) {
  const binary_element_case_t cases[] = {
      // Positions lose the packed sector word in version 1.
      {binary_attr_placement, 1, binary_layout_position, 28},
      {binary_attr_placement, 2, binary_layout_position, 32},
      {binary_attr_placement_scale, 3, binary_layout_position, 36},
      {binary_attr_placement_nonuniform, 1, binary_layout_position, 40},
      // From 53 on the binary codes differ from the in-memory ones.
      {binary_attr_bool, 2, binary_layout_unsigned, 1},
      {binary_attr_enum, 2, binary_layout_signed, 4},
      {binary_attr_owner, 2, binary_layout_name, 1},
      {binary_attr_link, 1, binary_layout_name, 1},
      {binary_attr_resource_tie, 2, binary_layout_string, 4},
      {binary_attr_int2, 2, binary_layout_plain, 8},
      {binary_attr_uint2, 2, binary_layout_plain, 8},
      {binary_attr_int16, 2, binary_layout_signed, 2},
      {binary_attr_uint64, 1, binary_layout_unsigned, 8},
      {binary_attr_string, 1, binary_layout_string, 4},
      {binary_attr_mat44, 1, binary_layout_plain, 64},
      // No element type: the end code, an array code, codes past the last.
      {binary_attr_end, 2, binary_layout_none, 0},
      {binary_attr_float + 1, 2, binary_layout_none, 0},
      {69, 2, binary_layout_none, 0},
      {0xFFFFFFFFu, 2, binary_layout_none, 0},
  };
  for (const binary_element_case_t& c : cases) {
    SCOPED_TRACE(c.element_type);
    const unit_attr_binary_element_t element = unit_attr_binary_element(c.element_type, c.version);
    EXPECT_EQ(element.layout, c.layout);
    EXPECT_EQ(element.size, c.size);
  }
}

// Every value the binary format stores field by field takes, in versions 2
// and 3, as many bytes as the value held in the unit.
TEST(unit_attr_types_test, binary_sizes_of_fixed_layouts_match_the_stored_types) {
#define ZARUN_CHECK_ROW(code, binary, layout, bytes, load, write, ...)                                     \
  if (binary_layout_##layout != binary_layout_string && binary_layout_##layout != binary_layout_name) { \
    EXPECT_EQ(bytes, sizeof(__VA_ARGS__)) << "code " << code;                                           \
    EXPECT_EQ(unit_attr_binary_element(binary, 2).size, sizeof(__VA_ARGS__)) << "code " << code;       \
  }
  ZARUN_UNIT_ATTR_STORAGE_ROWS(ZARUN_CHECK_ROW)
#undef ZARUN_CHECK_ROW
}

TEST(unit_attr_types_test, a_column_answers_for_scalar_and_array_codes) {
  unit_attr_column_t<int> column;
  column.by_code[unit_attr_float3] = 7;
  column.by_code[unit_attr_resource_tie] = 9;
  EXPECT_EQ(column.of(unit_attr_float3), 7);
  EXPECT_EQ(column.of(unit_attr_float3_array), 7);
  EXPECT_EQ(column.of(unit_attr_resource_tie_array), 9);
  EXPECT_EQ(column.of(unit_attr_float4), 0);
  EXPECT_EQ(column.of(unit_attr_end), 0);
  EXPECT_EQ(column.of(unit_attr_type_last + 1), 0);
}

}  // namespace
}  // namespace zarun::test
