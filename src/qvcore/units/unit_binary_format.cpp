/*
 * Reduces a stream type code to the code of its elements.
 */
#include "qvcore/units/unit_binary_format.h"

#include "qvcore/messages/messages.h"

namespace zarun {

uint32_t binary_attribute_type_element_type(uint32_t type) {
  if (type > binary_attr_type_last) {
    ZARUN_FATAL("qvcore/units/unit_binary_format", "binary_attribute_type_element_type(): Unknown type.");
  }
  if (type == binary_attr_end) return binary_attr_end;
  // 59 to 62 all give 59; the parity rule below would turn 62 into 61.
  if (type >= binary_attr_link && type <= binary_attr_link_nullable + 1) return binary_attr_link;
  return type % 2 == 0 ? type - 1 : type;
}

}  // namespace zarun
