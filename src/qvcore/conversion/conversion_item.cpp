/*
 * Items live in nodes that are constructed by hand in storage from the list's own pool, so each
 * node needs an explicit destructor call before its storage goes back. Sorting by rule lets the
 * batch runner, which starts a new batch at every change of rule, build fewer and larger batches.
 */
#include "qvcore/conversion/conversion_item.h"

#include <new>

#include "qvcore/collections/list_sort.h"

namespace zarun {

// The pool hands out 48-byte objects.
static_assert(sizeof(conversion_item_list_t::node_t) <= 48 && alignof(conversion_item_list_t::node_t) <= 16);

// The nodes must be destroyed before the pool frees the blocks they stand in.
conversion_item_list_t::~conversion_item_list_t() {
  clear();
  pool_.release_all();
}

conversion_item_list_t::node_t* conversion_item_list_t::append(const char* source, rule_u* rule) {
  void* storage = node_pool_alloc_48(&pool_);
  if (storage == nullptr) return nullptr;
  node_t* node = ::new (storage) node_t{};
  if (!node->payload.source.assign_cstr(source)) {
    // The node is not linked yet, so destroying it and returning its storage undoes everything.
    node->~node_t();
    node_pool_free(&pool_, node);
    return nullptr;
  }
  node->payload.rule = rule;
  link_back(node);
  return node;
}

void conversion_item_list_t::clear() {
  for (node_t* node = first(); node != nullptr;) {
    // Read before the node is unlinked and destroyed.
    node_t* following = next(node);
    unlink(node);
    node->~node_t();
    node_pool_free(&pool_, node);
    node = following;
  }
}

namespace {

int compare_rules(void*, const void* a, const void* b) {
  const rule_u* first = static_cast<const conversion_item_t*>(a)->rule;
  const rule_u* second = static_cast<const conversion_item_t*>(b)->rule;
  if (first == second) return 0;
  return reinterpret_cast<uintptr_t>(first) < reinterpret_cast<uintptr_t>(second) ? -1 : 1;
}

}  // namespace

bool conversion_items_sort_by_rule(conversion_item_list_t& items) {
  return list_sort(items, sort_comparator_t{nullptr, &compare_rules});
}

}  // namespace zarun
