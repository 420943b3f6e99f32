/*
 * Tests map_hashed_t, which keeps entries in insertion order and finds them through a hash index.
 * The tests follow a key through insert, lookup, assignment and removal, and check how capacity
 * and index size change on reserve, clear and release. The last template argument says whether
 * entries may be copied; the death tests show that copying texts without it ends the process. A
 * final random run compares the map with a standard map and a list of expected order.
 */
#include "qvcore/collections/map/map_hashed.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvcore/strings/mstring.h"

namespace test_keys {

// A key type from elsewhere that brings its own hash and equality.
struct id_key_t {
  uint32_t id;
  bool operator==(const id_key_t&) const = default;
};
// This must stand in the same namespace as id_key_t: the map's template finds it through the key's
// type, as the function is declared after the map's header.
inline uint32_t compute_key_hash(const id_key_t& key) { return key.id % 5; }  // crowded on purpose

}  // namespace test_keys

namespace zarun {
namespace {

using test_keys::id_key_t;
using text_map_t = map_hashed_t<string_dyn_t, uint32_t, false>;

string_dyn_t key(uint32_t i) { return string_dyn_t("key%u", i); }

// Takes the base class and uses only its iterators, so it sees the order in which entries are
// stored, not the slots of the index.
std::vector<std::string> keys_in_order(const map_t<string_dyn_t, uint32_t>& m) {
  std::vector<std::string> out;
  for (auto it = m.begin(); !(it == m.end()); ++it) out.push_back(it.key().c_str());
  return out;
}

TEST(MapHashed, IndexStartsAt23SlotsAndGrowsOnThe17thInsert) {
  text_map_t m;
  EXPECT_TRUE(m.is_empty());
  EXPECT_EQ(m.index().step(), 0u);
  // Looking up a key must work while the index has no slots at all.
  EXPECT_EQ(m.find(key(0)), nullptr);
  ASSERT_TRUE(m.insert(key(0), 0u));
  EXPECT_EQ(m.index().prime(), 23u);
  EXPECT_EQ(m.index().limit(), 16u);
  for (uint32_t i = 1; i < 16; ++i) ASSERT_TRUE(m.insert(key(i), i));
  EXPECT_EQ(m.index().prime(), 23u);
  // The limit for 23 slots is 16 entries, so the 17th insert moves the index to 53 slots, and the
  // old entries must still be found.
  ASSERT_TRUE(m.insert(key(16), 16u));
  EXPECT_EQ(m.index().prime(), 53u);
  EXPECT_EQ(m.size(), 17u);
  for (uint32_t i = 0; i < 17; ++i) {
    const uint32_t* v = m.find(key(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
}

TEST(MapHashed, PresentKeysAreNotInsertedTwice) {
  text_map_t m;
  ASSERT_TRUE(m.insert(key(1), 10u));
  EXPECT_FALSE(m.insert(key(1), 20u));
  string_dyn_t k = key(1);
  EXPECT_FALSE(m.insert(k, 30u));
  EXPECT_STREQ(k.c_str(), "key1") << "a refused key is not consumed";
  EXPECT_EQ(*m.find(key(1)), 10u);
  // insert_or_assign reports success when it overwrites and does not add an entry, while assign
  // below refuses an absent key and leaves it absent.
  EXPECT_TRUE(m.insert_or_assign(key(1), 40u));
  EXPECT_EQ(*m.find(key(1)), 40u);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(m.assign(key(1), 50u));
  EXPECT_EQ(*m.find(key(1)), 50u);
  EXPECT_FALSE(m.assign(key(2), 60u));
  EXPECT_FALSE(m.contains(key(2)));
}

TEST(MapHashed, PlainTextLookupsOnTextKeys) {
  text_map_t m;
  ASSERT_TRUE(m.insert(string_dyn_t("alpha"), 1u));
  ASSERT_TRUE(m.insert(string_dyn_t("beta"), 2u));
  // A plain text must hash and compare like the stored string, otherwise the entry would be
  // missed.
  EXPECT_TRUE(m.contains("alpha"));
  // A prefix of a stored key is a different key, so the comparison must cover the whole text.
  EXPECT_FALSE(m.contains("alph"));
  ASSERT_NE(m.find("beta"), nullptr);
  EXPECT_EQ(*m.find("beta"), 2u);
  const text_map_t& cm = m;
  EXPECT_EQ(*cm.find("alpha"), 1u);
  EXPECT_TRUE(m.assign("beta", 3u));
  EXPECT_EQ(*m.find("beta"), 3u);
  EXPECT_TRUE(m.remove("alpha"));
  EXPECT_FALSE(m.remove("alpha"));
  EXPECT_EQ(m.size(), 1u);
}

TEST(MapHashed, IterationFollowsInsertionOrderAndRemovalMovesTheLastIntoTheHole) {
  text_map_t m;
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(m.insert(key(i), i));
  EXPECT_EQ(keys_in_order(m), (std::vector<std::string>{"key0", "key1", "key2", "key3", "key4"}));
  ASSERT_TRUE(m.remove(key(1)));
  EXPECT_EQ(keys_in_order(m), (std::vector<std::string>{"key0", "key4", "key2", "key3"}));
  // The index must follow the move: key4 was entry 4 and is now entry 1.
  EXPECT_EQ(m.find_index(key(4)), 1);
  EXPECT_EQ(*m.find(key(4)), 4u);
  ASSERT_TRUE(m.remove(key(3)));  // the last element itself
  EXPECT_EQ(keys_in_order(m), (std::vector<std::string>{"key0", "key4", "key2"}));
  EXPECT_FALSE(m.remove(key(3)));
  // Values travel with their keys, and mutable iteration changes them.
  for (auto [k, v] : m) v += 100;
  // The binding v refers to the value inside the map, so adding 100 to the stored 2 gives 102.
  EXPECT_EQ(*m.find(key(2)), 102u);
}

TEST(MapHashed, CollidingKeysSurviveRemovalOfTheirChainHead) {
  // id % 5 puts 0, 5, 10, 15 on one chain; the newest heads it.
  map_hashed_t<id_key_t, int, true> m;
  for (uint32_t id = 0; id < 20; id += 5) ASSERT_TRUE(m.insert(id_key_t{id}, static_cast<int>(id)));
  ASSERT_TRUE(m.insert(id_key_t{1}, 1));
  // Key 15 is entry 3 and heads the chain; key 1, entry 4, moves into its place. One call thus
  // tests both pulling the next chain member home and renaming an entry on another chain.
  ASSERT_TRUE(m.remove(id_key_t{15}));
  for (uint32_t id : {0u, 5u, 10u, 1u}) {
    ASSERT_NE(m.find(id_key_t{id}), nullptr) << id;
    EXPECT_EQ(*m.find(id_key_t{id}), static_cast<int>(id));
  }
}

TEST(MapHashed, ReserveIsCappedAtTheHardLimit) {
  text_map_t m;
  // A request above the limit still succeeds, but the capacity stops at 45864.
  EXPECT_TRUE(m.reserve(100000));
  EXPECT_EQ(m.capacity(), 45864u);
  EXPECT_EQ(m.index().step(), 13u);
  EXPECT_TRUE(m.reserve_more(0));
  EXPECT_TRUE(m.reserve_more(~uint64_t(0)));  // saturates instead of wrapping
  text_map_t n;
  ASSERT_TRUE(n.insert(key(0), 0u));
  // One entry is present and 100 more are wanted, so the index needs room for 101 and goes
  // straight to 193 slots. The existing entry must survive the rehash.
  EXPECT_TRUE(n.reserve_more(100));
  EXPECT_EQ(n.index().prime(), 193u);
  EXPECT_EQ(*n.find(key(0)), 0u);
}

TEST(MapHashed, ClearAndReleaseStartOverFrom23Slots) {
  text_map_t m;
  for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(m.insert(key(i), i));
  const uint64_t capacity = m.capacity();
  m.clear();
  EXPECT_TRUE(m.is_empty());
  // clear keeps the memory for the entries but drops the index, which then starts again at 23
  // slots; release gives up both.
  EXPECT_EQ(m.capacity(), capacity);
  EXPECT_EQ(m.index().step(), 0u);
  EXPECT_FALSE(m.contains(key(3)));
  ASSERT_TRUE(m.insert(key(3), 3u));
  EXPECT_EQ(m.index().prime(), 23u);
  m.release();
  EXPECT_EQ(m.capacity(), 0u);
  EXPECT_EQ(m.index().step(), 0u);
  ASSERT_TRUE(m.insert(key(4), 4u));
  EXPECT_EQ(*m.find(key(4)), 4u);
}

TEST(MapHashed, CloneOfACopyableMapIsAnIndependentEqualMap) {
  map_hashed_t<string_dyn_t, string_dyn_t, true> m;
  for (uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(m.insert(key(i), string_dyn_t("v%u", i)));
  // Removing before cloning puts key29 in the place of key7, so the clone has to repeat an order
  // that is no longer plain insertion order.
  ASSERT_TRUE(m.remove(key(7)));
  // clone returns a new map that the caller must delete, hence the unique_ptr.
  std::unique_ptr<map_t<string_dyn_t, string_dyn_t>> c(m.clone());
  ASSERT_EQ(c->size(), m.size());
  auto a = m.begin();
  for (auto b = c->begin(); !(b == c->end()); ++b, ++a) {
    EXPECT_STREQ((*b).key.c_str(), (*a).key.c_str());
    EXPECT_STREQ((*b).value.c_str(), (*a).value.c_str());
  }
  EXPECT_TRUE(m.insert_or_assign(key(1), string_dyn_t("changed")));
  // The clone has its own texts: changes to the original do not reach it, and its removal of key2
  // leaves the original alone.
  EXPECT_STREQ(c->find(key(1))->c_str(), "v1");
  EXPECT_TRUE(c->remove(key(2)));
  EXPECT_TRUE(m.contains(key(2)));
  EXPECT_FALSE(c->contains(key(7)));
  // Copying forms work in a copyable map.
  const string_dyn_t k("copied"), v("value");
  EXPECT_TRUE(m.insert(k, v));
  EXPECT_STREQ(k.c_str(), "copied");
  EXPECT_STREQ(m.find(k)->c_str(), "value");
}

TEST(MapHashed, MovingFormsWorkInAnUncopyableMap) {
  map_hashed_t<string_dyn_t, string_dyn_t, false> m;
  string_dyn_t k("name"), v("text");
  ASSERT_TRUE(m.insert(std::move(k), std::move(v)));
  EXPECT_STREQ(k.c_str(), "") << "the key was moved in";
  // The key is present, so its value is replaced by moving the new text in, which needs no copy.
  EXPECT_TRUE(m.insert_or_assign(string_dyn_t("name"), string_dyn_t("other")));
  EXPECT_STREQ(m.find("name")->c_str(), "other");
  // A copying key form is harmless when the key is present: nothing is copied.
  const string_dyn_t present("name");
  EXPECT_FALSE(m.insert(present, string_dyn_t("x")));
  // Plain values are copied in every map.
  map_hashed_t<string_dyn_t, uint32_t, false> plain;
  const uint32_t value = 5;
  EXPECT_TRUE(plain.insert(string_dyn_t("a"), value));
  EXPECT_TRUE(plain.insert_or_assign(string_dyn_t("a"), value + 1));
  EXPECT_EQ(*plain.find("a"), 6u);
}

class MapHashedDeathTest : public ::testing::Test {
 protected:
  // Has each death statement run in a re-executed test program, so the maps in these tests keep
  // their contents after it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MapHashedDeathTest, CopyingTextsInAnUncopyableMapIsFatal) {
  const char* expected = "trait_copy.*Attempt to copy an uncopyable object\\.";
  text_map_t m;
  ASSERT_TRUE(m.insert(key(1), 1u));
  // The values are plain numbers, but cloning must copy the text keys too, and that is what ends
  // the process.
  EXPECT_DEATH(delete m.clone(), expected);
  const string_dyn_t new_key("new");
  // The key is constant and therefore cannot be moved from, so inserting it as a new entry
  // requires a copy.
  EXPECT_DEATH(m.insert(new_key, 2u), expected);
  EXPECT_DEATH(m.insert_or_assign(new_key, 2u), expected);
  map_hashed_t<string_dyn_t, string_dyn_t, false> texts;
  ASSERT_TRUE(texts.insert(key(1), string_dyn_t("v")));
  const string_dyn_t value("w");
  // Here the key is a temporary and can be moved, so it is the constant value that needs the copy.
  // The same holds for the two calls below, where the key already exists.
  EXPECT_DEATH(texts.insert(key(2), value), expected);
  EXPECT_DEATH(texts.assign(key(1), value), expected);
  EXPECT_DEATH(texts.insert_or_assign(key(1), value), expected);
}

TEST_F(MapHashedDeathTest, TextLookupOnOtherKeysIsFatal) {
  map_hashed_t<id_key_t, int, true> m;
  ASSERT_TRUE(m.insert(id_key_t{1}, 1));
  const char* expected = "\\[map\\] Somebody invoked compute_key_hash\\(map_fake_key_t\\)\\.";
  // Any lookup by map_fake_key_t in a map with other keys must end the process rather than report
  // the key as absent.
  EXPECT_DEATH(m.contains(map_fake_key_t{}), expected);
  EXPECT_DEATH(m.find(map_fake_key_t{}), expected);
  EXPECT_DEATH(m.remove(map_fake_key_t{}), expected);
  EXPECT_DEATH(m.assign(map_fake_key_t{}, 2), expected);
}

TEST_F(MapHashedDeathTest, TheHardLimitEndsTheProcessOnlyForANewKey) {
  text_map_t m;
  for (uint32_t i = 0; i < 45864; ++i) ASSERT_TRUE(m.insert(key(i), i));
  EXPECT_EQ(m.size(), 45864u);
  // The key is looked up before any growth is tried, so a full map still refuses a present key
  // normally and can overwrite its value.
  EXPECT_FALSE(m.insert(key(45863), 0u));
  EXPECT_TRUE(m.insert_or_assign(key(0), 7u));
  EXPECT_EQ(*m.find(key(0)), 7u);
  EXPECT_DEATH(m.insert(key(45864), 0u),
               "hashed_table_impl.*Failed to insert more elements into hashed_table_t than its limits permit\\.");
  // Room made by a removal can be used again.
  ASSERT_TRUE(m.remove(key(100)));
  EXPECT_TRUE(m.insert(key(45864), 1u));
}

TEST(MapHashed, BehavesLikeAReferenceMapUnderRandomOperations) {
  // A fixed seed gives the same operations on each run, so a failing round can be repeated.
  std::mt19937 rng(11);
  text_map_t m;
  std::unordered_map<std::string, uint32_t> model;
  std::vector<std::string> order;  // insertion order with last-into-hole removal
  for (int round = 0; round < 20000; ++round) {
    // Names come from 1500 numbers over 20000 rounds, so present and absent keys both occur often
    // in each kind of operation.
    const uint32_t n = rng() % 1500;
    const std::string name = "k" + std::to_string(n);
    switch (rng() % 4) {
      case 0:
      case 1: {
        const bool added = model.emplace(name, n).second;
        // The value is always the number in the name, so a refused insert cannot change what a
        // later lookup should return.
        ASSERT_EQ(m.insert(string_dyn_t(name.c_str()), uint32_t{n}), added);
        if (added) order.push_back(name);
        break;
      }
      case 2: {
        auto it = model.find(name);
        ASSERT_EQ(m.remove(name.c_str()), it != model.end());
        if (it != model.end()) {
          model.erase(it);
          for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] == name) {
              // Repeats the map's own removal: the last name fills the hole. If the name is itself
              // the last, it is assigned to itself and then dropped.
              order[i] = order.back();
              order.pop_back();
              break;
            }
          }
        }
        break;
      }
      default: {
        const uint32_t* v = m.find(name.c_str());
        ASSERT_EQ(v != nullptr, model.count(name) == 1);
        if (v != nullptr) {
          ASSERT_EQ(*v, n);
        }
      }
    }
  }
  // The order is compared once, at the end; a wrong move in any earlier removal would normally
  // still show here.
  EXPECT_EQ(keys_in_order(m), order);
}

}  // namespace
}  // namespace zarun
