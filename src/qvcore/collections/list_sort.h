#pragma once
// Reordering of an engine list by a comparator on payloads.

#include <cstddef>
#include <cstdint>

#include "qvcore/collections/list.h"
#include "qvcore/collections/sort.h"

namespace zarun {

// Sorts the nodes of `list`; `cmp.function` receives (context, payload a,
// payload b) and returns a negative number when a belongs before b, 0 when
// they are equal, a positive number otherwise. The sort is not stable. The
// nodes themselves are relinked; none is copied, moved or reallocated.
// Lists of up to 127 nodes are sorted without the heap; a longer list needs
// one scratch array of 8 bytes per node, and when that cannot be allocated the
// result is false and the list is unchanged.
template <typename T>
bool list_sort(list_t<T>& list, sort_comparator_t cmp);

// The untyped sort behind list_sort: the payload of a node lies
// `payload_offset` bytes behind its link.
bool list_sort_links(list_link_t* sentinel, uint64_t count, uint64_t payload_offset, sort_comparator_t cmp);

// Allocator of the heap scratch array (std::malloc by default; the array is
// released with std::free). Tests replace it to see when the heap is needed.
extern void* (*list_sort_scratch_alloc)(size_t bytes);

template <typename T>
bool list_sort(list_t<T>& list, sort_comparator_t cmp) {
  if (list.size() < 2) return true;
  list_node_t<T>* first = list.first();
  const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<const unsigned char*>(&first->payload) -
                                                reinterpret_cast<const unsigned char*>(static_cast<list_link_t*>(first)));
  return list_sort_links(list.sentinel(), list.size(), offset, cmp);
}

}  // namespace zarun
