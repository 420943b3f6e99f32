#pragma once
// conversion_item_t: one pending conversion, a source path and the rule
// that converts it, handed from a conversion device to its runner; and the
// list that holds such items, with nodes from its own pool as directory
// listings have.

#include <cstdint>

#include "qvcore/collections/list.h"
#include "qvcore/collections/node_pool.h"
#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct conversion_item_t {
  string_dyn_t source;     // a device path in the project
  rule_u* rule = nullptr;  // not counted: the rules configuration keeps it
};

class conversion_item_list_t : public list_t<conversion_item_t> {
 public:
  static constexpr uint32_t first_block_nodes = 21;

  conversion_item_list_t() : pool_(first_block_nodes) {}
  // Destroys every item and returns the nodes to the pool, first to last,
  // then frees the pool's blocks.
  ~conversion_item_list_t() override;

  // Appends an item {source, rule} (the source copied). Null when no node
  // could be allocated or the source could not be copied whole.
  node_t* append(const char* source, rule_u* rule);
  // Removes and destroys every item.
  void clear();

 private:
  node_pool_t pool_;
};

// Sorts the items by rule, comparing the rules' addresses (lower first), so
// that the items of one rule stand together. The order among the items of
// one rule is not kept. False, with the list unchanged, when the sort's
// scratch memory cannot be had.
bool conversion_items_sort_by_rule(conversion_item_list_t& items);

}  // namespace zarun
