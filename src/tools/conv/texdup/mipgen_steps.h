#pragma once
// The texture object's mipmap generation steps, run over the whole chain in
// their order: the alpha steps, sharpen, normal fade and colour fade.

#include <cstdint>

#include "dds_output.h"

namespace zarun {

// Sharpens one level's colour with strength s: each texel becomes
// (4s + 1) x centre - s x (its four neighbours), a neighbour outside the
// level replaced by the centre; alpha is kept. False when memory runs out.
bool mipgen_sharpen(array_dyn_t<float>& level, uint32_t width, uint32_t height, const mipgen_command_t& command);

// Fades the normals of level i toward (0, 0, 1) by 1 - (1 - w)^i.
void mipgen_normal_fade(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command,
                        uint32_t width, uint32_t height);

// Blends the command's first level halfway toward its colour (decoded from
// sRGB whatever the texture's colour space) and sets every smaller level to
// the colour; alpha is kept. The first level must exist.
void mipgen_color_fade(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command,
                       uint32_t width, uint32_t height);

// Runs the steps of `options` over `image` in their order. A colour fade
// whose first level does not exist and a step of an unknown kind are
// reported as errors naming `image_path` and skipped; neither fails the
// image. False only when memory runs out.
bool mipgen_run_steps(prepared_image_t& image, const texture_convert_options_t& options, const char* image_path);

}  // namespace zarun
