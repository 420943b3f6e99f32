#include "qvcore/collections/node_pool.h"

#include <cstdlib>
#include <cstring>

namespace zarun {
namespace {

// A free object's first 8 bytes hold the next free object. The bytes are raw
// storage, so they are read and written without forming an object there.
void* next_free(void* object) {
  void* next;
  std::memcpy(&next, object, sizeof next);
  return next;
}

void set_next_free(void* object, void* next) { std::memcpy(object, &next, sizeof next); }

}  // namespace

bool node_pool_t::grow(uint64_t object_size) {
  const uint64_t count = block_count;
  // A block count of 0 (a pool made with it, or 2^31 doubled in 32 bits)
  // would add a block without objects and leave the free list empty.
  if (count == 0 || object_size < sizeof(void*) || object_size > UINT64_MAX / count) return false;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(count * object_size));
  if (block == nullptr) return false;
  if (!blocks.append_default(1)) {
    std::free(block);
    return false;
  }
  blocks[blocks.size() - 1] = block;
  for (uint64_t i = 0; i + 1 < count; ++i) set_next_free(block + i * object_size, block + (i + 1) * object_size);
  set_next_free(block + (count - 1) * object_size, free_list);
  free_list = block;

  const uint32_t doubled = block_count * 2u;
  block_count = doubled < max_block_count ? doubled : max_block_count;
  return true;
}

void node_pool_t::release_all() {
  for (uint64_t i = blocks.size(); i > 0; --i) std::free(blocks[i - 1]);
  blocks.release();
  free_list = nullptr;
  in_use = 0;
}

void* node_pool_alloc(node_pool_t* pool, uint64_t object_size) {
  if (pool->free_list == nullptr && !pool->grow(object_size)) return nullptr;
  void* object = pool->free_list;
  pool->free_list = next_free(object);
  ++pool->in_use;
  return object;
}

void node_pool_free(node_pool_t* pool, void* object) {
  set_next_free(object, pool->free_list);
  pool->free_list = object;
  --pool->in_use;
}

}  // namespace zarun
