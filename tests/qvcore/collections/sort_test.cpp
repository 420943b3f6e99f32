#include "qvcore/collections/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zarun {
namespace {

struct item_t {
  int key;
  int id;  // tells equal keys apart
};

// Orders items by key and counts the calls.
int compare_items(void* context, const void* a, const void* b) {
  ++*static_cast<uint64_t*>(context);
  const item_t* x = *static_cast<item_t* const*>(a);
  const item_t* y = *static_cast<item_t* const*>(b);
  return x->key < y->key ? -1 : (x->key > y->key ? 1 : 0);
}

std::vector<int> ids(const std::vector<void*>& list) {
  std::vector<int> out;
  for (void* p : list) out.push_back(static_cast<item_t*>(p)->id);
  return out;
}

uint64_t sort_items(std::vector<void*>& list) {
  uint64_t calls = 0;
  sort_pointers(list.data(), list.size(), sort_comparator_t{&calls, compare_items});
  return calls;
}

TEST(SortPointers, OrderOfEqualItems) {
  struct case_t {
    std::vector<int> keys;
    std::vector<int> ids_after;  // ids are the starting positions
  } cases[] = {
      // All equal: the partition exchanges positions 1 and 3, nothing else moves.
      {{7, 7, 7, 7, 7}, {0, 3, 2, 1, 4}},
      // Up to 4 items only the insertion phase runs, which keeps equal items in order ...
      {{7, 7, 7, 7}, {0, 1, 2, 3}},
      // ... except that the sentinel, the earliest minimum of the first four,
      // is swapped to the front.
      {{2, 1, 1, 3}, {1, 2, 0, 3}},
      {{1, 1}, {0, 1}},
      // Several partitions over few distinct keys: where equal items end up
      // depends on the middle pivot, on the pivot position following its item
      // through swaps, and on the strict choice of the sentinel.
      {{1, 1, 0, 0, 0, 0, 1, 1, 2, 2, 0, 0, 2}, {3, 5, 4, 10, 2, 11, 0, 7, 6, 1, 8, 9, 12}},
      {{0, 2, 0, 3, 1, 1, 3, 1, 2, 2, 0, 0, 2, 3, 1, 1, 1, 0, 0, 1, 3, 0, 0, 1},
       {0, 11, 17, 18, 21, 22, 10, 2, 7, 15, 16, 4, 19, 14, 23, 5, 12, 1, 8, 9, 20, 13, 6, 3}},
      {{2, 1, 0, 0, 2, 1, 0, 2, 0, 1, 1, 2, 2, 0, 1, 2, 0, 1, 2, 2,
        2, 0, 0, 2, 1, 1, 2, 0, 1, 0, 0, 0, 1, 2, 0, 2, 1, 1, 0, 1},
       {8, 34, 31, 30, 22, 21, 16, 6, 27, 2, 3, 38, 29, 13, 24, 39, 25, 32, 10, 37,
        5, 1, 9, 28, 36, 17, 14, 35, 33, 26, 11, 7, 4, 12, 15, 18, 23, 20, 0, 19}},
  };
  for (const case_t& c : cases) {
    std::vector<item_t> items;
    for (size_t i = 0; i < c.keys.size(); ++i) items.push_back({c.keys[i], static_cast<int>(i)});
    std::vector<void*> list;
    for (item_t& it : items) list.push_back(&it);
    sort_items(list);
    EXPECT_EQ(ids(list), c.ids_after) << testing::PrintToString(c.keys);
  }
}

TEST(SortPointers, ComparatorCalls) {
  struct case_t {
    std::vector<int> keys;
    uint64_t calls;
  } cases[] = {{{}, 0}, {{1}, 0}, {{2, 1}, 1}, {{1, 2}, 1}};
  for (const case_t& c : cases) {
    std::vector<item_t> items;
    for (int k : c.keys) items.push_back({k, 0});
    std::vector<void*> list;
    for (item_t& it : items) list.push_back(&it);
    EXPECT_EQ(sort_items(list), c.calls) << c.keys.size();
  }
}

// Sorted, reversed, random, few distinct keys, all equal, organ pipe: the
// result must be a sorted permutation of the input for every size, around
// the 4-item insertion threshold and the 128-item scratch limit of arrays.
TEST(SortPointers, SortsEveryShapeAndSize) {
  std::vector<uint64_t> sizes;
  for (uint64_t n = 0; n <= 140; ++n) sizes.push_back(n);
  for (uint64_t n : {255, 256, 257, 1000, 4099, 65536}) sizes.push_back(n);
  std::mt19937 rng(12345);
  const char* shapes[] = {"sorted", "reversed", "random", "few", "equal", "pipe"};
  for (uint64_t n : sizes) {
    for (const char* shape : shapes) {
      const std::string s = shape;
      std::vector<item_t> items(n);
      for (uint64_t i = 0; i < n; ++i) {
        const int k = static_cast<int>(i);
        const int key = s == "sorted" ? k
                        : s == "reversed" ? -k
                        : s == "random"   ? static_cast<int>(rng())
                        : s == "few"      ? static_cast<int>(rng() % 3)
                        : s == "equal"    ? 0
                                          : std::min(k, static_cast<int>(n) - k);
        items[i] = {key, k};
      }
      std::vector<void*> list;
      for (item_t& it : items) list.push_back(&it);
      sort_items(list);
      bool sorted = true;
      for (uint64_t i = 1; i < n; ++i)
        sorted = sorted && static_cast<item_t*>(list[i - 1])->key <= static_cast<item_t*>(list[i])->key;
      std::vector<int> seen = ids(list);
      std::sort(seen.begin(), seen.end());
      bool permutation = true;
      for (uint64_t i = 0; i < n; ++i) permutation = permutation && seen[i] == static_cast<int>(i);
      EXPECT_TRUE(sorted) << shape << " " << n;
      EXPECT_TRUE(permutation) << shape << " " << n;
    }
  }
}

// An inconsistent comparator gives an unspecified order but must stay
// inside the items.
int compare_randomly(void* context, const void*, const void*) {
  return static_cast<int>((*static_cast<std::mt19937*>(context))() % 3) - 1;
}

TEST(SortPointers, InconsistentComparatorStaysInBounds) {
  std::mt19937 rng(7);
  for (uint64_t n : {2, 3, 5, 9, 33, 200, 1000}) {
    std::vector<uintptr_t> values(n);
    for (uint64_t i = 0; i < n; ++i) values[i] = i;
    std::vector<void*> list;
    for (uintptr_t& v : values) list.push_back(&v);
    sort_pointers(list.data(), n, sort_comparator_t{&rng, compare_randomly});
    std::vector<uintptr_t> seen;
    for (void* p : list) seen.push_back(*static_cast<uintptr_t*>(p));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, values) << n;
  }
}

}  // namespace
}  // namespace zarun
