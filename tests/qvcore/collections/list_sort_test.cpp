/*
 * Checks that list_sort orders a linked list by relinking its nodes, and where it gets its scratch
 * memory. Sorted values are compared with std::sort, and the nodes before and after are compared
 * as sets. The scratch tests replace the global hook list_sort_scratch_alloc with functions that
 * count requests or fail, and the fixture puts the old hook back.
 */
#include "qvcore/collections/list_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "qvcore/collections/int_list.h"

namespace zarun {
namespace {

// Counts comparisons; a test sets it to 0 before the sort it wants to measure.
int calls = 0;
int compare_ints(void*, const void* a, const void* b) {
  ++calls;
  const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
constexpr sort_comparator_t ascending = {nullptr, &compare_ints};

// The fixed seed makes each run see the same order. Values repeat from 37 elements up, so equal
// payloads are covered as well.
std::vector<int> shuffled(int n, unsigned seed) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = i % 37;  // with duplicates
  std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

TEST(ListSort, OrdersByTheComparator) {
  const std::vector<std::vector<int>> inputs = {
      {}, {5}, {2, 1}, {1, 2}, {3, 3, 3}, {5, 4, 3, 2, 1, 0}, shuffled(127, 1), shuffled(128, 2), shuffled(1000, 3)};
  for (const std::vector<int>& input : inputs) {
    SCOPED_TRACE(input.size());
    int_list_t list(input);
    const std::vector<const list_node_t<int>*> before = list.nodes();
    calls = 0;
    ASSERT_TRUE(list_sort(list, ascending));
    std::vector<int> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list.values(), expected);
    EXPECT_TRUE(list.consistent());
    // A list of zero or one node is already sorted and must not cost a comparison.
    if (input.size() < 2) {
      EXPECT_EQ(calls, 0);
    }
    // The same nodes, relinked.
    std::vector<const list_node_t<int>*> after = list.nodes();
    // Sorting both pointer lists removes the order, so equality means that no node was lost,
    // repeated or replaced.
    std::sort(after.begin(), after.end());
    std::vector<const list_node_t<int>*> sorted_before = before;
    std::sort(sorted_before.begin(), sorted_before.end());
    EXPECT_EQ(after, sorted_before);
  }
}

int scratch_allocations = 0;
// Size of the latest request only; it is compared just for lists that make exactly one.
size_t scratch_bytes = 0;
void* counting_alloc(size_t bytes) {
  ++scratch_allocations;
  scratch_bytes = bytes;
  return std::malloc(bytes);
}
void* failing_alloc(size_t) {
  ++scratch_allocations;
  return nullptr;
}

class ListSortScratch : public testing::Test {
 protected:
  // The hook is global, so without saving and restoring it a replacement would leak into later
  // tests.
  void SetUp() override { saved_ = list_sort_scratch_alloc; }
  void TearDown() override { list_sort_scratch_alloc = saved_; }

 private:
  void* (*saved_)(size_t);
};

TEST_F(ListSortScratch, UpTo127NodesStayOnTheStack) {
  list_sort_scratch_alloc = &counting_alloc;
  for (int n : {127, 128, 300}) {
    SCOPED_TRACE(n);
    scratch_allocations = 0;
    int_list_t list(shuffled(n, 4));
    ASSERT_TRUE(list_sort(list, ascending));
    const std::vector<int> values = list.values();
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(scratch_allocations, n <= 127 ? 0 : 1);
    if (n > 127) {
      // The scratch holds one pointer per node, so 128 nodes ask for 128 times the pointer size.
      EXPECT_EQ(scratch_bytes, n * sizeof(void*));
    }
  }
}

TEST_F(ListSortScratch, WithoutHeapScratchTheListIsUnchanged) {
  list_sort_scratch_alloc = &failing_alloc;
  // 128 nodes is the smallest size that needs the heap, so the failing allocator is certain to be
  // asked.
  const std::vector<int> input = shuffled(128, 5);
  int_list_t list(input);
  // The failure is reported before any link changes, which the next two checks confirm.
  EXPECT_FALSE(list_sort(list, ascending));
  EXPECT_EQ(list.values(), input);
  EXPECT_TRUE(list.consistent());
}

}  // namespace
}  // namespace zarun
