#pragma once
// 4x4 matrices in the stored order of FLOAT4X4 values: element (r, c) at
// position 4r + c.

namespace zarun {

// out = a * b: element (r, c) is the sum over k of a(r, k) * b(k, c), added
// in order of k, each step rounded to single precision. `out` may be `a` or
// `b`.
inline void matrix4_multiply(const float (&a)[16], const float (&b)[16], float (&out)[16]) {
  float product[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = a[4 * r] * b[c];
      for (int k = 1; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
      product[4 * r + c] = sum;
    }
  }
  for (int i = 0; i < 16; ++i) out[i] = product[i];
}

}  // namespace zarun
