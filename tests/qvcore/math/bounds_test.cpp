// Bounding spheres grown point by point and boxes over strided streams.

#include "qvcore/math/bounds.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

namespace zarun {
namespace {

TEST(Bounds, GrowBoundingSphere) {
  struct case_t {
    const char* name;
    bounding_sphere_t sphere;
    vec_t<float, 3> point;
    bounding_sphere_t expected;
  } cases[] = {
      {"point sphere grows to span both points", {{0, 0, 0}, 0}, {2, 0, 0}, {{1, 0, 0}, 1}},
      {"point on the sphere changes nothing", {{1, 0, 0}, 1}, {1, 0, 1}, {{1, 0, 0}, 1}},
      {"point inside changes nothing", {{1, 2, 3}, 5}, {2, 3, 4}, {{1, 2, 3}, 5}},
      // d = 3: the new sphere runs from z = -1 (far side of the old one) to z = 3.
      {"far side of the old sphere to the point", {{0, 0, 0}, 1}, {0, 0, 3}, {{0, 0, 1}, 2}},
      {"negative axis", {{0, 0, 0}, 1}, {-3, 0, 0}, {{-1, 0, 0}, 2}},
      // d = 5 along (3, 4, 0) / 5 from the centre (1, 1, 1), old radius 5 / 5 = 1.
      {"oblique", {{1, 1, 1}, 1}, {4, 5, 1}, {{2.2f, 2.6f, 1}, 3}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    bounding_sphere_t s = c.sphere;
    grow_bounding_sphere(s, c.point);
    EXPECT_FLOAT_EQ(s.centre.x, c.expected.centre.x);
    EXPECT_FLOAT_EQ(s.centre.y, c.expected.centre.y);
    EXPECT_FLOAT_EQ(s.centre.z, c.expected.centre.z);
    EXPECT_FLOAT_EQ(s.radius, c.expected.radius);
  }
}

// The grown sphere keeps every earlier point: growing by a sequence of
// points and checking each against the final sphere.
TEST(Bounds, GrownSphereHoldsEveryPoint) {
  const vec_t<float, 3> points[] = {{0, 0, 0}, {5, 1, -2}, {-3, 4, 0.5f}, {2, -6, 1}, {0.1f, 0.2f, 9}};
  bounding_sphere_t s{points[0], 0};
  for (const auto& p : points) grow_bounding_sphere(s, p);
  for (const auto& p : points) {
    const float dx = p.x - s.centre.x, dy = p.y - s.centre.y, dz = p.z - s.centre.z;
    EXPECT_LE(dx * dx + dy * dy + dz * dz, s.radius * s.radius * 1.0001f);
  }
}

TEST(Bounds, StreamBoundingBox) {
  // Interleaved records of 20 bytes: a float triple, then 8 bytes that are
  // not positions (large values that must not leak into the box).
  struct record_t {
    float p[3];
    float other[2];
  };
  const std::vector<record_t> records = {
      {{1, -2, 3}, {1e9f, -1e9f}}, {{-4, 5, 0}, {1e9f, -1e9f}}, {{2, 2, -7}, {1e9f, -1e9f}}};
  std::vector<unsigned char> bytes(records.size() * sizeof(record_t) + 1);
  std::memcpy(bytes.data() + 1, records.data(), records.size() * sizeof(record_t));  // unaligned on purpose

  struct case_t {
    const char* name;
    uint64_t count;
    bounding_box_t expected;
  } cases[] = {
      {"empty stream: inverted box", 0, {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}},
      {"one element", 1, {{1, -2, 3}, {1, -2, 3}}},
      {"three elements", 3, {{-4, -2, -7}, {2, 5, 3}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    bounding_box_t box{{9, 9, 9}, {9, 9, 9}};
    stream_bounding_box(box, bytes.data() + 1, sizeof(record_t), c.count);
    EXPECT_EQ(box.min.x, c.expected.min.x);
    EXPECT_EQ(box.min.y, c.expected.min.y);
    EXPECT_EQ(box.min.z, c.expected.min.z);
    EXPECT_EQ(box.max.x, c.expected.max.x);
    EXPECT_EQ(box.max.y, c.expected.max.y);
    EXPECT_EQ(box.max.z, c.expected.max.z);
  }
}

TEST(Bounds, MergeBoundingBox) {
  bounding_box_t box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
  merge_bounding_box(box, {{0, 1, 2}, {3, 4, 5}});
  merge_bounding_box(box, {{-1, 2, 1}, {2, 6, 4}});
  EXPECT_EQ(box.min.x, -1);
  EXPECT_EQ(box.min.y, 1);
  EXPECT_EQ(box.min.z, 1);
  EXPECT_EQ(box.max.x, 3);
  EXPECT_EQ(box.max.y, 6);
  EXPECT_EQ(box.max.z, 5);
}

}  // namespace
}  // namespace zarun
