/*
 * Checks the list of directory entries: appending in order, moving names into the nodes, and the
 * pool that supplies those nodes. They come from blocks of growing size, and a freed node goes
 * back to a free list from which the next append takes it.
 */
#include "qvcore/ufs/fs_dir_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/strings/string.h"

namespace zarun {
namespace {

std::vector<std::string> names(const fs_dir_list_t& list) {
  std::vector<std::string> v;
  for (const fs_dir_entry_t& entry : list) v.push_back(entry.name.c_str());
  return v;
}

TEST(FsDirList, AppendsInOrderAndMovesTheName) {
  fs_dir_list_t list;
  EXPECT_TRUE(list.empty());
  fs_dir_entry_t entry{string_dyn_t("textures"), fs_dir_entry_directory};
  fs_dir_list_t::node_t* node = list.append_move(std::move(entry));
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->payload.name.c_str(), "textures");
  EXPECT_EQ(node->payload.kind, fs_dir_entry_directory);
  EXPECT_EQ(entry.name.c_str(), string_empty_text);  // moved out, on the shared empty text
  EXPECT_EQ(entry.name.length(), 0u);

  fs_dir_entry_t file{string_dyn_t("a.tga"), fs_dir_entry_file};
  list.append_move(std::move(file));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(names(list), (std::vector<std::string>{"textures", "a.tga"}));
}

TEST(FsDirList, NodesComeFromDoublingBlocks) {
  fs_dir_list_t list;
  for (int i = 1; i <= 22; ++i) {
    fs_dir_entry_t e{string_dyn_t("entry %d", i), fs_dir_entry_file};
    ASSERT_NE(list.append_move(std::move(e)), nullptr);
    EXPECT_EQ(list.pool().blocks.size(), i <= 21 ? 1u : 2u) << i;
  }
  // block_count is the size the next block will have: it goes 21, 42, 84, doubling with each
  // allocated block.
  EXPECT_EQ(list.pool().block_count, 84u);  // the second block held 42
  EXPECT_EQ(list.pool().in_use, 22u);
  // 21 nodes of the first block, 1 of the second, 41 more free.
  uint64_t free_nodes = 0;
  // A free node stores the pointer to the next one in its first bytes, so the walk counts 21 + 42
  // - 22 = 41.
  for (void* f = list.pool().free_list; f != nullptr; f = *static_cast<void**>(f)) ++free_nodes;
  EXPECT_EQ(free_nodes, 41u);
}

TEST(FsDirList, AFreedNodeIsTheNextOneAllocated) {
  fs_dir_list_t list;
  fs_dir_list_t::node_t* a = list.append_move(fs_dir_entry_t{string_dyn_t("a"), fs_dir_entry_file});
  list.append_move(fs_dir_entry_t{string_dyn_t("b"), fs_dir_entry_file});
  list.unlink(a);
  // unlink takes the node out of the order and free_node returns its storage, so they must run in
  // this sequence. Afterwards a serves just as an address to compare.
  list.free_node(a);
  EXPECT_EQ(list.pool().in_use, 1u);
  fs_dir_list_t::node_t* c = list.append_move(fs_dir_entry_t{string_dyn_t("c"), fs_dir_entry_other});
  EXPECT_EQ(c, a);
  EXPECT_EQ(names(list), (std::vector<std::string>{"b", "c"}));
}

TEST(FsDirList, DestroyedThroughTheBaseWithNodesInIt) {
  // The sanitizer build reports any name or block left behind.
  list_base_t* list = new fs_dir_list_t;
  fs_dir_list_t* dir = static_cast<fs_dir_list_t*>(list);
  for (int i = 0; i < 100; ++i)
    dir->append_move(fs_dir_entry_t{string_dyn_t("a fairly long entry name number %d", i), fs_dir_entry_file});
  // Deleting through list_base_t must reach the fs_dir_list_t destructor, so the base destructor
  // has to be virtual. The 100 entries spread over three blocks: 21, 42 and 37 of 84.
  delete list;
}

}  // namespace
}  // namespace zarun
