#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace zarun::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool heap_only = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool heap_only = true;
#else
constexpr bool heap_only = false;
#endif
#else
constexpr bool heap_only = false;
#endif

bool from_heap(uint64_t bytes) { return heap_only || bytes < large_page_bytes; }

// The mapping of a block: whole large pages.
uint64_t mapped_bytes(uint64_t bytes) { return (bytes + large_page_bytes - 1) / large_page_bytes * large_page_bytes; }

}  // namespace

void* large_pages_allocate(uint64_t bytes) {
  if (from_heap(bytes)) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (bytes > UINT64_MAX - 2 * large_page_bytes) return nullptr;
  // The system places a mapping on any page; one large page more leaves
  // room to start on a large-page boundary, and the ends are given back.
  const uint64_t length = mapped_bytes(bytes);
  void* raw = mmap(nullptr, length + large_page_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + large_page_bytes - 1) & ~uintptr_t(large_page_bytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + length + large_page_bytes;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  // Only a request: without large pages the block works as well, only slower.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void large_pages_free(void* block, uint64_t bytes) {
  if (block == nullptr) return;
  if (from_heap(bytes)) {
    std::free(block);
    return;
  }
  munmap(block, mapped_bytes(bytes));
}

}  // namespace zarun::platform
