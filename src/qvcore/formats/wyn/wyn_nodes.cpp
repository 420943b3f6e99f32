/*
 * Widens a parsed attribute value to four floats.
 */
#include "qvcore/formats/wyn/wyn_nodes.h"

#include <cstring>

namespace zarun {

void wyn_attribute_t::value_as_float4(float out[4]) const {
  // Zeroed before the type is examined, so a FLOAT2 of 1 and 2 gives 1, 2, 0, 0.
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  uint32_t count = 0;
  switch (value.type) {
    case wyn_value_float: count = 1; break;
    case wyn_value_float2: count = 2; break;
    case wyn_value_float3: count = 3; break;
    case wyn_value_float4: count = 4; break;
    default: return;
  }
  std::memcpy(out, value.data, count * sizeof(float));
}

}  // namespace zarun
