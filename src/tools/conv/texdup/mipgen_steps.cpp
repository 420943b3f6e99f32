/*
 * Applies a texture's list of mipmap commands to its image in place, so each step works on what
 * the previous one left. mipgen_run_steps finds a command's row in step_table by kind, and for the
 * alpha kinds by method too, then calls that row's adapter. The adapters unpack the shared
 * step_context_t into the arguments the real step takes. Levels are float RGBA, four values per
 * texel, with the largest level first. An adapter returns false only when the step it calls does,
 * and that ends the run.
 */
#include "mipgen_steps.h"

#include "alpha_area.h"
#include "alpha_coverage.h"
#include "mip_chain.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

struct step_context_t {
  prepared_image_t& image;
  const char* image_path;
};

using step_function_t = bool (*)(step_context_t& context, const mipgen_command_t& command);

bool run_distribute(step_context_t& c, const mipgen_command_t& command) {
  return mipgen_alpha_distribute(c.image.levels, command, c.image.width, c.image.height);
}

// The seed is made from the image path, not from the pixels.
bool run_pyramid(step_context_t& c, const mipgen_command_t& command) {
  return mipgen_alpha_pyramid(c.image.levels, command, c.image.width, c.image.height, pyramid_seed(c.image_path));
}

// Any kind other than texobj_mipgen_alpha takes the second call, so the table must route only the
// two alpha kinds here.
bool run_area(step_context_t& c, const mipgen_command_t& command) {
  if (command.kind == texobj_mipgen_alpha) return mipgen_alpha_area(c.image.levels, c.image.width, c.image.height);
  return mipgen_alphaspec_area(c.image.levels, c.image.width, c.image.height);
}

bool run_nothing(step_context_t&, const mipgen_command_t&) { return true; }

bool run_sharpen(step_context_t& c, const mipgen_command_t& command) {
  uint32_t w = c.image.width, h = c.image.height;
  for (uint64_t i = 1; i < c.image.levels.size(); ++i) {
    // The sides shrink before they are used, because the loop starts at level 1; level 0 is never
    // sharpened.
    w = mip_next_side(w), h = mip_next_side(h);
    if (!mipgen_sharpen(c.image.levels[i], w, h, command)) return false;
  }
  return true;
}

bool run_normal_fade(step_context_t& c, const mipgen_command_t& command) {
  mipgen_normal_fade(c.image.levels, command, c.image.width, c.image.height);
  return true;
}

bool run_color_fade(step_context_t& c, const mipgen_command_t& command) {
  const uint64_t count = c.image.levels.size();
  // With 5 levels, 0 to 4 are accepted. A higher index returns true after the message, so the
  // commands that follow still run.
  if (command.parameter >= count) {
    msg_error("%s: Starting mipmap index too high: %d, while the maximum index is %u.", c.image_path,
              int32_t(command.parameter), uint32_t(count - 1));
    return true;
  }
  mipgen_color_fade(c.image.levels, command, c.image.width, c.image.height);
  return true;
}

// What each kind does; the alpha kinds by method. A method without a row
// does nothing; a kind without a row is reported and skipped.
struct step_row_t {
  uint32_t kind;
  uint32_t method;  // any_method for kinds without methods
  step_function_t run;
};

constexpr uint32_t any_method = UINT32_MAX;

// The first matching row wins, so the any_method rows of the alpha kinds must stay below their
// specific ones; placed above, they would turn those methods into no-ops.
constexpr step_row_t step_table[] = {
    {texobj_mipgen_alpha, texobj_alpha_distribute, run_distribute},
    {texobj_mipgen_alphaspec, texobj_alpha_distribute, run_distribute},
    {texobj_mipgen_alpha, texobj_alpha_pyramid, run_pyramid},
    {texobj_mipgen_alphaspec, texobj_alpha_pyramid, run_pyramid},
    {texobj_mipgen_alpha, texobj_alpha_area, run_area},
    {texobj_mipgen_alphaspec, texobj_alpha_area, run_area},
    {texobj_mipgen_alpha, any_method, run_nothing},
    {texobj_mipgen_alphaspec, any_method, run_nothing},
    {texobj_mipgen_sharpen, any_method, run_sharpen},
    {texobj_mipgen_normal_fade, any_method, run_normal_fade},
    {texobj_mipgen_color_fade, any_method, run_color_fade},
};

}  // namespace

