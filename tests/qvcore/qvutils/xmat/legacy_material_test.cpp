// Translating the aux[0] to aux[8] parameters of older materials into the
// declared inputs.
#include "qvcore/qvutils/xmat/legacy_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "material_test_support.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "xmat_test_support.h"

namespace zarun::test {
namespace {

// Runs legacy_material_to_xmat on an effect name, an aux index and four floats, then checks the
// returned flag, the records written and the errors reported. The table works against the shipped
// declarations and gives each row its own output array and message capture, so rows cannot affect
// one another. expect_record looks the expected input names up in the declarations, so an
// xmat_declarations_t has to be built and still alive when it runs. The second test leaves one
// input undeclared and shows what its record holds then.
constexpr float nan_value = NAN;
// Compared with EXPECT_EQ in expect_record, so this marker has to be a value that equals itself,
// which a NaN does not.
constexpr float no = legacy_no_value;

// One expected record: the input's name and the components of its kind
// (1 to 4 of them).
struct record_t {
  const char* input;
  // The number of components picks the field to check: {0.5f, 0.25f} has two, so it is looked for
  // in value_f2.
  std::vector<float> value;
};

// The filled field and that every other one stays "not given".
void expect_record(const legacy_input_value_t& got, const record_t& want, const std::string& what) {
  EXPECT_EQ(got.input, xmat_input_by_name(want.input).value) << what << ": " << want.input;
  const size_t kind = want.value.size();
  const float* fields[] = {&got.value_f, got.value_f2, got.value_f3, got.value_f4};
  // k is both the component count and, less one, the index into fields. For a two-component record
  // f2 must match, and the eight floats of f, f3 and f4 must hold the marker.
  for (size_t k = 1; k <= 4; ++k) {
    for (size_t c = 0; c < k; ++c) {
      const float expected = k == kind ? want.value[c] : no;
      EXPECT_EQ(fields[k - 1][c], expected) << what << ": " << want.input << " f" << k << "[" << c << "]";
    }
  }
}

TEST(LegacyMaterial, AuxTranslationsWithTheShippedDeclarations) {
  xmat_declarations_t d(shipped_declarations());
  ASSERT_TRUE(d.built());
  const char* const transition = "zolk.dif.spec.weight.weight.dif.spec.weight";
  const struct {
    const char* effect;
    uint32_t aux;
    float value[4];
    // True does not imply records: the transition effect accepts aux[4] when it is all zeros and
    // yields nothing, while 0.1 in the third component makes the same call fail.
    bool ok;
    std::vector<record_t> records;
    // Compared whole and in order. An empty list also covers failures that report nothing, such as
    // aux[9].
    std::vector<std::string> errors;
  } cases[] = {
      {"zolk.dif.spec", 0, {0.5f, 0.25f, 1.5f, 4.0f}, true,
       {{"texgen_0_gen", {0.5f, 0.25f}}, {"texgen_0_rot", {1.5f}}, {"lod_switch_distance", {100.0f}}}, {}},
      {"zolk.dif.spec.weight", 2, {255, 128, 0, 64}, true,
       {{"far_color", {1.0f, 128 * 0.003921569f, 0.0f}}, {"far_specular_power", {64 * 0.003921569f}}}, {}},
      {transition, 3, {0.5f, 0.5f, 0.5f, 20}, true,
       {{"specular_secondary", {0.5f, 0.5f, 0.5f}}, {"shininess_secondary", {20.0f}}}, {}},
      {transition, 1, {2, 3, 0.5f, 9}, true, {{"texgen_1_gen", {2, 3}}, {"texgen_1_rot", {0.5f}}}, {}},
      {transition, 4, {0, 0, 0, 0}, true, {}, {}},
      {transition, 4, {0, 0, 0.1f, 0}, false, {},
       {"Effect zolk.dif.spec.weight.weight.dif.spec.weight uses XMAT-only input 'diffuse_secondary' as aux[4]."}},
      {"zolk.dif.spec.weight", 7, {0, 0, 1, 0}, false, {},
       {"Effect zolk.dif.spec.weight uses XMAT-only input 'heightmap_height_range' as aux[7]."}},
      {"zolk.dif.spec.weight", 7, {nan_value, 0, 0, 0}, true, {}, {}},
      {"zolk.none", 5, {1, 2, 3, 4}, true, {}, {}},
      {"zolk.dif", 5, {1, 2, 3, 4}, false, {}, {"Effect zolk.dif does not support aux[5] input."}},
      {"zolk.dif.spec.weight.mask.dif.spec.weight", 0, {1, 2, 3, 4}, false, {},
       {"Effect zolk.dif.spec.weight.mask.dif.spec.weight does not support aux[0] input."}},
      {"zolk.dif.anim.tg0", 0, {2, 3, 0.5f, 9}, true, {{"texgen_0_gen", {2, 3}}, {"texgen_0_rot", {0.5f}}}, {}},
      {"zolk.dif.anim.flipsheet", 0, {24, 4, 16, 0}, true,
       {{"animsheet_cfg_fps", {24}}, {"animsheet_cfg_frames_row", {4}}, {"animsheet_cfg_frames_total", {16}}}, {}},
      {"zolk.dif.anim", 0, {1.5f, 0, 0, 0}, true, {{"animation_speed", {1.5f}}}, {}},
      {"zolk.dif.anim.fadesheet.tsnmapcalc", 1, {0.25f, 0.5f, 0, 0}, true,
       {{"animsheet_frame_width", {0.25f}}, {"animsheet_frame_height", {0.5f}}}, {}},
      {"zolk.dif.spec", 9, {0, 0, 0, 0}, false, {}, {}},
      {"zolk.lamp", 0, {0, 0, 0, 0}, false, {},
       {"Unable to decode effect family from effect name zolk.lamp.", "Unable to properly decode effect zolk.lamp.",
        "Unable to decode effect family and flavors from zolk.lamp."}},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.effect) + " aux[" + std::to_string(c.aux) + "]";
    message_capture_t capture;
    array_dyn_t<legacy_input_value_t> out;
    EXPECT_EQ(legacy_material_to_xmat(out, c.effect, c.aux, c.value), c.ok) << what;
    // Stops the test on a mismatch, because the loop below indexes out by the expected count.
    ASSERT_EQ(out.size(), c.records.size()) << what;
    for (size_t i = 0; i < c.records.size(); ++i) expect_record(out[i], c.records[i], what);
    EXPECT_EQ(messages_of(capture, msg_level_error), c.errors) << what;
  }
  // The far colour's records by their handles, as the converter stores them.
  array_dyn_t<legacy_input_value_t> out;
  const float aux[4] = {255, 128, 0, 64};
  ASSERT_TRUE(legacy_material_to_xmat(out, "zolk.dif.spec.weight", 2, aux));
  // Literal handles, unlike the table's lookups by name, so a change in how the shipped inputs are
  // numbered shows here.
  EXPECT_EQ(out[0].input, 9u);
  EXPECT_EQ(out[1].input, 10u);
  // 64 * 0.003921569 is about 0.25098, the scaling that takes 255 to 1.0 in the same aux.
  EXPECT_EQ(out[1].value_f, 0.25098041f);
}

TEST(LegacyMaterial, AnUndeclaredInputGivesARecordWithoutInput) {
  // Declares the first two inputs that aux[0] fills but not lod_switch_distance, the third record
  // in the table's first row.
  xmat_declarations_t d(unit_file("material_input_f2 : .i1 { name : texgen_0_gen }\n"
                                  "material_input_f : .i2 { name : texgen_0_rot }\n" +
                                  family_units({"zolk.dif"})));
  ASSERT_TRUE(d.built()) << ::testing::PrintToString(d.errors());
  array_dyn_t<legacy_input_value_t> out;
  const float aux[4] = {1, 2, 3, 4};
  ASSERT_TRUE(legacy_material_to_xmat(out, "zolk.dif", 0, aux));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].input, 0u);
  // The call still succeeds and the record keeps its value of 100, so code that indexes by this
  // handle has to check for 0xFFFFFFFF first.
  EXPECT_EQ(out[2].input, 0xFFFFFFFFu);
  EXPECT_EQ(out[2].value_f, 100.0f);
}

}  // namespace
}  // namespace zarun::test
