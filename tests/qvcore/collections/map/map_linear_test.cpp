/*
 * Checks the map that finds keys by comparing them one after another instead of hashing. The tests
 * cover insert, assign and clone, the order left by a removal, lookups with a key of another type,
 * and how reserve, clear and release change the capacity. A death test at the end expects cloning
 * a map with uncopyable keys to be fatal.
 */
#include "qvcore/collections/map/map_linear.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvcore/strings/mstring.h"

namespace zarun {
namespace {

// Has no members because the map uses just the addresses, which differ for distinct objects.
struct unit_t {};

TEST(MapLinear, FindsByComparingFromTheFront) {
  unit_t a, b, c;
  map_linear_t<const unit_t*, string_local_t<257>, true> m;
  string_local_t<257> text;
  text.assign_cstr("first");
  ASSERT_TRUE(m.insert(&a, text));
  text.assign_cstr("second");
  ASSERT_TRUE(m.insert(&b, text));
  // A refused insert leaves the stored "first" alone although text now holds "second";
  // insert_or_assign below is what replaces it.
  EXPECT_FALSE(m.insert(&a, text));
  EXPECT_STREQ(m.find(&a)->c_str(), "first");
  EXPECT_EQ(m.find(&c), nullptr);
  EXPECT_TRUE(m.insert_or_assign(&a, text));
  EXPECT_STREQ(m.find(&a)->c_str(), "second");
  EXPECT_FALSE(m.assign(&c, text));
  // The clone comes back as a map_t pointer that the caller must delete, hence the unique_ptr.
  std::unique_ptr<map_t<const unit_t*, string_local_t<257>>> copy(m.clone());
  EXPECT_STREQ(copy->find(&b)->c_str(), "second");
}

TEST(MapLinear, RemovalMovesTheLastIntoTheHole) {
  map_linear_t<int, int, false> m;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(m.insert(i, i * 10));
  ASSERT_TRUE(m.remove(1));
  EXPECT_FALSE(m.remove(1));
  std::vector<int> keys;
  for (auto [k, v] : m) keys.push_back(k);
  // Iteration shows the storage order: 0 1 2 3 4 without 1 becomes 0 4 2 3, because 4 fills the
  // freed position.
  EXPECT_EQ(keys, (std::vector<int>{0, 4, 2, 3}));
  EXPECT_EQ(*m.find(4), 40);
}

TEST(MapLinear, AlternativeKeysFindNothing) {
  map_linear_t<string_dyn_t, int, false> texts;
  ASSERT_TRUE(texts.insert(string_dyn_t("a"), 1));
  // A plain character pointer is another key type than string_dyn_t, so it matches nothing even
  // though an equal text is stored.
  EXPECT_FALSE(texts.contains("a"));
  EXPECT_EQ(texts.find("a"), nullptr);
  EXPECT_FALSE(texts.assign("a", 2));
  EXPECT_FALSE(texts.remove("a"));
  EXPECT_TRUE(texts.contains(string_dyn_t("a")));
  map_linear_t<int, int, false> numbers;
  EXPECT_FALSE(numbers.contains(map_fake_key_t{}));
}

TEST(MapLinear, ReservesWithoutTheHashedLimit) {
  map_linear_t<int, int, false> m;
  EXPECT_TRUE(m.reserve(50000));
  EXPECT_EQ(m.capacity(), 50000u);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(m.insert(i, i));
  // Clearing drops the 100 entries but keeps the reserved storage; release gives that up too.
  m.clear();
  EXPECT_TRUE(m.is_empty());
  EXPECT_EQ(m.capacity(), 50000u);
  m.release();
  EXPECT_EQ(m.capacity(), 0u);
}

TEST(MapLinearDeathTest, CloningAnUncopyableTextMapIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  map_linear_t<string_dyn_t, int, false> m;
  ASSERT_TRUE(m.insert(string_dyn_t("a"), 1));
  EXPECT_DEATH(delete m.clone(), "Attempt to copy an uncopyable object\\.");
}

}  // namespace
}  // namespace zarun
