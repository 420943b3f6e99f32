#pragma once
// The list of directory entries that file-system listings return. Entries are
// kept in the order they were appended; the list owns its nodes and their
// names. Nodes come from the list's own node pool (first block 21 nodes,
// doubling without limit), so a listing costs one allocation per block.

#include <cstdint>

#include "qvcore/collections/list.h"
#include "qvcore/collections/node_pool.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

enum : uint32_t { fs_dir_entry_other = 0, fs_dir_entry_file = 1, fs_dir_entry_directory = 2 };

struct fs_dir_entry_t {
  string_dyn_t name;  // the entry's path
  uint32_t kind = fs_dir_entry_other;
};

class fs_dir_list_t : public list_t<fs_dir_entry_t> {
 public:
  static constexpr uint32_t first_block_nodes = 21;

  fs_dir_list_t() : pool_(first_block_nodes) {}
  // Destroys every node's name and returns the nodes to the pool, first to
  // last, then frees the pool's blocks.
  ~fs_dir_list_t() override;

  // A node from the pool with an empty entry, not linked; null when the pool
  // cannot grow.
  virtual node_t* allocate_node();
  // Destroys the node's entry and returns the node to the pool. The node must
  // not be linked.
  virtual void free_node(node_t* node);

  // Appends a node holding `entry`: its name is moved in (the source is left
  // empty) and its kind copied. Returns the node, or null when no node could
  // be allocated; the source is then unchanged.
  node_t* append_move(fs_dir_entry_t&& entry);

  const node_pool_t& pool() const { return pool_; }

  // Entries the listing left out with an error (names it cannot pass on):
  // the folder was not served whole.
  uint32_t refused_names = 0;

 private:
  node_pool_t pool_;
};

}  // namespace zarun
