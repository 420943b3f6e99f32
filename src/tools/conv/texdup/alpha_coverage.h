#pragma once
// Alpha steps that keep the alpha-tested coverage of cut-out textures
// (foliage, fences) from thinning out in the small levels: each new level is
// made from the previous one as it is after the step, alpha only.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "cache_keys.h"
#include "qvcore/formats/texobj/texobj_record.h"

namespace zarun {

// The alpha at or above which a texel counts as opaque, by step kind
// (alpha: 1.0, alphaspec: 32/255), as f32 products of 1/255.
float alpha_coverage_threshold(uint32_t kind);

// The generator that breaks ties in quantize_coverage: a xorshift over four
// u32 words started from one seed (0 starts from 0x2E35D5FF).
struct coverage_generator_t {
  uint32_t x, y, z, w;
  explicit coverage_generator_t(uint32_t seed);
  uint32_t draw();
};

// Error diffusion: a new texel is opaque (the mean of its counted source
// alphas, at least the threshold) when its share of opaque sources plus the
// error carried to it reaches one half, else transparent. False when memory
// runs out, the alphas of the levels then partly changed.
bool mipgen_alpha_distribute(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command,
                             uint32_t width, uint32_t height);

// Every new texel's coverage (a quarter per opaque source) is rounded to 0
// or 1 by quantize_coverage; texels rounded to 0 become transparent. False
// when memory runs out, the alphas of the levels then partly changed.
bool mipgen_alpha_pyramid(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command,
                          uint32_t width, uint32_t height, uint32_t seed);

// Rounds every value of `coverage` (width x height) to 0 or 1 so that the
// sums over aligned power-of-two blocks keep their rounded totals; ties go
// by the generator started from `seed`. False when memory runs out.
bool quantize_coverage(float* coverage, uint32_t width, uint32_t height, uint32_t seed);

}  // namespace zarun
