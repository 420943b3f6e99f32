#pragma once
// sRGB decoding of colour inputs (IEC 61966-2-1).

#include "qvcore/math/vec.h"

namespace zarun {

// Each channel c on its own: below 0 or not a number gives 0; otherwise c is
// limited to 1 and becomes (c * 0.94786733 + 0.052132703) ^ 2.4 above
// 0.04045, else c * 0.07739938, in single precision (the reciprocals of
// 1.055 and 12.92 multiplied, not divided, so that results match bit for
// bit).
vec_t<float, 3> srgb_to_linear(vec_t<float, 3> color);

}  // namespace zarun
