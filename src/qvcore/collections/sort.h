#pragma once
// In-place sort of pointer-sized items (an introspective-free quicksort with
// median-of-three pivots, finished by a sentinel insertion sort).
//
// The comparator function receives the context and the ADDRESSES of two items
// and returns a negative number when the first belongs before the second, 0
// when they are equal and a positive number otherwise. It must be a
// consistent ordering. Equal items may change their relative order.
// The sort never allocates.

#include <cstdint>

namespace zarun {

struct sort_comparator_t {
  void* context;
  int (*function)(void* context, const void* a, const void* b);
};

// Sorts items[0 .. count - 1].
void sort_pointers(void** items, uint64_t count, sort_comparator_t cmp);

}  // namespace zarun
