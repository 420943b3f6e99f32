// libFuzzer target for the affine matrix decomposition.
//
// Input: 64 bytes read as sixteen floats (any bit pattern; shorter inputs
// are padded with zero bytes, longer ones cut). The routine has no error
// path; what is checked is that it ends, without undefined behaviour, and
// that f is +1 or -1 and t is column 3 of the matrix.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvcore/math/decompose_affine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  float m[16] = {};
  std::memcpy(m, data, size < sizeof m ? size : sizeof m);
  zarun::affine_parts_t p;
  zarun::decompose_affine(m, p);
  if (p.f != 1.0f && p.f != -1.0f) std::abort();
  if (std::memcmp(&p.t.x, &m[3], 4) != 0 || std::memcmp(&p.t.y, &m[7], 4) != 0 || std::memcmp(&p.t.z, &m[11], 4) != 0)
    std::abort();
  return 0;
}
