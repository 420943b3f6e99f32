#include "platform/large_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zarun::platform {
namespace {

// Heap blocks and mapped ones, with sizes on both sides of a large page and
// one that ends inside the last large page of its mapping; each size twice,
// so that a block taken again after a freed one of its size, filled, is
// still zero-filled.
TEST(LargePages, BlocksAreZeroFilledAndWritableToTheirLastByte) {
  for (uint64_t bytes : {uint64_t(0), uint64_t(1000), large_page_bytes - 1, large_page_bytes,
                         3 * large_page_bytes + 12345}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, round " << round);
      auto* block = static_cast<uint8_t*>(large_pages_allocate(bytes));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
      uint64_t nonzero = 0;
      for (uint64_t i = 0; i < bytes; ++i) nonzero += block[i] != 0;
      EXPECT_EQ(nonzero, 0u);
      std::memset(block, 0xA5, bytes);
      large_pages_free(block, bytes);
    }
  }
  large_pages_free(nullptr, large_page_bytes);
}

}  // namespace
}  // namespace zarun::platform
