// The local bind transform of a skeleton bone: relative to its parent, in
// the parent's frame.

#include "qvcore/formats/wyn/wsk_bind_transform.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

// A bone whose model-space matrix is a rotation about Z by a quarter turn
// (or none) followed by a translation; element (r, c) at 4r + c, the
// translation in column 3.
wsk_bone_t make_bone(bool quarter_turn_z, float tx, float ty, float tz) {
  wsk_bone_t bone;
  const float c = quarter_turn_z ? 0.0f : 1.0f;
  const float s = quarter_turn_z ? 1.0f : 0.0f;
  const float m[16] = {c, -s, 0, tx, s, c, 0, ty, 0, 0, 1, tz, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) bone.matrix[i] = m[i];
  wsk_inverse_matrix(bone.matrix, bone.inverse);
  return bone;
}

TEST(WskBindTransform, LocalTransformIsParentInverseTimesBone) {
  struct case_t {
    const char* name;
    wsk_bone_t parent;
    bool has_parent;
    wsk_bone_t bone;
    float expected[16];
  } cases[] = {
      {"root keeps its matrix", {}, false, make_bone(true, 1, 2, 3), {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
      {"translated parent", make_bone(false, 0, 1, 0), true, make_bone(false, 0, 2, 0),
       {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}},
      // The child sits 2 along the parent's own X axis, which points along
      // model Y: the order of the product decides whether (2, 0, 0) comes back.
      {"rotated parent", make_bone(true, 1, 0, 0), true, make_bone(true, 1, 2, 0),
       {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    float local[16];
    wsk_local_bind_transform(c.bone, c.has_parent ? &c.parent : nullptr, local);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(local[i], c.expected[i], 1e-6f) << i;
  }
}

TEST(WskBindTransform, PartsOfTheLocalTransform) {
  const wsk_bone_t parent = make_bone(true, 1, 0, 0);
  const wsk_bone_t bone = make_bone(true, 1, 2, 0);
  affine_parts_t parts;
  wsk_local_bind_parts(bone, &parent, parts);
  EXPECT_NEAR(parts.t.x, 2.0f, 1e-6f);
  EXPECT_NEAR(parts.t.y, 0.0f, 1e-6f);
  EXPECT_NEAR(parts.t.z, 0.0f, 1e-6f);
  EXPECT_NEAR(parts.q.w, 1.0f, 1e-6f);
  EXPECT_NEAR(parts.k.x, 1.0f, 1e-6f);
  EXPECT_EQ(parts.f, 1.0f);
}

}  // namespace
}  // namespace zarun
