#pragma once
// Ownership of everything a parse of the intermediate text family builds.
//
// Every parsed object (roots, headers, streams, pieces, skins, ...) is a
// wyn_node_t and joins the caller's owner list the moment it is created, so
// that a parse that fails half-way leaves nothing unowned. Other structures
// point at the nodes but never own them: a converter that drops a piece from
// its geometry leaves it in the list. The caller destroys the whole list
// after use, whatever the parse answered.

#include "qvcore/collections/array.h"

namespace zarun {

class wyn_node_t {
 public:
  wyn_node_t() = default;
  wyn_node_t(const wyn_node_t&) = delete;
  wyn_node_t& operator=(const wyn_node_t&) = delete;
  virtual ~wyn_node_t() = default;
};

class wyn_owner_list_t {
 public:
  wyn_owner_list_t() = default;
  wyn_owner_list_t(const wyn_owner_list_t&) = delete;
  wyn_owner_list_t& operator=(const wyn_owner_list_t&) = delete;
  ~wyn_owner_list_t() { destroy_all(); }

  // Takes ownership of `node` and returns it; when the list cannot grow the
  // node is destroyed and the result is null. A null node gives null.
  template <typename T>
  T* adopt(T* node) {
    if (node == nullptr) return nullptr;
    wyn_node_t* base = node;
    if (nodes_.append(base) == nullptr) {
      delete node;
      return nullptr;
    }
    return node;
  }

  // Destroys every node, in the order they joined, and empties the list.
  void destroy_all() {
    for (wyn_node_t* node : nodes_) delete node;
    nodes_.release();
  }

  uint64_t size() const { return nodes_.size(); }
  wyn_node_t* operator[](uint64_t index) const { return nodes_[index]; }

 private:
  array_dyn_t<wyn_node_t*> nodes_;
};

}  // namespace zarun
