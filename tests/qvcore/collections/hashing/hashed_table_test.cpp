/*
 * Tests the hash index that maps hashes to element numbers while the elements themselves stay with
 * an owner. owner_t plays that owner: it looks a key up, lets the index grow, stores the key and
 * then registers its number. The function consistent walks the chains, the reverse entries and the
 * circle of free slots, and the tests call it after steps that could break them. Since the tests
 * choose each hash, they can force collisions and predict exact slots.
 */
#include "qvcore/collections/hashing/hashed_table.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace zarun {
namespace {

using table_t = hashed_table_t<hashed_table_policy_standard_t>;
constexpr uint32_t none = table_t::none;

// An owner as the maps are: parallel keys in insertion order, removal by
// moving the last element into the hole. Each key's hash is chosen by the test.
struct owner_t {
  table_t index;
  std::vector<uint32_t> keys;
  std::vector<uint32_t> hashes;
  // Element numbers in the order hash_of was asked for them, which lets a test see how a growth
  // rehashes.
  std::vector<uint32_t> rehash_calls;

  // Called back by the index when it rebuilds its tables. The context is the owner, and hashes
  // must still have an entry for each indexed element at that moment.
  static uint32_t hash_of(void* context, uint32_t e) {
    owner_t* self = static_cast<owner_t*>(context);
    self->rehash_calls.push_back(e);
    return self->hashes[e];
  }

  uint32_t find(uint32_t key, uint32_t hash, uint32_t& probes) const {
    return index.find(hash, [&](uint32_t e) { return keys[e] == key; }, probes);
  }
  uint32_t find(uint32_t key, uint32_t hash) const {
    uint32_t probes;
    return find(key, hash, probes);
  }

  // The order matters. The failed lookup supplies the probe count that grow_if_necessary uses to
  // judge chain length, and growth comes before the push so that keys.size() counts just the
  // elements already indexed. The new element's number is then the last position. A key already
  // present changes nothing.
  bool insert(uint32_t key, uint32_t hash) {
    uint32_t probes;
    if (find(key, hash, probes) != none) return false;
    index.grow_if_necessary(keys.size(), probes, hash_of, this);
    keys.push_back(key);
    hashes.push_back(hash);
    index.insert(hash, static_cast<uint32_t>(keys.size() - 1));
    return true;
  }

