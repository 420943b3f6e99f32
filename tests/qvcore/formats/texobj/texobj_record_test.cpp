/*
 * Checks the texture-object record on its own: a reset brings a dirtied record back to its
 * defaults, the field table describes separate ranges inside the block, and a step parameter keeps
 * a float's raw bits.
 */
#include "qvcore/formats/texobj/texobj_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zarun {
namespace {

TEST(TexobjRecord, ResetWritesTheDefaultsFieldByField) {
  texobj_record_t record;
  // Filling with 0xEE makes a byte that the reset skips show up, even where the default is zero.
  std::memset(record.block, 0xEE, sizeof record.block);
  record.map_names[0].assign_cstr("a.tga");
  record.map_names[6].assign_cstr("x.tga");
  record.usage = texobj_usage_ui;
  record.mipgen.append(mipgen_command_t{});
  record.quality = 1;
  record.aniso = 4;
  texobj_record_reset(record);
  const uint8_t expected[texobj_block_size] = {0x01, 0x0a, 0xb1, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               1,    0,    0,    0,    0, 0, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x71, 0};
  EXPECT_EQ(std::memcmp(record.block, expected, sizeof expected), 0);
  // The first four block bytes read low byte first: 01 0a b1 70 gives 0x70B10A01.
  EXPECT_EQ(record.version(), 0x70B10A01u);
  for (const string_dyn_t& name : record.map_names) EXPECT_EQ(name.length(), 0u);
  EXPECT_EQ(record.usage, 0u);
  EXPECT_EQ(record.mipgen.size(), 0u);
  EXPECT_EQ(record.quality, 0);
  EXPECT_EQ(record.aniso, 0xFF);
}

TEST(TexobjRecord, FieldTableLiesInsideTheBlockWithoutOverlaps) {
  bool taken[texobj_block_size] = {};
  for (const texobj_field_t& field : texobj_fields) {
    // Fatal on purpose: the loop below would index past the end of `taken`.
    ASSERT_LE(field.at + field.size, texobj_block_size) << field.name;
    for (uint32_t i = 0; i < field.size; ++i) {
      EXPECT_FALSE(taken[field.at + i]) << field.name;
      taken[field.at + i] = true;
    }
  }
}

TEST(TexobjRecord, StepParametersKeepTheBitsOfAFloat) {
  mipgen_command_t step;
  step.set_parameter_float(0.25f);
  // 0.25 is 2^-2, so the biased exponent is 125 and the mantissa is zero, giving 0x3E800000.
  EXPECT_EQ(step.parameter, 0x3E800000u);
  EXPECT_EQ(step.parameter_float(), 0.25f);
}

}  // namespace
}  // namespace zarun
