#pragma once
// The local bind transform of a skeleton bone: where the bone sits relative
// to its parent in the bind pose. Compiled geometry and animation files both
// store it decomposed, and both must derive it the same way.

#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/math/decompose_affine.h"

namespace zarun {

// The bone's matrix for a root bone (`parent` null), else the parent's
// inverse matrix times the bone's matrix; element (r, c) at 4r + c like the
// skeleton's matrices.
void wsk_local_bind_transform(const wsk_bone_t& bone, const wsk_bone_t* parent, float (&out)[16]);

// The same transform split by decompose_affine.
void wsk_local_bind_parts(const wsk_bone_t& bone, const wsk_bone_t* parent, affine_parts_t& out);

}  // namespace zarun
