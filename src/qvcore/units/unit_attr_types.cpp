/*
 * Tells how one element of a binary unit stream is laid out, from a table built at compile time
 * out of the attribute type rows.
 */
#include "qvcore/units/unit_attr_types.h"

namespace zarun {
namespace {

constexpr uint32_t binary_code_count = 69;

struct binary_index_t {
  unit_attr_binary_element_t by_code[binary_code_count] = {};
  constexpr binary_index_t() {
// Indexed by the binary column, not the type code: the bool row, code 57, lands at 53. Entries
// without a row keep layout none and size 0.
#define ZARUN_UNIT_ATTR_BINARY_ROW(code, binary, layout, size, ...) \
  by_code[binary] = {binary_layout_##layout, size};
    ZARUN_UNIT_ATTR_TYPE_ROWS(ZARUN_UNIT_ATTR_BINARY_ROW)
#undef ZARUN_UNIT_ATTR_BINARY_ROW
  }
};
constexpr binary_index_t binary_index;

}  // namespace

unit_attr_binary_element_t unit_attr_binary_element(uint32_t binary_element_type, uint32_t version) {
  if (binary_element_type >= binary_code_count) return {binary_layout_none, 0};
  unit_attr_binary_element_t element = binary_index.by_code[binary_element_type];
  // Version 1 positions hold three coordinates without the packed sector word.
  if (element.layout == binary_layout_position && version == 1) element.size -= 4;
  return element;
}

}  // namespace zarun
