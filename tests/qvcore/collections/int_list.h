#pragma once
// Test support: a list of ints whose nodes live in a vector, for the tests of
// list_t and the list algorithms.

#include <cstdint>
#include <vector>

#include "qvcore/collections/list.h"

namespace zarun {

class int_list_t : public list_t<int> {
 public:
  // Nodes live in `storage`, which never reallocates after construction.
  explicit int_list_t(const std::vector<int>& values) : storage(values.size()) {
    for (size_t i = 0; i < values.size(); ++i) {
      storage[i].payload = values[i];
      link_back(&storage[i]);
    }
  }
  std::vector<int> values() const {
    std::vector<int> v;
    for (const node_t* n = first(); n != nullptr; n = next(n)) v.push_back(n->payload);
    return v;
  }
  std::vector<const node_t*> nodes() const {
    std::vector<const node_t*> v;
    for (const node_t* n = first(); n != nullptr; n = next(n)) v.push_back(n);
    return v;
  }
  // Both directions of the links agree and the count matches.
  bool consistent() {
    uint64_t n = 0;
    for (list_link_t* l = sentinel()->next; l != sentinel(); l = l->next, ++n)
      if (l->next->prev != l) return false;
    return n == size() && sentinel()->prev->next == sentinel();
  }
  std::vector<node_t> storage;
};

}  // namespace zarun
