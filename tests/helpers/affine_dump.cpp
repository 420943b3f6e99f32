// Shows the parts of an affine matrix.
//
//   affine_dump m0 ... m15
//
// Sixteen numbers, element (r, c) at position 4r + c (the stored order of a
// FLOAT4X4 value). Prints, with LF line ends and every value as "%.9g":
//   t x y z
//   q w x y z
//   u w x y z
//   k a b c
//   f s
// Exit code 0; 2 when there are not sixteen numbers.

#include <cstdio>
#include <cstdlib>

#include "qvcore/math/decompose_affine.h"

int main(int argc, char** argv) {
  if (argc != 17) {
    std::fprintf(stderr, "usage: affine_dump m0 ... m15\n");
    return 2;
  }
  float m[16];
  for (int i = 0; i < 16; ++i) {
    char* end = nullptr;
    m[i] = std::strtof(argv[i + 1], &end);
    if (end == argv[i + 1] || *end != '\0') {
      std::fprintf(stderr, "affine_dump: not a number: %s\n", argv[i + 1]);
      return 2;
    }
  }
  zarun::affine_parts_t p;
  zarun::decompose_affine(m, p);
  std::printf("t %.9g %.9g %.9g\n", p.t.x, p.t.y, p.t.z);
  std::printf("q %.9g %.9g %.9g %.9g\n", p.q.w, p.q.x, p.q.y, p.q.z);
  std::printf("u %.9g %.9g %.9g %.9g\n", p.u.w, p.u.x, p.u.y, p.u.z);
  std::printf("k %.9g %.9g %.9g\n", p.k.x, p.k.y, p.k.z);
  std::printf("f %.9g\n", p.f);
  return 0;
}
