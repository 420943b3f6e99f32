#pragma once
// BC7 blocks restricted to a set of modes.

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

struct texkit_bc7_params_t {
  uint32_t mode_mask = 0x3F;  // bit m set: mode m may be written (modes 6 and 7 never are)
  texkit_effort_t effort = texkit_effort_t::default_effort;
};

// Encodes 16 RGBA texels (rows first) into a 16-byte block whose mode lies in
// the mask. A mask without any of modes 0-5 writes mode 5 (the only mode that
// stores both colour and alpha exactly for one colour).
void texkit_bc7_encode_block(const uint8_t rgba[64], const texkit_bc7_params_t& params, uint8_t out[16]);

}  // namespace zarun
