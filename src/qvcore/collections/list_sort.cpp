#include "qvcore/collections/list_sort.h"

#include <cstdlib>

namespace zarun {

void* (*list_sort_scratch_alloc)(size_t bytes) = [](size_t bytes) { return std::malloc(bytes); };

namespace {

// Scratch arrays below 1024 bytes stay on the stack.
constexpr uint64_t stack_items = 127;

struct adapter_t {
  // sort_pointers hands over the addresses of the scratch entries; each entry
  // holds a payload address, which is what the caller compares.
  static int compare(void* context, const void* a, const void* b) {
    const sort_comparator_t* inner = static_cast<const sort_comparator_t*>(context);
    return inner->function(inner->context, *static_cast<void* const*>(a), *static_cast<void* const*>(b));
  }
};

}  // namespace

bool list_sort_links(list_link_t* sentinel, uint64_t count, uint64_t payload_offset, sort_comparator_t cmp) {
  if (count < 2) return true;

  void* stack_payloads[stack_items];
  void** payloads = stack_payloads;
  if (count > stack_items) {
    // count nodes exist, so count pointers fit in memory.
    payloads = static_cast<void**>(list_sort_scratch_alloc(count * sizeof(void*)));
    if (payloads == nullptr) return false;
  }

  uint64_t n = 0;
  for (list_link_t* link = sentinel->next; link != sentinel && n < count; link = link->next)
    payloads[n++] = reinterpret_cast<unsigned char*>(link) + payload_offset;
  sentinel->next = sentinel;
  sentinel->prev = sentinel;

  sort_pointers(payloads, n, sort_comparator_t{&cmp, &adapter_t::compare});

  for (uint64_t i = 0; i < n; ++i) {
    list_link_t* link = reinterpret_cast<list_link_t*>(static_cast<unsigned char*>(payloads[i]) - payload_offset);
    link->prev = sentinel->prev;
    link->next = sentinel;
    sentinel->prev->next = link;
    sentinel->prev = link;
  }
  if (payloads != stack_payloads) std::free(payloads);
  return true;
}

}  // namespace zarun
