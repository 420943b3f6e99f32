// Quicksort over pointer-sized items: median-of-three pivots, an explicit
// range stack processed smaller-part-first, ranges of up to 4 items left for
// a final insertion sort that runs behind a minimum sentinel at position 0.
#include "qvcore/collections/sort.h"

#include <utility>

namespace zarun {

namespace {

struct range_t {
  void** lo;
  void** hi;  // inclusive
};

// Processing the smaller part first bounds the depth by log2(count / 5) + 1,
// which 33 entries cover for every array below 2^34 items; 64 cover every
// array an address space can hold.
constexpr int range_stack_entries = 64;

// Parts with fewer items than this are left to the insertion phase.
constexpr long min_partition_items = 5;

inline int compare(const sort_comparator_t& cmp, void** a, void** b) { return cmp.function(cmp.context, a, b); }

inline void swap_items(void** a, void** b) { std::swap(*a, *b); }

}  // namespace

void sort_pointers(void** items, uint64_t count, sort_comparator_t cmp) {
  if (count < 2) return;

  if (count > 4) {
    range_t stack[range_stack_entries];
    int top = 0;
    stack[0] = {items, items + (count - 1)};
    while (top >= 0) {
      void** lo = stack[top].lo;
      void** hi = stack[top].hi;
      void** mid = lo + (hi - lo) / 2;

      // Median of three; the pivot position follows the pivot item.
      if (compare(cmp, mid, lo) < 0) swap_items(mid, lo);
      if (compare(cmp, hi, mid) < 0) {
        swap_items(hi, mid);
        if (compare(cmp, mid, lo) < 0) swap_items(mid, lo);
      }
      void** pivot = mid;

      void** i = lo + 1;
      void** j = hi - 1;
      while (i <= j) {
        // The bounds only matter for an inconsistent comparator: a
        // consistent one stops at the pivot or at the median-of-three ends.
        while (compare(cmp, i, pivot) < 0 && i < hi) ++i;
        while (compare(cmp, pivot, j) < 0 && j > lo) --j;
        if (i < j) {
          swap_items(i, j);
          if (pivot == i) {
            pivot = j;
          } else if (pivot == j) {
            pivot = i;
          }
          ++i;
          --j;
        } else if (i == j) {
          ++i;
          --j;
          break;
        } else {
          break;
        }
      }

      // Left part [lo, j], right part [i, hi].
      const bool push_left = (j - lo) >= min_partition_items - 1;
      const bool push_right = (hi - i) >= min_partition_items - 1;
      const range_t left{lo, j};
      const range_t right{i, hi};
      if (push_left && push_right) {
        const bool left_larger = (j - lo) > (hi - i);
        stack[top] = left_larger ? left : right;
        stack[++top] = left_larger ? right : left;
      } else if (push_left) {
        stack[top] = left;
      } else if (push_right) {
        stack[top] = right;
      } else {
        --top;
      }
    }
  }

  // Sentinel: the earliest minimum of the first items goes to position 0.
  // Every range left unsorted holds at most 4 items, so it is the overall
  // minimum.
  const uint64_t head = count < 4 ? count : 4;
  void** smallest = items;
  for (uint64_t k = 1; k < head; ++k)
    if (compare(cmp, items + k, smallest) < 0) smallest = items + k;
  swap_items(items, smallest);

  // Insertion phase; equal neighbours are never exchanged.
  for (uint64_t k = 2; k < count; ++k) {
    if (compare(cmp, items + (k - 1), items + k) <= 0) continue;
    void* lifted = items[k];
    items[k] = items[k - 1];
    void** gap = items + (k - 1);
    // The sentinel stops the shift; the bound only guards an inconsistent
    // comparator.
    while (compare(cmp, &lifted, gap - 1) < 0) {
      *gap = *(gap - 1);
      if (--gap == items) break;
    }
    *gap = lifted;
  }
}

}  // namespace zarun
