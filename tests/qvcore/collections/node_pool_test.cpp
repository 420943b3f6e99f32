#include "qvcore/collections/node_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarun {
namespace {

TEST(NodePool, BlocksDoubleUpToTheMaximum) {
  struct case_t {
    uint32_t first, maximum;
    std::vector<uint32_t> blocks;  // objects per block, in order
  } cases[] = {
      {21, node_pool_t::no_maximum, {21, 42, 84}},
      {8, 20, {8, 16, 20, 20}},
      {1, node_pool_t::no_maximum, {1, 2, 4, 8}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.first);
    node_pool_t pool(c.first, c.maximum);
    uint64_t taken = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      unsigned char* first = static_cast<unsigned char*>(node_pool_alloc_48(&pool));
      ASSERT_NE(first, nullptr);
      ASSERT_EQ(pool.blocks.size(), b + 1);
      EXPECT_EQ(pool.blocks[b], first);
      // The block's objects come out in address order, and only the last
      // take of a block leaves the free list empty.
      for (uint32_t i = 1; i < c.blocks[b]; ++i) {
        EXPECT_NE(pool.free_list, nullptr);
        EXPECT_EQ(node_pool_alloc_48(&pool), first + 48 * i);
      }
      EXPECT_EQ(pool.free_list, nullptr);
      EXPECT_EQ(pool.blocks.size(), b + 1);
      taken += c.blocks[b];
      EXPECT_EQ(pool.in_use, taken);
    }
  }
}

TEST(NodePool, ReturnedObjectsAreReusedLastFirst) {
  node_pool_t pool(4);
  void* a = node_pool_alloc_40(&pool);
  void* b = node_pool_alloc_40(&pool);
  EXPECT_EQ(static_cast<unsigned char*>(b) - static_cast<unsigned char*>(a), 40);
  node_pool_free(&pool, a);
  node_pool_free(&pool, b);
  EXPECT_EQ(pool.in_use, 0u);
  EXPECT_EQ(node_pool_alloc_40(&pool), b);
  EXPECT_EQ(node_pool_alloc_40(&pool), a);
  EXPECT_EQ(pool.blocks.size(), 1u);
}

TEST(NodePool, ReleaseAllEmptiesThePool) {
  node_pool_t pool(2);
  for (int i = 0; i < 7; ++i) ASSERT_NE(node_pool_alloc_48(&pool), nullptr);
  EXPECT_EQ(pool.blocks.size(), 3u);
  pool.release_all();
  EXPECT_EQ(pool.blocks.size(), 0u);
  EXPECT_EQ(pool.blocks.capacity(), 0u);
  EXPECT_EQ(pool.free_list, nullptr);
  EXPECT_EQ(pool.in_use, 0u);
  // The pool can be used again; the sanitizer build checks that nothing leaks.
  EXPECT_NE(node_pool_alloc_48(&pool), nullptr);
}

TEST(NodePool, ABlockCountOfZeroCannotGrow) {
  node_pool_t pool(0);
  EXPECT_EQ(node_pool_alloc_48(&pool), nullptr);
  EXPECT_EQ(pool.blocks.size(), 0u);
  EXPECT_EQ(pool.in_use, 0u);
}

TEST(NodePool, AFailedAllocationChangesNothing) {
  // 2^32 - 1 objects of 2^40 bytes: the byte count overflows.
  node_pool_t pool(node_pool_t::no_maximum);
  EXPECT_FALSE(pool.grow(uint64_t(1) << 40));
  EXPECT_EQ(pool.blocks.size(), 0u);
  EXPECT_EQ(pool.block_count, node_pool_t::no_maximum);
}

}  // namespace
}  // namespace zarun
