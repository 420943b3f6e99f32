#include "qvcore/units/unit_binary_reader.h"

#include "qvcore/messages/messages.h"

namespace zarun {

bool load_binary_unit_buffer(unit_load_t&, const char*, uint64_t, const char*, uint32_t) {
  msg_error("[unit] Unable to map source file");
  return false;
}

}  // namespace zarun
