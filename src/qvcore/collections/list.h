#pragma once
// The engine's intrusive doubly linked lists. A node is a link pair followed by
// its payload; a list keeps its node count and a sentinel link whose next is
// the first node and whose prev the last (an empty list's sentinel links to
// itself). Where the nodes come from is the concrete list's business (usually
// a node_pool_t); list_t only links and unlinks them. Not synchronised.

#include <cstdint>

namespace zarun {

struct list_link_t {
  list_link_t* next;
  list_link_t* prev;
};

template <typename T>
struct list_node_t : list_link_t {
  T payload;
};

// Abstract base of every engine list; destroyed through its virtual destructor.
class list_base_t {
 public:
  virtual ~list_base_t() = 0;

 protected:
  list_base_t() = default;
  list_base_t(const list_base_t&) = default;
  list_base_t& operator=(const list_base_t&) = default;
};

inline list_base_t::~list_base_t() = default;

// Walks the payloads of a list front to back; `N` is the node type, `V` the
// payload type as seen (const or not). The list must not change during the
// walk, except for the payloads themselves.
template <typename N, typename V>
class list_iterator_t {
 public:
  explicit list_iterator_t(const list_link_t* link) : link_(link) {}
  V& operator*() const { return static_cast<N*>(const_cast<list_link_t*>(link_))->payload; }
  V* operator->() const { return &**this; }
  list_iterator_t& operator++() {
    link_ = link_->next;
    return *this;
  }
  bool operator==(const list_iterator_t& other) const { return link_ == other.link_; }

 private:
  const list_link_t* link_;
};

template <typename T>
class list_t : public list_base_t {
 public:
  using node_t = list_node_t<T>;

  list_t(const list_t&) = delete;
  list_t& operator=(const list_t&) = delete;

  uint64_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // First node, or null for an empty list; next node after `node`, or null
  // behind the last one.
  node_t* first() { return node_or_null(sentinel_.next); }
  const node_t* first() const { return node_or_null(sentinel_.next); }
  node_t* next(node_t* node) { return node_or_null(node->next); }
  const node_t* next(const node_t* node) const { return node_or_null(node->next); }

  // The payloads in order, for range-for.
  using iterator = list_iterator_t<node_t, T>;
  using const_iterator = list_iterator_t<node_t, const T>;
  iterator begin() { return iterator(sentinel_.next); }
  iterator end() { return iterator(&sentinel_); }
  const_iterator begin() const { return const_iterator(sentinel_.next); }
  const_iterator end() const { return const_iterator(&sentinel_); }

  // Links `node` after the last node.
  void link_back(node_t* node) {
    node->prev = sentinel_.prev;
    node->next = &sentinel_;
    sentinel_.prev->next = node;
    sentinel_.prev = node;
    ++count_;
  }
  // Unlinks `node`, which must be in this list.
  void unlink(node_t* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --count_;
  }

  // The raw link structure, for operations that work on any list (list_sort).
  list_link_t* sentinel() { return &sentinel_; }

 protected:
  list_t() = default;
  ~list_t() override = default;

 private:
  node_t* node_or_null(list_link_t* link) const {
    return link == &sentinel_ ? nullptr : static_cast<node_t*>(link);
  }

  uint64_t count_ = 0;
  list_link_t sentinel_ = {&sentinel_, &sentinel_};
};

}  // namespace zarun