  bool remove(uint32_t key, uint32_t hash) {
    const uint32_t i = find(key, hash);
    if (i == none) return false;
    keys[i] = keys.back();
    hashes[i] = hashes.back();
    keys.pop_back();
    hashes.pop_back();
    // After the pop, keys.size() is the old number of the element that filled the hole, so the
    // index can rename it to i. When the last element itself is removed, both arguments are equal.
    index.remove(i, static_cast<uint32_t>(keys.size()));
    return true;
  }
};

// Checks every structural promise of the index against the owner's elements.
::testing::AssertionResult consistent(const owner_t& o) {
  const table_t& t = o.index;
  if (t.step() == 0) {
    if (t.free_head() != none) return ::testing::AssertionFailure() << "free head without tables";
    return o.keys.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "elements, no tables";
  }
  const uint32_t n = t.prime();
  if (o.keys.size() > t.limit()) return ::testing::AssertionFailure() << "over the limit";
  std::set<uint32_t> seen;
  for (uint32_t e = 0; e < o.keys.size(); ++e) {
    // slot_of maps an element to its slot and the slot names its element; both directions must
    // agree.
    const uint32_t s = t.slot_of(e);
    if (s >= n || t.slot(s).element != e) return ::testing::AssertionFailure() << "reverse entry of " << e;
    // Its chain starts at its home and reaches it.
    uint32_t c = t.home_of(o.hashes[e]);
    // The slot at a home in use must hold the head of that home's chain, because a walk from there
    // follows only next links.
    if (t.slot(c).prev != none) return ::testing::AssertionFailure() << "no head at home of " << e;
    uint32_t steps = 0;
    // The step count bounds the walk, so a chain that loops ends in a failure instead of hanging
    // the test.
    while (c != s && c != none && ++steps <= n) {
      const uint32_t next = t.slot(c).next;
      if (next != none && t.slot(next).prev != c) return ::testing::AssertionFailure() << "broken back link";
      c = next;
    }
    if (c != s) return ::testing::AssertionFailure() << "element " << e << " not on its home chain";
    seen.insert(s);
  }
  // Numbers from the element count up to the limit are unused and must map to no slot, or a
  // removal left something behind.
  for (uint32_t e = static_cast<uint32_t>(o.keys.size()); e < t.limit(); ++e) {
    if (t.slot_of(e) != none) return ::testing::AssertionFailure() << "stale reverse entry " << e;
  }
  // The free circle holds exactly the other slots.
  uint32_t f = t.free_head();
  // A free slot must exist even at the limit: with 23 slots and a limit of 16, at least 7 stay
  // free.
  if (f >= n || t.slot(f).element != none) return ::testing::AssertionFailure() << "bad free head";
  uint32_t free_count = 0;
  // The body runs before the test because a circle of one free slot links to itself.
  do {
    if (t.slot(f).element != none || t.slot(t.slot(f).next).prev != f)
      return ::testing::AssertionFailure() << "broken free circle at " << f;
    ++free_count;
    f = t.slot(f).next;
  } while (f != t.free_head() && free_count <= n);
  // Each slot is either free or used, so a slot lost from both structures shows up in this sum.
  if (free_count + o.keys.size() != n)
    return ::testing::AssertionFailure() << free_count << " free + " << o.keys.size() << " used != " << n;
  return ::testing::AssertionSuccess();
}

TEST(HashedTable, NewTableHasNoTables) {
  table_t t;
  EXPECT_EQ(t.step(), 0u);
  EXPECT_EQ(t.allowance(), 0u);
  EXPECT_EQ(t.free_head(), none);
  uint32_t probes = 99;
  // The predicate accepts anything, so a result of none means no candidate was offered. The probe
  // count must still be written, replacing the 99.
  EXPECT_EQ(t.find(5, [](uint32_t) { return true; }, probes), none);
  EXPECT_EQ(probes, 0u);
}

TEST(HashedTable, GrowsByLoadAndRehashesInIndexOrder) {
  owner_t o;
  ASSERT_TRUE(o.insert(0, 0));
  EXPECT_EQ(o.index.step(), 1u);
  EXPECT_EQ(o.index.prime(), 23u);
  EXPECT_EQ(o.index.limit(), 16u);
  EXPECT_EQ(o.index.slot_of(0), 0u);
  EXPECT_EQ(o.index.free_head(), 22u);
  // 7919 leaves 7 modulo 23, so these hashes are all distinct modulo 23 and growth can be put down
  // to load alone.
  for (uint32_t k = 1; k < 16; ++k) ASSERT_TRUE(o.insert(k, k * 7919));
  EXPECT_EQ(o.index.step(), 1u);
  o.rehash_calls.clear();
  // The 17th element exceeds the limit of 16. Only elements 0 to 15 are rehashed, since the new
  // one's hash is handed directly to insert.
  ASSERT_TRUE(o.insert(16, 16 * 7919));
  EXPECT_EQ(o.index.prime(), 53u);
  std::vector<uint32_t> in_order(16);
  for (uint32_t e = 0; e < 16; ++e) in_order[e] = e;
  EXPECT_EQ(o.rehash_calls, in_order);
  EXPECT_TRUE(consistent(o));
  for (uint32_t k = 0; k <= 16; ++k) EXPECT_EQ(o.find(k, k * 7919), k);
}

TEST(HashedTable, LongChainsForceGrowthWithRisingAllowance) {
  // Every key collides at any size. A chain of 8 forces growth, then 12, 16.
  owner_t o;
  const struct {
    uint32_t inserts, step, allowance;
  } after[] = {{8, 1, 0}, {9, 2, 1}, {12, 2, 1}, {13, 3, 2}, {16, 3, 2}, {17, 4, 3}};
  uint32_t done = 0;
  // The ninth insert misses after 8 probes, which moves to step 2 and allowance 1; the 13th misses
  // after 12 and the 17th after 16. The load of 9 elements is well below the limit of 16, so chain
  // length is the cause.
  for (const auto& a : after) {
    while (done < a.inserts) ASSERT_TRUE(o.insert(done++, 12345));
    EXPECT_EQ(o.index.step(), a.step) << a.inserts;
    EXPECT_EQ(o.index.allowance(), a.allowance) << a.inserts;
    EXPECT_TRUE(consistent(o));
  }
  // A found key costs one probe per chain member up to it; the newest is first.
  uint32_t probes;
  EXPECT_EQ(o.find(16, 12345, probes), 16u);
  EXPECT_EQ(probes, 1u);
  EXPECT_EQ(o.find(0, 12345, probes), 0u);
  EXPECT_EQ(probes, 17u);
}

TEST(HashedTable, NewElementTakesItsHomeFromADisplacedMember) {
  owner_t o;
  // Keys 0 and 1 share home 5; 1 heads the chain, 0 moves to slot 6. Key 2
  // (home 6) then evicts 0 again, which must stay on 5's chain.
  ASSERT_TRUE(o.insert(0, 5));
  ASSERT_TRUE(o.insert(1, 5));
  EXPECT_EQ(o.index.slot_of(1), 5u);
  EXPECT_EQ(o.index.slot_of(0), 6u);
  ASSERT_TRUE(o.insert(2, 6));
  EXPECT_EQ(o.index.slot_of(2), 6u);
  EXPECT_EQ(o.index.slot_of(0), 7u);
  // Key 2 starts a chain of its own at slot 6. Key 0 now sits in slot 7 but is still reached from
  // slot 5, which consistent confirms.
  EXPECT_EQ(o.index.slot(6).next, none);
  EXPECT_TRUE(consistent(o));
}

TEST(HashedTable, DisplacedElementsSearchAheadThenBehindThenTakeTheFreeHead) {
  owner_t o;
  // Home 21 of 23: only slot 22 lies ahead; once used, look behind.
  ASSERT_TRUE(o.insert(0, 21));
  ASSERT_TRUE(o.insert(1, 21));
  EXPECT_EQ(o.index.slot_of(0), 22u);
  ASSERT_TRUE(o.insert(2, 21));
  // Key 2 takes slot 21 from key 1. Slot 22 is occupied by key 0, so key 1 goes one slot back, to
  // 20.
  EXPECT_EQ(o.index.slot_of(1), 20u);
  // Fill 12..20 and 22 so nothing near home 19 is free: the free head serves.
  owner_t p;
  for (uint32_t k = 0; k < 7; ++k) ASSERT_TRUE(p.insert(k, 12 + k));  // slots 12..18
  ASSERT_TRUE(p.insert(7, 20));
  ASSERT_TRUE(p.insert(8, 21));
  ASSERT_TRUE(p.insert(9, 22));
  // Slot 19 is still empty, so key 10 gets its home without displacing anything. Slots 12 to 22
  // are now used and 0 to 11 are free.
  ASSERT_TRUE(p.insert(10, 19));
  const uint32_t head = p.index.free_head();
  EXPECT_EQ(head, 11u) << "the head runs down from the top as slots are taken";
  ASSERT_TRUE(p.insert(11, 19));  // 20..22 and 12..18 are all used
  EXPECT_EQ(p.index.slot_of(10), head);
  EXPECT_TRUE(consistent(p));
}

TEST(HashedTable, RemovingAChainHeadPullsTheNextMemberHome) {
  owner_t o;
  for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(o.insert(k, 3));  // chain 3, 2, 1, 0 at home 3
  ASSERT_TRUE(o.remove(3, 3));  // the head
  // Lookups start at the home slot, so it must not fall empty while the chain has members; key 2
  // moves from its own slot into slot 3.
  EXPECT_EQ(o.index.slot(3).prev, none);
  EXPECT_EQ(o.index.slot_of(2), 3u);
  EXPECT_TRUE(consistent(o));
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(o.find(k, 3), k);
}

TEST(HashedTable, RemovalRenamesTheMovedElement) {
  owner_t o;
  for (uint32_t k = 0; k < 5; ++k) ASSERT_TRUE(o.insert(100 + k, k * 31));
  ASSERT_TRUE(o.remove(101, 31));
  // Key 104 was element 4 and filled the hole at 1, so its slot must now name element 1 and entry
  // 4 must be cleared.
  EXPECT_EQ(o.find(104, 4 * 31), 1u);
  EXPECT_EQ(o.index.slot_of(4), none);
  EXPECT_TRUE(consistent(o));
  ASSERT_TRUE(o.remove(104, 4 * 31));  // now index 1; element 3 moves in
  ASSERT_TRUE(o.remove(103, 3 * 31));  // the last element itself
  // The keys went from 100, 104, 102, 103 to 100, 103, 102 and then to 100, 102, with the last
  // element moving into index 1 each time.
  EXPECT_EQ(o.keys, (std::vector<uint32_t>{100, 102}));
  EXPECT_TRUE(consistent(o));
}

TEST(HashedTable, FreedLowSlotsBecomeTheFreeHead) {
  owner_t o;
  ASSERT_TRUE(o.insert(0, 3));
  ASSERT_TRUE(o.insert(1, 20));
  ASSERT_TRUE(o.remove(0, 3));
  EXPECT_EQ(o.index.free_head(), 3u);  // 3 < limit 16
  ASSERT_TRUE(o.remove(1, 20));
  EXPECT_EQ(o.index.free_head(), 3u);  // 20 is not below the limit
  EXPECT_TRUE(consistent(o));
}

TEST(HashedTable, RandomInsertsAndRemovalsKeepEveryInvariant) {
  std::mt19937 rng(7);
  owner_t o;
  std::set<uint32_t> present;
  for (int round = 0; round < 6000; ++round) {
    const uint32_t key = rng() % 400;
    // Only 97 different hashes serve 400 keys, so chains form at any table size. The product wraps
    // modulo 2 to the 32nd, which is well defined for unsigned values.
    const uint32_t hash = (key * 2654435761u) % 97;  // crowded homes
    // Two rounds in three insert, so the table fills up, while repeated inserts and removals of
    // absent keys also occur and must report false.
    if (rng() % 3 != 0) {
      EXPECT_EQ(o.insert(key, hash), present.insert(key).second);
    } else {
      EXPECT_EQ(o.remove(key, hash), present.erase(key) == 1);
    }
    ASSERT_TRUE(consistent(o)) << "round " << round;
  }
  for (uint32_t key : present) EXPECT_NE(o.find(key, (key * 2654435761u) % 97), none);
}

TEST(HashedTable, ReserveSkipsStepsAndKeepsTheAllowance) {
  owner_t o;
  for (uint32_t k = 0; k < 9; ++k) ASSERT_TRUE(o.insert(k, 77));  // allowance 1 by chain growth
  ASSERT_EQ(o.index.allowance(), 1u);
  EXPECT_TRUE(o.index.reserve(30, o.keys.size(), owner_t::hash_of, &o));
  EXPECT_EQ(o.index.step(), 2u);  // already 53 slots
  EXPECT_TRUE(o.index.reserve(1000, o.keys.size(), owner_t::hash_of, &o));
  EXPECT_EQ(o.index.prime(), 1543u);
  // Reserving rehashes the chain of nine but leaves the allowance alone; growth forced by a long
  // chain is what raises it.
  EXPECT_EQ(o.index.allowance(), 1u);
  EXPECT_TRUE(consistent(o));
  EXPECT_TRUE(o.index.reserve(45864, o.keys.size(), owner_t::hash_of, &o));
  EXPECT_EQ(o.index.step(), 13u);
  // One element more than step 13 can hold: the request is refused and the tables stay as they
  // were.
  EXPECT_FALSE(o.index.reserve(45865, o.keys.size(), owner_t::hash_of, &o));
  EXPECT_EQ(o.index.step(), 13u);
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(o.find(k, 77), k);

  table_t empty;
  // With no elements there is nothing to hash, so the null context is never used.
  EXPECT_TRUE(empty.reserve(0, 0, owner_t::hash_of, nullptr));
  EXPECT_EQ(empty.step(), 0u);
}

TEST(HashedTable, CopyIsIndependentAndIdentical) {
  owner_t o;
  for (uint32_t k = 0; k < 10; ++k) ASSERT_TRUE(o.insert(k, k % 4));
  owner_t c;
  c.keys = o.keys;
  c.hashes = o.hashes;
  new (&c.index) table_t(o.index);  // c.index had no tables to leak
  EXPECT_EQ(c.index.free_head(), o.index.free_head());
  EXPECT_EQ(c.index.allowance(), o.index.allowance());
  // The copy matches slot by slot, including the links of free slots, and not merely in what it
  // finds.
  for (uint32_t s = 0; s < o.index.prime(); ++s) {
    EXPECT_EQ(c.index.slot(s).next, o.index.slot(s).next);
    EXPECT_EQ(c.index.slot(s).prev, o.index.slot(s).prev);
    EXPECT_EQ(c.index.slot(s).element, o.index.slot(s).element);
  }
  ASSERT_TRUE(o.remove(3, 3));
  EXPECT_TRUE(consistent(o));
  EXPECT_TRUE(consistent(c));
  EXPECT_EQ(c.find(3, 3), 3u);
}

TEST(HashedTable, ResetReturnsToNoTables) {
  owner_t o;
  for (uint32_t k = 0; k < 20; ++k) ASSERT_TRUE(o.insert(k, k));
  // The index knows nothing of the owner's vectors, so these must be emptied along with it or
  // their elements would have no slots.
  o.index.reset();
  o.keys.clear();
  o.hashes.clear();
  EXPECT_EQ(o.index.step(), 0u);
  EXPECT_EQ(o.index.free_head(), none);
  ASSERT_TRUE(o.insert(1, 1));
  EXPECT_EQ(o.index.prime(), 23u);
}

TEST(HashedTableDeathTest, GrowingPastTheLastLimitIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  table_t t;
  // The element count comes from the argument, so an empty table is enough to reach the limit. The
  // null context shows that the check comes before any rehashing.
  EXPECT_DEATH(t.grow_if_necessary(45864, 0, owner_t::hash_of, nullptr),
               "hashed_table_impl.*Failed to insert more elements into hashed_table_t than its limits permit\\.");
}

}  // namespace
}  // namespace zarun
