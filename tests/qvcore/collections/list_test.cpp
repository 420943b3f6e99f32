/*
 * Checks range-based for loops over list_t, using int_list_t to supply nodes from a vector. The
 * loops must follow the links, yield the payloads themselves, and work on empty and constant
 * lists.
 */
#include "qvcore/collections/list.h"

#include <gtest/gtest.h>

#include <vector>

#include "qvcore/collections/int_list.h"

namespace zarun {
namespace {

TEST(ListRange, WalksThePayloadsInLinkOrder) {
  const std::vector<std::vector<int>> cases = {{}, {7}, {3, 1, 2}, {5, 5, 4, 9, 0}};
  for (const std::vector<int>& values : cases) {
    int_list_t list(values);
    std::vector<int> seen;
    for (int& value : list) seen.push_back(value);
    EXPECT_EQ(seen, values);
    const int_list_t& constant = list;
    std::vector<int> seen_const;
    for (const int& value : constant) seen_const.push_back(value);
    EXPECT_EQ(seen_const, values);
  }
}

TEST(ListRange, FollowsTheLinksNotTheStorage) {
  int_list_t list({1, 2, 3, 4});
  list.unlink(&list.storage[1]);
  list.unlink(&list.storage[0]);
  list.link_back(&list.storage[0]);
  std::vector<int> seen;
  for (int value : list) seen.push_back(value);
  // Unlinking 2 and 1 leaves 3, 4, and linking 1 again puts it at the end. The storage still holds
  // 1, 2, 3, 4.
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 1}));
}

TEST(ListRange, WritesReachThePayloads) {
  int_list_t list({1, 2, 3});
  // The iterator gives a reference to the payload inside the node, so the change is visible
  // through the storage.
  for (int& value : list) value *= 10;
  EXPECT_EQ(list.storage[0].payload, 10);
  EXPECT_EQ(list.storage[2].payload, 30);
}

}  // namespace
}  // namespace zarun
