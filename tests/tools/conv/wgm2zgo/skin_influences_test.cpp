// Skin influences: quantising, keeping four, renormalising, sharing sets,
// and the order in which a skinned piece's vertices are written.

#include "skin_influences.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "zgo_fixtures.h"

namespace zarun {
namespace {

using test::bone_names;
using test::build;
using test::built_t;
using test::flat_bones;
using test::geometry_desc_t;
using test::skin_item_desc_t;

const std::string decimation_warning =
    "[wgm2zgo] g.wgm: has too many influential bones per vertex - decimated to 4, skinning may be deformed!";
const std::string no_influence_error = "[wgm2zgo] g.wgm: has at least one vertex with no influential bones";

// One skinned piece of `items.size()` vertices, vertex v covered by item v
// (a whole-model Skin) or by piece-skin item v.
geometry_desc_t skinned_geometry(const std::vector<std::vector<std::pair<uint32_t, float>>>& weights,
                                 uint32_t bone_count, bool as_piece_skin = false) {
  const uint32_t n = static_cast<uint32_t>(weights.size());
  geometry_desc_t g;
  g.pieces.push_back(test::basic_piece(0, n, n >= 3 ? 1 : 0));
  g.parts.push_back({"body", {0}, {}});
  g.bones = bone_names(bone_count);
  std::vector<skin_item_desc_t> items;
  for (uint32_t v = 0; v < n; ++v) items.push_back({weights[v], {{as_piece_skin ? v : 0, v}}});
  if (as_piece_skin) {
    g.piece_skins.push_back(items);
  } else {
    g.skin = items;
  }
  return g;
}

struct skin_bytes_t {
  std::array<uint8_t, 4> bones;
  std::array<uint8_t, 4> weights;
};

// Output vertex i's bone index and weight bytes of the first piece.
skin_bytes_t skin_of(const built_t& r, uint32_t i) {
  const uint32_t piece = r.u32(84);
  const uint32_t stride = r.u32(piece + 60);
  const uint32_t indices = r.u32(piece + 88) + i * stride;
  const uint32_t weights = r.u32(piece + 92) + i * stride;
  skin_bytes_t s{};
  for (int k = 0; k < 4; ++k) {
    s.bones[k] = r.u8(indices + k);
    s.weights[k] = r.u8(weights + k);
  }
  return s;
}

TEST(SkinInfluences, QuantisedKeptRenormalisedAndStoredByBone) {
  const float sixth = 1.0f / 6.0f;
  std::vector<std::pair<uint32_t, float>> seventeen;
  for (uint32_t b = 0; b < 17; ++b) seventeen.push_back({b % 8, 1.0f / 17.0f});
  struct case_t {
    const char* name;
    std::vector<std::pair<uint32_t, float>> weights;
    skin_bytes_t expected;
    std::vector<std::string> messages;
  } cases[] = {
      // 128, 77, 51 add up to 256/255: divisor 1; the first takes 255 - 51 - 77.
      {"0.5 / 0.3 / 0.2", {{0, 0.5f}, {1, 0.3f}, {2, 0.2f}}, {{0, 1, 2, 2}, {127, 77, 51, 0}}, {}},
      {"the same weights in another bone order", {{2, 0.2f}, {0, 0.5f}, {1, 0.3f}}, {{0, 1, 2, 2}, {127, 77, 51, 0}}, {}},
      // 77 and 51 add up to s = 0.50196087 < 0.85: scaled up and reported.
      {"0.3 on bone 0, 0.2 on bone 2", {{0, 0.3f}, {2, 0.2f}}, {{0, 2, 2, 2}, {153, 102, 0, 0}}, {decimation_warning}},
      // Four of six 43s kept (s = 0.6745); the last three become 64, the first the rest.
      {"six weights of 1/6",
       {{0, sixth}, {1, sixth}, {2, sixth}, {3, sixth}, {4, sixth}, {5, sixth}},
       {{0, 1, 2, 3}, {63, 64, 64, 64}},
       {decimation_warning}},
      {"0.001 rounds to 0 and is dropped", {{0, 0.001f}, {1, 1.0f}}, {{1, 1, 1, 1}, {255, 0, 0, 0}}, {}},
      {"-0.1 gives 255", {{0, -0.1f}}, {{0, 0, 0, 0}, {255, 0, 0, 0}}, {}},
      {"1.5 gives 255", {{3, 1.5f}}, {{3, 3, 3, 3}, {255, 0, 0, 0}}, {}},
      // Four pairs of 255: the last three use up 255, the first gets 0.
      {"four negative weights", {{0, -1.0f}, {1, -1.0f}, {2, -1.0f}, {3, -1.0f}}, {{0, 1, 2, 3}, {0, 255, 255, 255}},
       {}},
      {"two pairs on bones 3 and 7", {{3, 0.6f}, {7, 0.4f}}, {{3, 7, 7, 7}, {153, 102, 0, 0}}, {}},
      // 77, 64, 51, 51 kept (s = 0.953): 51 -> 54, 64 -> 67, the first 255 - 175.
      {"the heaviest four of five are kept", {{0, 0.05f}, {1, 0.3f}, {2, 0.2f}, {3, 0.25f}, {4, 0.2f}},
       {{1, 2, 3, 4}, {80, 54, 67, 54}}, {}},
      {"more than 16 source weights are reported with their clones", seventeen, {{0, 1, 2, 3}, {63, 64, 64, 64}},
       {"[wgm2zgo] g.wgm: number of source influences exceeeds a threshold of 16 at skin item #0 - source data "
        "probably incorrect (source has 17)",
        "[wgm2zgo] g.wgm: - affecting piece 0, vertex 0", decimation_warning}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const auto skeleton = flat_bones(8);
    const built_t r = build(skinned_geometry({c.weights}, 8), &skeleton);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.texts(), c.messages);
    const skin_bytes_t s = skin_of(r, 0);
    EXPECT_EQ(s.bones, c.expected.bones);
    EXPECT_EQ(s.weights, c.expected.weights);
  }
}

TEST(SkinInfluences, VerticesWithoutInfluenceFailThePiece) {
  struct case_t {
    const char* name;
    std::vector<std::vector<std::pair<uint32_t, float>>> weights;
    bool cover_all;  // false: the last vertex has no item
  } cases[] = {
      {"every weight rounds to 0", {{{0, 1.0f}}, {{0, 0.001f}, {1, 0.0019f}}}, true},
      {"a vertex no item covers", {{{0, 1.0f}}, {{1, 1.0f}}}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_desc_t g = skinned_geometry(c.weights, 2);
    if (!c.cover_all) g.skin.back().clones.clear();
    const auto skeleton = flat_bones(2);
    const built_t r = build(g, &skeleton);
    EXPECT_TRUE(r.checked);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.texts(), std::vector<std::string>{no_influence_error});
  }
}

// A geometry bone is stored as the skeleton bone of the same name.
TEST(SkinInfluences, BonesAreMappedToTheSkeletonByName) {
  geometry_desc_t g = skinned_geometry({{{0, 0.75f}, {1, 0.25f}}}, 2);
  g.bones = {"b2", "b0"};
  const auto skeleton = flat_bones(3);
  g.bones.push_back("b1");
  const built_t r = build(g, &skeleton);
  ASSERT_TRUE(r.ok);
  const skin_bytes_t s = skin_of(r, 0);
  EXPECT_EQ(s.bones, (std::array<uint8_t, 4>{0, 2, 2, 2}));
  EXPECT_EQ(s.weights, (std::array<uint8_t, 4>{64, 191, 0, 0}));
}

// Vertices 0 and 2 share one set, 1 and 3 another: the vertex block lists
// 0, 2, 1, 3 and the triangles are renumbered to it.
TEST(SkinInfluences, EqualSetsAreSharedAndVerticesGroupedBySet) {
  const std::vector<std::pair<uint32_t, float>> a = {{0, 1.0f}}, b = {{0, 0.5f}, {1, 0.5f}};
  for (bool as_piece_skin : {false, true}) {
    SCOPED_TRACE(as_piece_skin ? "piece skins" : "whole-model skin");
    geometry_desc_t g = skinned_geometry({a, b, a, b}, 2, as_piece_skin);
    g.pieces[0].triangles = {{0, 1, 2}, {1, 2, 3}};
    const auto skeleton = flat_bones(2);
    const built_t r = build(g, &skeleton);
    ASSERT_TRUE(r.ok);
    const uint32_t piece = r.u32(84);
    const uint32_t stride = r.u32(piece + 60);
    EXPECT_EQ(stride, 36u);
    std::vector<float> xs;
    for (uint32_t i = 0; i < 4; ++i) xs.push_back(r.f32(r.u32(piece + 64) + i * stride));
    EXPECT_EQ(xs, (std::vector<float>{0, 2, 1, 3}));
    EXPECT_EQ(skin_of(r, 0).weights, skin_of(r, 1).weights);
    EXPECT_EQ(skin_of(r, 2).weights, skin_of(r, 3).weights);
    EXPECT_NE(skin_of(r, 0).weights, skin_of(r, 2).weights);
    std::vector<uint32_t> corners;
    const uint32_t index_data = r.u32(piece + 96);
    for (uint32_t k = 0; k < 6; ++k) corners.push_back(r.u8(index_data + 2 * k) | r.u8(index_data + 2 * k + 1) << 8);
    EXPECT_EQ(corners, (std::vector<uint32_t>{0, 2, 1, 2, 1, 3}));
  }
}

// The whole-model skin and the piece skins are two spellings of one skin.
TEST(SkinInfluences, PieceSkinsBuildTheSameFileAsTheWholeModelSkin) {
  const std::vector<std::vector<std::pair<uint32_t, float>>> weights = {
      {{0, 1.0f}}, {{1, 0.7f}, {0, 0.3f}}, {{2, 0.2f}, {1, 0.8f}}};
  const auto skeleton = flat_bones(3);
  const built_t whole = build(skinned_geometry(weights, 3, false), &skeleton);
  const built_t pieces = build(skinned_geometry(weights, 3, true), &skeleton);
  ASSERT_TRUE(whole.ok);
  ASSERT_TRUE(pieces.ok);
  EXPECT_EQ(whole.bytes, pieces.bytes);
}

// A later item that lists a vertex again takes it over.
TEST(SkinInfluences, ALaterItemOverwritesAnEarlierOne) {
  geometry_desc_t g = skinned_geometry({{{0, 1.0f}}, {{1, 1.0f}}, {{1, 1.0f}}}, 2);
  g.skin.push_back({{{0, 0.5f}, {1, 0.5f}}, {{0, 0}}});  // item 3 claims vertex 0 again
  const auto skeleton = flat_bones(2);
  const built_t r = build(g, &skeleton);
  ASSERT_TRUE(r.ok);
  // Sets in order of first use: vertex 0's (item 3) is set 0. Of the two
  // 128s the one on bone 1 comes last by weight and keeps 128.
  EXPECT_EQ(skin_of(r, 0).weights, (std::array<uint8_t, 4>{127, 128, 0, 0}));
}

TEST(SkinInfluences, QuantizeSkinWeight) {
  struct case_t {
    float weight;
    uint32_t expected;
  } cases[] = {{0.0f, 0}, {0.00196f, 0}, {0.002f, 1}, {0.5f, 128}, {1.0f, 255}, {1.002f, 255},
               {-0.001f, 0}, {-0.1f, 255}, {3e9f, 255}, {-3e9f, 255}, {std::numeric_limits<float>::infinity(), 255},
               {std::numeric_limits<float>::quiet_NaN(), 255}};
  for (const case_t& c : cases) EXPECT_EQ(quantize_skin_weight(c.weight), c.expected) << c.weight;
}

}  // namespace
}  // namespace zarun
