#pragma once
// BC1 colour blocks (also BC3's colour half).

#include <cstdint>

#include "texkit/texkit.h"

namespace zarun {

struct texkit_bc1_params_t {
  // BC1 proper: three-colour blocks may be used (never with index 3 unless a
  // texel is transparent). BC3's colour half: false; the block then has
  // c0 > c1, or c0 == c1 with every index 0, so it decodes the same under
  // either colour-block rule.
  bool three_colour_allowed = true;
  // Texels whose alpha is below this become transparent (index 3 of a
  // three-colour block); 0 makes none transparent.
  uint32_t alpha_threshold = 0;
  texkit_effort_t effort = texkit_effort_t::default_effort;
};

// Encodes 16 RGBA texels (rows first) into an 8-byte block.
void texkit_bc1_encode_block(const uint8_t rgba[64], const texkit_bc1_params_t& params, uint8_t out[8]);

}  // namespace zarun
