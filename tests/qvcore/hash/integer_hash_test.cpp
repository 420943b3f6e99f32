#include "qvcore/hash/integer_hash.h"

#include <gtest/gtest.h>

namespace zarun {
namespace {

TEST(IntegerHash32, KnownValues) {
  // Values computed independently with arbitrary-precision arithmetic masked
  // to 32 bits; the high inputs catch a signed or 64-bit intermediate.
  static_assert(integer_hash32(0) == 0x4636b9c9u);
  const struct {
    uint32_t in, out;
  } cases[] = {{1, 0x62baf5a0u}, {2, 0xff4d1170u}, {0x80000000u, 0xa31bdce4u},
               {0xFFFFFFFFu, 0xdc8b039au}, {0xdeadbeefu, 0xcd42a50du}};
  for (const auto& c : cases) EXPECT_EQ(integer_hash32(c.in), c.out) << std::hex << c.in;
}

}  // namespace
}  // namespace zarun
