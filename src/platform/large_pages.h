#pragma once
// Zero-filled memory for large working arrays that are read and written all
// over (a quarter-million-element pyramid, a plane of a million texels): the
// system is asked to back such a block with large pages, which turns
// thousands of page faults on first touch into a few and keeps the
// processor's address translations for it from running out. Smaller blocks,
// where large pages would mostly be zero-filled for nothing, come from the C
// heap, and so does every block of a build checked by the address sanitizer,
// which watches heap blocks only.

#include <cstdint>

namespace zarun::platform {

// Below this many bytes a block comes from the C heap.
inline constexpr uint64_t large_page_bytes = uint64_t(2) << 20;

// A zero-filled block of `bytes` (at least one), aligned at least as the C
// heap aligns; null when memory runs out.
void* large_pages_allocate(uint64_t bytes);
// Frees a block of large_pages_allocate; `bytes` is the count it was asked
// for. Null does nothing.
void large_pages_free(void* block, uint64_t bytes);

}  // namespace zarun::platform
