/*
 * Derives a bone's transform relative to its parent from the matrices the skeleton already stores.
 */
#include "qvcore/formats/wyn/wsk_bind_transform.h"

#include "qvcore/math/matrix4.h"

namespace zarun {

void wsk_local_bind_transform(const wsk_bone_t& bone, const wsk_bone_t* parent, float (&out)[16]) {
  if (parent == nullptr) {
    for (int i = 0; i < 16; ++i) out[i] = bone.matrix[i];
    return;
  }
  // The parent's inverse must stay on the left, because a matrix product depends on its order.
  matrix4_multiply(parent->inverse, bone.matrix, out);
}

void wsk_local_bind_parts(const wsk_bone_t& bone, const wsk_bone_t* parent, affine_parts_t& out) {
  float local[16];
  wsk_local_bind_transform(bone, parent, local);
  decompose_affine(local, out);
}

}  // namespace zarun
