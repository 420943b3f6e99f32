/*
 * Pins down float and double conversion to 32-bit and 64-bit integers: values in range are cut
 * toward zero, while NaN, infinities and values out of range give the smallest integer of the
 * target type. A plain C++ cast is undefined for that second group.
 */
#include "qvcore/math/float_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarun {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_d = std::numeric_limits<double>::infinity();

TEST(FloatConvert, Int32FromFloat) {
  struct case_t {
    float in;
    int32_t out;
  };
  const case_t cases[] = {
      {0.0f, 0},          {-0.0f, 0},          {1.9f, 1},
      {-1.9f, -1},        {2147483520.0f, 2147483520},  // largest float below 2^31
      {-2147483648.0f, INT32_MIN},                      // exactly representable
      {2147483648.0f, INT32_MIN},                       // 2^31: out of range
      {-2147483904.0f, INT32_MIN},                      // next float below -2^31
      {1e20f, INT32_MIN}, {-1e20f, INT32_MIN},
      {nan_f, INT32_MIN}, {-nan_f, INT32_MIN},  {inf_f, INT32_MIN}, {-inf_f, INT32_MIN},
  };
  for (const case_t& c : cases) EXPECT_EQ(float_to_int32(c.in), c.out) << c.in;
}

TEST(FloatConvert, Int32FromDouble) {
  struct case_t {
    double in;
    int32_t out;
  };
  // The range applies after the cut: 2147483647.9 and -2147483648.9 still fit because their
  // fractions go first, while -2147483649.0 is a whole step too far.
  const case_t cases[] = {
      {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN}, {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN}, {-7.5, -7},                 {nan_d, INT32_MIN},
      {inf_d, INT32_MIN},
  };
  for (const case_t& c : cases) EXPECT_EQ(double_to_int32(c.in), c.out) << c.in;
}

TEST(FloatConvert, Int64) {
  EXPECT_EQ(float_to_int64(-3.5f), -3);
  // A float cannot hold 10^18 exactly, so the expected value is cast from the same float. The
  // double 4e18 below is exact and can be compared with a plain literal.
  EXPECT_EQ(float_to_int64(1e18f), static_cast<int64_t>(1e18f));
  EXPECT_EQ(float_to_int64(9223372036854775808.0f), INT64_MIN);
  // -2^63 is in range and converts exactly; it merely coincides with the out-of-range result.
  EXPECT_EQ(float_to_int64(-9223372036854775808.0f), INT64_MIN);
  EXPECT_EQ(float_to_int64(nan_f), INT64_MIN);
  EXPECT_EQ(double_to_int64(4e18), 4000000000000000000);
  EXPECT_EQ(double_to_int64(1e19), INT64_MIN);
  EXPECT_EQ(double_to_int64(-inf_d), INT64_MIN);
  EXPECT_EQ(double_to_int64(nan_d), INT64_MIN);
}

}  // namespace
}  // namespace zarun
