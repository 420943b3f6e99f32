/*
 * Builds directory listings from nodes placed in the list's own pool. append_move constructs a
 * node there and links it last; the destructor unlinks and destroys the nodes before the pool's
 * blocks are released.
 */
#include "qvcore/ufs/fs_dir_list.h"

#include <new>
#include <utility>

namespace zarun {

// The pool hands out 48-byte objects.
static_assert(sizeof(fs_dir_list_t::node_t) <= 48 && alignof(fs_dir_list_t::node_t) <= 16);

fs_dir_list_t::~fs_dir_list_t() {
  for (node_t* node = first(); node != nullptr;) {
    // Fetched first, because free_node ends the node and its link with it.
    node_t* following = next(node);
    unlink(node);
    free_node(node);
    node = following;
  }
  pool_.release_all();
}

fs_dir_list_t::node_t* fs_dir_list_t::allocate_node() {
  void* storage = node_pool_alloc_48(&pool_);
  if (storage == nullptr) return nullptr;
  return ::new (storage) node_t{};
}

void fs_dir_list_t::free_node(node_t* node) {
  node->~node_t();
  node_pool_free(&pool_, node);
}

fs_dir_list_t::node_t* fs_dir_list_t::append_move(fs_dir_entry_t&& entry) {
  node_t* node = allocate_node();
  if (node == nullptr) return nullptr;
  node->payload.name = std::move(entry.name);
  node->payload.kind = entry.kind;
  link_back(node);
  return node;
}

}  // namespace zarun
