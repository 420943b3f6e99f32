#pragma once
// Quaternion stored as four floats in the order w, x, y, z; the identity is
// (1, 0, 0, 0).

namespace zarun {

struct quat_t {
  float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

}  // namespace zarun
