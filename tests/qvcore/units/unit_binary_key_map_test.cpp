/*
 * Checks a map from integer keys to move-only style use of string values, first through heavy
 * growth and then through a refused insert and a clear. Each value is derived from its key by
 * text_of, so a lookup that lands on the wrong entry shows up as a wrong text and not just as a
 * missing one.
 */
#include "qvcore/units/unit_binary_key_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvcore/strings/mstring.h"

namespace zarun::test {
namespace {

std::string text_of(int64_t key) { return "v" + std::to_string(key); }

// Keys that collide in the low bits, negative ones and the extremes, many
// more than the first table holds: every one is found with its own value.
TEST(unit_binary_key_map_test, keys_of_every_kind_keep_their_values_across_growth) {
  unit_binary_key_map_t<int64_t, string_dyn_t> map;
  EXPECT_TRUE(map.is_empty());
  EXPECT_EQ(map.find(0), nullptr);
  std::vector<int64_t> keys = {INT64_MIN, INT64_MAX, -1, 0};
  // Even i gives multiples of 2^20, whose low 20 bits are all zero; odd i gives -2, -4 down to
  // -30000. No key repeats, so the size must equal the length of the list.
  for (int64_t i = 1; i <= 30000; ++i) keys.push_back(i % 2 == 0 ? i << 20 : -i - 1);
  for (int64_t key : keys) {
    string_dyn_t value(text_of(key).c_str());
    ASSERT_TRUE(map.insert(key, std::move(value))) << key;
  }
  EXPECT_EQ(map.size(), keys.size());
  for (int64_t key : keys) {
    const string_dyn_t* found = map.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_STREQ(found->c_str(), text_of(key).c_str());
  }
  for (int64_t absent : {int64_t{2}, int64_t{1} << 19, int64_t{-30001}, INT64_MIN + 1}) {
    EXPECT_FALSE(map.contains(absent)) << absent;
    EXPECT_EQ(map.find(absent), nullptr) << absent;
  }
}

TEST(unit_binary_key_map_test, a_present_key_refuses_a_second_value_and_keeps_both) {
  unit_binary_key_map_t<uint32_t, string_dyn_t> map;
  string_dyn_t first("first");
  ASSERT_TRUE(map.insert(7u, std::move(first)));
  string_dyn_t second("second");
  EXPECT_FALSE(map.insert(7u, std::move(second)));
  // A refused insert must not have moved from its argument, so the caller still owns the text.
  EXPECT_STREQ(second.c_str(), "second");
  EXPECT_STREQ(map.find(7u)->c_str(), "first");
  EXPECT_EQ(map.size(), 1u);

  map.clear();
  EXPECT_TRUE(map.is_empty());
  EXPECT_FALSE(map.contains(7u));
  string_dyn_t again("again");
  ASSERT_TRUE(map.insert(7u, std::move(again)));
  EXPECT_STREQ(map.find(7u)->c_str(), "again");
}

}  // namespace
}  // namespace zarun::test