bool mipgen_sharpen(array_dyn_t<float>& level, uint32_t width, uint32_t height, const mipgen_command_t& command) {
  const float s = command.parameter_float();
  // The five weights add up to 1, so flat areas keep their colour. With s = 0.5 they are 3 and
  // -0.5: a centre of 0.8 among neighbours of 0.6 becomes 2.4 - 1.2 = 1.2. The result is not
  // clamped.
  const float centre_weight = 4.0f * s + 1.0f;
  const float neighbour_weight = -s;
  // A separate buffer is needed because the left and upper neighbours must be read unsharpened. It
  // also leaves the level untouched when the allocation fails.
  array_dyn_t<float> result;
  if (!result.resize(level.size())) return false;
  const float* in = level.data();
  float* out = result.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t at = (uint64_t(y) * width + x) * 4;
      const float* centre = in + at;
      const float* left = x > 0 ? centre - 4 : centre;
      const float* right = x + 1 < width ? centre + 4 : centre;
      const float* up = y > 0 ? centre - uint64_t(width) * 4 : centre;
      const float* down = y + 1 < height ? centre + uint64_t(width) * 4 : centre;
      for (int c = 0; c < 3; ++c) {
        out[at + c] = ((right[c] + left[c]) + (down[c] + up[c])) * neighbour_weight + centre_weight * centre[c];
      }
      out[at + 3] = centre[3];
    }
  }
  level = std::move(result);
  return true;
}

void mipgen_normal_fade(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command, uint32_t,
                        uint32_t) {
  const float w = command.parameter_float();
  float f = 0.0f;
  for (uint64_t i = 1; i < levels.size(); ++i) {
    // Here f is the level's total fade, not an increment, since each level is faded from its own
    // values: w = 0.5 gives 0.5, 0.75, 0.875.
    f = 1.0f - (1.0f - f) * (1.0f - w);
    float* v = levels[i].data();
    for (uint64_t t = 0; t < levels[i].size(); t += 4) {
      float& x = v[t];
      float& y = v[t + 1];
      float& z = v[t + 2];
      x = x - f * x;
      z = z + (1.0f - z) * f;
      y = y - f * y;
      // Blending two unit vectors shortens the result, so the length is restored.
      normalize_or_up(x, y, z);
    }
  }
}

void mipgen_color_fade(array_dyn_t<array_dyn_t<float>>& levels, const mipgen_command_t& command, uint32_t,
                       uint32_t) {
  float colour[3];
  for (int c = 0; c < 3; ++c) colour[c] = srgb_to_linear(clamp01(float(command.color[c]) * 0.003921569f));
  // The parameter is a plain level index here, whereas sharpen and normal fade read it as a float.
  // Index 0 is valid and changes the base level too.
  const uint64_t first = command.parameter;
  for (uint64_t i = first; i < levels.size(); ++i) {
    float* v = levels[i].data();
    for (uint64_t t = 0; t < levels[i].size(); t += 4) {
      for (int c = 0; c < 3; ++c) v[t + c] = i == first ? (colour[c] + v[t + c]) * 0.5f : colour[c];
    }
  }
}

bool mipgen_run_steps(prepared_image_t& image, const texture_convert_options_t& options, const char* image_path) {
  step_context_t context{image, image_path};
  for (uint64_t i = 0; i < options.mipgen.size(); ++i) {
    const mipgen_command_t& command = options.mipgen[i];
    const step_row_t* row = nullptr;
    for (const step_row_t& r : step_table) {
      // Only the alpha rows compare the parameter, which holds their method; for the other kinds
      // it is a strength or an index and must not affect the match.
      if (r.kind == command.kind && (r.method == any_method || r.method == command.parameter)) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) {
      msg_error("%s: Unrecognized mipmap filtering command: %d.", image_path, int32_t(command.kind));
      continue;
    }
    // A failure leaves the changes of the earlier steps in the image.
    if (!row->run(context, command)) return false;
  }
  return true;
}

}  // namespace zarun
