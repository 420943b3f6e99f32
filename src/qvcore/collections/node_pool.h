#pragma once
// A free list of fixed-size objects carved out of blocks that double in size,
// so that n objects cost O(log n) allocations. Objects go back to the free
// list, never to the allocator, until the owner releases the whole pool; their
// memory is not cleared when it is reused (last returned, first reused).
//
// The pool does not know its object size: every take passes it, and one pool
// must always be used with the same size (at least 8 bytes, since a free
// object holds the link to the next one in its first 8 bytes). Not
// synchronised: owners that share a pool between threads guard it.

#include <cstdint>

#include "qvcore/collections/array.h"

namespace zarun {

struct node_pool_t {
  static constexpr uint32_t no_maximum = 0xFFFFFFFFu;

  explicit node_pool_t(uint32_t first_block_count, uint32_t max_block_count = no_maximum)
      : block_count(first_block_count), max_block_count(max_block_count) {}
  node_pool_t(const node_pool_t&) = delete;
  node_pool_t& operator=(const node_pool_t&) = delete;
  ~node_pool_t() { release_all(); }

  // Adds one block of block_count objects, chained into the free list in
  // address order, and doubles block_count (in 32 bits, capped at the
  // maximum). False, with the pool unchanged, when the block or its entry in
  // the block array cannot be allocated.
  bool grow(uint64_t object_size);

  // Frees every block, last first, and the block array; the free list is empty
  // and no object is in use afterwards. Objects handed out become invalid.
  void release_all();

  void* free_list = nullptr;   // first free object; null ends the list
  uint64_t in_use = 0;         // objects handed out and not returned
  uint32_t block_count;        // objects in the next block
  uint32_t max_block_count;
  array_dyn_t<void*> blocks;   // in the order they were made
};

// Takes one object of `object_size` bytes, growing the pool by one block when
// its free list is empty. Null when the pool cannot grow.
void* node_pool_alloc(node_pool_t* pool, uint64_t object_size);
// The two object sizes in use: a directory-list node and a reader record.
inline void* node_pool_alloc_48(node_pool_t* pool) { return node_pool_alloc(pool, 48); }
inline void* node_pool_alloc_40(node_pool_t* pool) { return node_pool_alloc(pool, 40); }

// Returns an object taken from `pool` to its free list.
void node_pool_free(node_pool_t* pool, void* object);

}  // namespace zarun
