/*
 * Decodes a colour from sRGB to linear light one channel at a time; 0.5 gives about 0.214 and 0.04
 * about 0.0031.
 */
#include "qvcore/qvutils/xmat/srgb.h"

#include <math.h>

namespace zarun {

namespace {

float channel_to_linear(float c) {
  // The negated test also catches not-a-number, which a plain c < 0 would let through.
  if (!(c >= 0.0f)) return 0.0f;  // below 0, or not a number
  if (c > 1.0f) c = 1.0f;
  if (c > 0.04045f) return ::powf(c * 0.94786733f + 0.052132703f, 2.4f);
  return c * 0.07739938f;
}

}  // namespace

vec_t<float, 3> srgb_to_linear(vec_t<float, 3> color) {
  return {channel_to_linear(color.x), channel_to_linear(color.y), channel_to_linear(color.z)};
}

}  // namespace zarun
