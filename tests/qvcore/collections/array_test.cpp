/*
 * Exercises the array family: growing arrays, arrays with inline storage, arrays in large pages
 * and arrays of a fixed size, which share the array_t interface for reading and removing. Small
 * element types that count copies and moves, or log their deletion, make ownership visible when
 * storage grows, moves or is cleared. The tests go from growth and overflow through element access
 * and removal to owned pointers and sorting. The last group runs misuse in child processes,
 * because a bad index or address ends the program.
 */
#include "qvcore/collections/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/collections/typed_nilable_handle.h"

namespace zarun {
namespace {

// A heap-owning element that counts its copies and moves; a moved-from
// value is empty, like an engine string.
struct counted_text_t {
  // The counters are shared by all objects of the type and keep running from test to test, so a
  // test that reads them has to set them to zero first.
  static inline int copies = 0;
  static inline int moves = 0;
  char* text = nullptr;

  counted_text_t() = default;
  explicit counted_text_t(const char* s) : text(strdup(s)) {}
  counted_text_t(const counted_text_t& o) : text(o.text ? strdup(o.text) : nullptr) { ++copies; }
  // The source gives up its pointer; otherwise both destructors would free the same text.
  counted_text_t(counted_text_t&& o) noexcept : text(o.text) {
    o.text = nullptr;
    ++moves;
  }
  // With this operator and the move constructor declared, the type has no move assignment.
  // Assigning from a temporary lands here and counts as a copy, so an array that moved its
  // elements by assignment would be noticed.
  counted_text_t& operator=(const counted_text_t& o) {
    if (this != &o) {
      free(text);
      text = o.text ? strdup(o.text) : nullptr;
      ++copies;
    }
    return *this;
  }
  ~counted_text_t() { free(text); }
  // A null text reads as an empty string, so a moved-from value and an empty one compare equal.
  std::string str() const { return text ? text : ""; }
  bool operator==(const counted_text_t& o) const { return str() == o.str(); }
};

std::vector<std::string> texts(const array_t<counted_text_t>& a) {
  std::vector<std::string> out;
  for (const counted_text_t& t : a) out.push_back(t.str());
  return out;
}

std::vector<int> values(const array_t<int>& a) { return std::vector<int>(a.begin(), a.end()); }

// Records the id of every deleted object.
struct tracked_t {
  tracked_t(int id, std::vector<int>* log) : id(id), log(log) {}
  // The log is written during destruction, so it must outlive the object. The order of its ids is
  // the order of deletion.
  virtual ~tracked_t() { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

TEST(ArrayDyn, GrowthFirstExactThenDoubling) {
  // A first reservation is met exactly, and later growth doubles the capacity. After reserving 5,
  // the sixth append gives 10 and the eleventh 20; without a reservation nine appends go through
  // 1, 2, 4, 8 and 16.
  struct case_t {
    uint64_t reserve_first;  // 0: none
    uint64_t appends;
    uint64_t capacity;
  } cases[] = {
      {5, 0, 5},  {5, 5, 5},  {5, 6, 10}, {5, 10, 10}, {5, 11, 20},
      {0, 1, 1},  {0, 2, 2},  {0, 3, 4},  {0, 5, 8},   {0, 9, 16},
  };
  for (const case_t& c : cases) {
    array_dyn_t<int> a;
    if (c.reserve_first) {
      ASSERT_TRUE(a.reserve(c.reserve_first));
    }
    for (uint64_t i = 0; i < c.appends; ++i) ASSERT_NE(a.append(static_cast<int>(i)), nullptr);
    EXPECT_EQ(a.capacity(), c.capacity) << c.reserve_first << " then " << c.appends;
    EXPECT_EQ(a.size(), c.appends);
    for (uint64_t i = 0; i < c.appends; ++i) EXPECT_EQ(a[i], static_cast<int>(i));
  }
}

TEST(ArrayDyn, ReserveWithinCapacityChangesNothing) {
  array_dyn_t<int> a;
  ASSERT_TRUE(a.reserve(5));
  a.append(7);
  // The address is kept because a needless reallocation could leave size, capacity and values all
  // looking right.
  int* data = a.data();
  EXPECT_TRUE(a.reserve(3));
  EXPECT_TRUE(a.reserve(5));
  EXPECT_EQ(a.capacity(), 5u);
  EXPECT_EQ(a.data(), data);
  EXPECT_EQ(values(a), std::vector<int>{7});
}

// At 24 bytes an element, the size in bytes passes 2^64 long before the number of elements does.
struct bytes24_t {
  char b[24];
};

TEST(ArrayDyn, GrowthOverflowFailsAndLeavesTheArrayUnchanged) {
  const uint64_t max = ~uint64_t(0);
  const uint64_t limit24 = max / 24;  // 768,614,336,404,564,650 places

  struct case_t {
    const char* what;
    uint64_t start;  // elements appended first (capacity == start)
    uint64_t request;
  };
  // Bytes: doubling would pass 2^64 before reaching the request (from 1 it
  // reaches 2^63, one short of 2^63 + 1).
  for (const case_t& c : {case_t{"byte cap 5 -> max", 5, max}, case_t{"byte cap 1 -> 2^63+1", 1, (max >> 1) + 2}}) {
    array_dyn_t<uint8_t> a;
    // The exact first reservation makes the array full at the start size. Five appends without it
    // would end at a capacity of 8.
    a.reserve(c.start);
    for (uint64_t i = 0; i < c.start; ++i) a.append(static_cast<uint8_t>(i));
    ASSERT_EQ(a.capacity(), c.start);
    const uint8_t* data = a.data();
    EXPECT_FALSE(a.reserve(c.request)) << c.what;
    // Asks for the same total by way of append, which must refuse it without adding any element.
    EXPECT_FALSE(a.append_default(c.request - c.start)) << c.what;
    EXPECT_EQ(a.data(), data);
    EXPECT_EQ(a.capacity(), c.start);
    ASSERT_EQ(a.size(), c.start);
    for (uint64_t i = 0; i < c.start; ++i) EXPECT_EQ(a[i], i);
  }
  // 24-byte elements: the byte count would overflow.
  for (const case_t& c : {case_t{"empty -> limit+1", 0, limit24 + 1}, case_t{"cap 1 -> limit+1", 1, limit24 + 1},
                          case_t{"cap 3 -> max", 3, max}}) {
    array_dyn_t<bytes24_t> a;
    a.reserve(c.start);
    for (uint64_t i = 0; i < c.start; ++i) a.append(bytes24_t{{static_cast<char>('a' + i)}});
    const bytes24_t* data = a.data();
    EXPECT_FALSE(a.reserve(c.request)) << c.what;
    EXPECT_EQ(a.data(), data);
    EXPECT_EQ(a.capacity(), c.start);
    ASSERT_EQ(a.size(), c.start);
    for (uint64_t i = 0; i < c.start; ++i) EXPECT_EQ(a[i].b[0], 'a' + static_cast<char>(i));
  }
  // The element count itself would wrap.
  array_dyn_t<int> a;
  a.append(1);
  // The new size 1 + (2^64 - 1) wraps to 0, which would seem to fit the present capacity.
  EXPECT_FALSE(a.append_default(max));
  EXPECT_EQ(values(a), std::vector<int>{1});
}

TEST(ArrayDyn, GrowthMovesElementsWithoutCopying) {
  counted_text_t::copies = counted_text_t::moves = 0;
  array_dyn_t<counted_text_t> a;
  const char* words[] = {"a", "b", "c", "d", "e"};
  // Five appends make the array grow several times, and each growth has to carry the earlier
  // elements over by moving them.
  for (const char* w : words) ASSERT_NE(a.append_move(counted_text_t(w)), nullptr);
  EXPECT_EQ(counted_text_t::copies, 0);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Going from 8 places to 5 needs a new block, so this is one more transfer that must not copy.
  a.shrink_to_fit();
  EXPECT_EQ(a.capacity(), 5u);
  EXPECT_EQ(counted_text_t::copies, 0);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(ArrayDyn, AppendingOwnElementSurvivesGrowth) {
  array_dyn_t<counted_text_t> a;
  a.append_move(counted_text_t("x"));
  ASSERT_EQ(a.capacity(), 1u);
  ASSERT_NE(a.append(a[0]), nullptr);     // grows: the source moves
  // Two elements plus three do not fit the capacity of 2, so a[1] refers into the block that is
  // being replaced. The value has to be taken from where the element now lives, not from the old
  // address.
  ASSERT_TRUE(a.append_n(3, a[1]));       // grows again
  EXPECT_EQ(texts(a), (std::vector<std::string>{"x", "x", "x", "x", "x"}));

  array_dyn_t<int> b;
  b.append(1);
  b.append(2);
  // Source and target are the same full array. Both the elements and their number, 2, must be
  // those from before the append, although the storage changes in between.
  ASSERT_TRUE(b.append_block_copy(b));
  EXPECT_EQ(values(b), (std::vector<int>{1, 2, 1, 2}));
}

TEST(ArrayDyn, ShrinkToFitAndRelease) {
  array_dyn_t<int> a;
  a.reserve(10);
  a.shrink_to_fit();
  // A capacity of 0 with a block still held differs from the released state below, where the
  // pointer is null. Appending must be able to grow from here as well.
  EXPECT_EQ(a.capacity(), 0u);
  EXPECT_NE(a.data(), nullptr);  // a block of its own, even for no elements
  a.append(4);
  a.append(5);
  EXPECT_EQ(values(a), (std::vector<int>{4, 5}));
  a.release();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.capacity(), 0u);
}

TEST(ArrayDyn, MoveTakesStorageAndCopyAssigns) {
  array_dyn_t<int> a;
  for (int i = 0; i < 3; ++i) a.append(i);
  int* data = a.data();
  array_dyn_t<int> b(std::move(a));
  EXPECT_EQ(b.data(), data);
  // The moved-from array is read on purpose: it must be empty and hold no pointer, or two arrays
  // would own one block.
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.capacity(), 0u);

  array_dyn_t<int> c;
  c.append(9);
  // Assignment replaces the 9 that was there; it does not append to it.
  c = b;
  EXPECT_EQ(values(c), (std::vector<int>{0, 1, 2}));
  // Clearing the target before copying would lose the elements here, since source and target are
  // one.
  c.assign(c);  // itself: nothing
  EXPECT_EQ(values(c), (std::vector<int>{0, 1, 2}));
  array_dyn_t<int> d(c);
  EXPECT_EQ(values(d), (std::vector<int>{0, 1, 2}));
}

TEST(ArrayDyn, AppendDefaultGivesZeroNullNilEmpty) {
  using handle_t = typed_nilable_handle_t<unsigned int, 7>;
  // A nil handle has all bits set, so new elements cannot be made by just zeroing the memory; they
  // have to get the default value of their type.
  array_dyn_t<handle_t> handles;
  handles.append(handle_t(3));
  ASSERT_TRUE(handles.append_default(2));
  EXPECT_EQ(handles[0].value, 3u);
  EXPECT_EQ(handles[1].value, 0xFFFFFFFFu);
  EXPECT_TRUE(handles[2].is_nil());

  array_dyn_t<int*> pointers;
  ASSERT_TRUE(pointers.append_default(2));
  ASSERT_TRUE(pointers.append_null());
  for (int* p : pointers) EXPECT_EQ(p, nullptr);

  array_dyn_t<uint64_t> numbers;
  ASSERT_TRUE(numbers.append_default(3));
  for (uint64_t n : numbers) EXPECT_EQ(n, 0u);
}

TEST(Array, FindResizeCopyInMoveIn) {
  array_dyn_t<int> a;
  for (int v : {5, 7, 5}) a.append(v);
  // With 5 at the places 0 and 2, the search returns the first.
  EXPECT_EQ(a.find(5), 0u);
  EXPECT_EQ(a.find(7), 1u);
  EXPECT_EQ(a.find(9), array_t<int>::npos);
  EXPECT_EQ(a.index_of(&a[2]), 2u);
  EXPECT_TRUE(a.contains(&a[1]));
  // One past the last element is a valid address to form but does not belong to the array.
  EXPECT_FALSE(a.contains(a.data() + 3));

  EXPECT_EQ(*a.copy_in(1, 8), 8);
  ASSERT_TRUE(a.resize(5));
  // Growing keeps the three elements and fills the new places with zeros.
  EXPECT_EQ(values(a), (std::vector<int>{5, 8, 5, 0, 0}));
  ASSERT_TRUE(a.resize(2));
  EXPECT_EQ(values(a), (std::vector<int>{5, 8}));

  array_dyn_t<counted_text_t> t;
  t.append_move(counted_text_t("old"));
  counted_text_t fresh("new");
  t.move_in(0, std::move(fresh));
  EXPECT_EQ(texts(t), std::vector<std::string>{"new"});
  // The text was handed over and not copied, which the element type's assignment would have done.
  EXPECT_EQ(fresh.text, nullptr);
  // Destroying the old element before taking the new one would lose the text here, as both are the
  // same object.
  t.move_in(0, std::move(t[0]));  // onto itself: kept
  EXPECT_EQ(texts(t), std::vector<std::string>{"new"});
}

std::vector<std::string> abc_texts(array_t<counted_text_t>& a) {
  // Emptying first lets the callers use one array again for each case.
  a.clear();
  for (const char* w : {"a", "b", "c"}) a.append_move(counted_text_t(w));
  return texts(a);
}

TEST(Array, RemoveKeepsOrderRemoveFastDoesNot) {
  using v = std::vector<std::string>;
  struct case_t {
    const char* what;
    bool fast;
    uint64_t index;
    v after;
    // The index in front of the removed one, so that the ++i of a loop returns to the place just
    // filled. For index 0 it is npos, which wraps to 0 when incremented.
    uint64_t result;
  } cases[] = {
      {"remove 0", false, 0, {"b", "c"}, array_t<int>::npos},
      {"remove 1", false, 1, {"a", "c"}, 0},
      {"remove 2", false, 2, {"a", "b"}, 1},
      {"remove_fast 0", true, 0, {"c", "b"}, array_t<int>::npos},
      {"remove_fast 1", true, 1, {"a", "c"}, 0},
      {"remove_fast last", true, 2, {"a", "b"}, 1},
  };
  array_dyn_t<counted_text_t> a;
  for (const case_t& c : cases) {
    abc_texts(a);
    // The plain removal shifts the later elements down, while the fast one puts the last element
    // into the gap: removing 0 from a, b, c leaves c, b.
    const uint64_t r = c.fast ? a.remove_fast(c.index) : a.remove(c.index);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(texts(a), c.after) << c.what;
    // The same through the element address.
    abc_texts(a);
    const uint64_t r2 = c.fast ? a.remove_fast_iterator(&a[c.index]) : a.remove(&a[c.index]);
    EXPECT_EQ(r2, c.result) << c.what;
    EXPECT_EQ(texts(a), c.after) << c.what;
  }
}

TEST(Array, RemoveInsideALoopVisitsTheElementThatMovedIn) {
  struct case_t {
    std::vector<int> start;
    std::vector<int> kept;
  } cases[] = {
      {{2, 4, 1, 6, 3, 8}, {1, 3}},  // removing at index 0 twice in a row
      {{1, 2, 2, 2}, {1}},
      {{2}, {}},
      {{1, 3}, {1, 3}},
  };
  for (bool fast : {false, true}) {
    for (const case_t& c : cases) {
      array_dyn_t<int> a;
      for (int v : c.start) a.append(v);
      std::vector<int> visited;
      for (uint64_t i = 0; i < a.size(); ++i) {
        visited.push_back(a[i]);
        // For {2, 4, 1, ...} the 2 is removed at index 0 and i becomes npos. The increment wraps
        // it to 0, where the 4 now stands, so the 4 is seen and removed in turn.
        if (a[i] % 2 == 0) i = fast ? a.remove_fast(i) : a.remove(i);
      }
      std::vector<int> kept = values(a);
      // Fast removal changes the order, so the kept values are sorted before they are compared.
      if (fast) std::sort(kept.begin(), kept.end());
      EXPECT_EQ(kept, c.kept);
      EXPECT_EQ(visited.size(), c.start.size()) << "every element seen exactly once";
    }
  }
}

TEST(ArrayLocal, NeverGrows) {
  array_local_t<int, 8> a;
  int* storage = a.data();
  EXPECT_EQ(a.capacity(), 8u);
  for (int i = 0; i < 8; ++i) ASSERT_NE(a.append(i), nullptr);
  array_dyn_t<int> two;
  two.append(1);
  two.append(2);

  // All eight places are taken, so each way of adding must report failure and leave size, address
  // and values as they were.
  EXPECT_EQ(a.append(8), nullptr);
  EXPECT_EQ(a.append_move(8), nullptr);
  EXPECT_FALSE(a.append_default(1));
  EXPECT_FALSE(a.append_n(1, 8));
  EXPECT_FALSE(a.append_block_copy(two));
  EXPECT_FALSE(a.reserve(9));
  EXPECT_TRUE(a.reserve(8));
  a.shrink_to_fit();
  EXPECT_EQ(a.size(), 8u);
  EXPECT_EQ(a.capacity(), 8u);
  EXPECT_EQ(a.data(), storage);
  EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  a.release();  // keeps the inline storage
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.data(), storage);
  // After the release the inline places can be used again at once.
  EXPECT_NE(a.append(1), nullptr);
}

TEST(ArrayLocal, AssignmentCopiesElementWise) {
  array_local_t<counted_text_t, 4> a;
  a.append_move(counted_text_t("p"));
  a.append_move(counted_text_t("q"));
  array_local_t<counted_text_t, 4> b;
  b.append_move(counted_text_t("z"));
  b = a;
  EXPECT_EQ(texts(b), (std::vector<std::string>{"p", "q"}));
  // Assigning to itself must not clear the elements before they are read.
  b = b;
  EXPECT_EQ(texts(b), (std::vector<std::string>{"p", "q"}));
  array_local_t<counted_text_t, 16> c;
  // The two types differ in capacity, and the assignment goes by the number of elements: two fit
  // easily into sixteen.
  c = a;
  EXPECT_EQ(texts(c), (std::vector<std::string>{"p", "q"}));
}

// Growth from a heap block into large pages and on keeps the elements in
// order; a move takes the storage.
TEST(ArrayLarge, GrowthAcrossLargePagesKeepsElementsAndMoveTakesStorage) {
  array_large_t<uint32_t> a;
  // Enough elements to fill three large pages, so growth has to go beyond a single one.
  const uint32_t count = uint32_t(3 * platform::large_page_bytes / sizeof(uint32_t));
  for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(a.append(i));
  uint32_t misplaced = 0;
  // Mismatches are summed so that a failure gives one message and not one for each element.
  for (uint32_t i = 0; i < count; ++i) misplaced += a[i] != i;
  EXPECT_EQ(misplaced, 0u);
  EXPECT_TRUE(a.resize(count + 5));
  EXPECT_EQ(a[count + 4], 0u);

  uint32_t* data = a.data();
  array_large_t<uint32_t> b(std::move(a));
  EXPECT_EQ(b.data(), data);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.capacity(), 0u);
  // The storage goes back by move assignment, so the address must still be the first one.
  a = std::move(b);
  EXPECT_EQ(a.data(), data);
  EXPECT_EQ(a.size(), count + 5u);
  a.release();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
}

TEST(ArraySized, HoldsItsDefaultElementsAndNeverGrows) {
  // Created full, with size equal to capacity, which leaves no place for the append below.
  array_sized_t<int*> a(3);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a.capacity(), 3u);
  for (int* p : a) EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(a.append_null());
}

TEST(AutoPtrArray, OwnsItsObjects) {
  // Declared outside the inner block so that it outlives the array and also records what the
  // array's destructor deletes.
  std::vector<int> deleted;
  {
    array_dyn_t<auto_ptr_t<tracked_t>> a;
    for (int id = 1; id <= 3; ++id) a.append_move(auto_ptr_t<tracked_t>(new tracked_t(id, &deleted)));
    a.append_null();
    a.append_move(auto_ptr_t<tracked_t>(new tracked_t(5, &deleted)));
    a.append_null();
    a.reserve(100);  // moving to a new block deletes nothing
    EXPECT_TRUE(deleted.empty());

    // The array goes from [1, 2, 3, null, 5, null] to [1, 3, null, 5, null]. Putting 6 at the
    // front replaces 1, and the fast removal then leaves [null, 3, null, 5].
    a.remove(1);  // deletes 2
    EXPECT_EQ(deleted, std::vector<int>{2});
    a.move_in(0, auto_ptr_t<tracked_t>(new tracked_t(6, &deleted)));  // deletes 1
    EXPECT_EQ(deleted, (std::vector<int>{2, 1}));
    a.remove_fast(0);  // deletes 6, the trailing null takes its place
    EXPECT_EQ(deleted, (std::vector<int>{2, 1, 6}));
    EXPECT_EQ(a[0], nullptr);

    deleted.clear();
    a.append_move(auto_ptr_t<tracked_t>(new tracked_t(7, &deleted)));
    // [null, 3, null, 5, 7]: clearing skips the nulls, last first.
    a.clear();
    EXPECT_EQ(deleted, (std::vector<int>{7, 5, 3}));
    EXPECT_EQ(a.size(), 0u);

    deleted.clear();
    a.append_move(auto_ptr_t<tracked_t>(new tracked_t(8, &deleted)));
    a.append_move(auto_ptr_t<tracked_t>(new tracked_t(9, &deleted)));
  }
  EXPECT_EQ(deleted, (std::vector<int>{9, 8}));  // the destructor clears too

  std::vector<int> local_deleted;
  {
    array_local_t<auto_ptr_t<tracked_t>, 2> l;
    l.append_move(auto_ptr_t<tracked_t>(new tracked_t(1, &local_deleted)));
    l.append_move(auto_ptr_t<tracked_t>(new tracked_t(2, &local_deleted)));
    auto_ptr_t<tracked_t> spare(new tracked_t(3, &local_deleted));
    EXPECT_EQ(l.append_move(std::move(spare)), nullptr);
    EXPECT_NE(spare, nullptr);  // a failed append leaves the source alone
  }
  // The spare was declared after the array and so is destroyed first, giving 3. The array then
  // clears from its end, giving 2 and 1.
  EXPECT_EQ(local_deleted, (std::vector<int>{3, 2, 1}));
}

// The sort passes the addresses of two elements, and here each element is itself an owning
// pointer. It is read in place, so ownership stays with the array. The context points to a counter
// of the calls.
int compare_tracked(void* context, const void* a, const void* b) {
  ++*static_cast<int*>(context);
  const int x = (*static_cast<const auto_ptr_t<tracked_t>*>(a))->id;
  const int y = (*static_cast<const auto_ptr_t<tracked_t>*>(b))->id;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compare_int_pointers(void* context, const void* a, const void* b) {
  ++*static_cast<int*>(context);
  // The argument is the address of an int pointer, hence the two dereferences to reach the number.
  const int x = **static_cast<int* const*>(a);
  const int y = **static_cast<int* const*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(ArraySort, SortsPointerElementsOnStackAndHeapScratch) {
  for (uint64_t n : {0, 1, 2, 3, 5, 17, 128, 129, 1000}) {
    std::vector<int> deleted;
    {
      array_dyn_t<auto_ptr_t<tracked_t>> a;
      for (uint64_t i = 0; i < n; ++i) {
        // 1009 is prime and does not divide 7919, so the ids are distinct for up to 1000 elements,
        // yet out of order: 0, 856, 703 and so on.
        const int id = static_cast<int>((i * 7919) % 1009);
        a.append_move(auto_ptr_t<tracked_t>(new tracked_t(id, &deleted)));
      }
      int calls = 0;
      ASSERT_TRUE(a.sort({&calls, compare_tracked}));
      // Sorting moves the owning pointers about, and none of the objects may be deleted on the
      // way.
      EXPECT_TRUE(deleted.empty());
      if (n < 2) {
        EXPECT_EQ(calls, 0);
      } else if (n == 2) {
        EXPECT_EQ(calls, 1);
      }
      ASSERT_EQ(a.size(), n);
      for (uint64_t i = 1; i < n; ++i) EXPECT_LE(a[i - 1]->id, a[i]->id) << n;
    }
    // One deletion for each object shows that no pointer was lost or held twice after the sort.
    EXPECT_EQ(deleted.size(), n);
  }

  // Plain pointers; the array does not own the objects.
  std::vector<int> objects = {4, 1, 3, 1, 2};
  array_dyn_t<int*> p;
  // The pointers refer into the vector, which must keep its size while they are in use. The two
  // equal values must both survive the sort.
  for (int& o : objects) p.append(&o);
  int calls = 0;
  ASSERT_TRUE(p.sort({&calls, compare_int_pointers}));
  std::vector<int> sorted;
  for (int* q : p) sorted.push_back(*q);
  EXPECT_EQ(sorted, (std::vector<int>{1, 1, 2, 3, 4}));
}

class ArrayDeath : public testing::Test {
 protected:
  // In this style each death test runs in a newly started copy of the test program, which does not
  // depend on the threads of the parent. It must be set before the first EXPECT_DEATH.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// "*** ERROR *** : <source>(<line>): <function>: <message>"
std::string report(const char* source, const char* function, const std::string& message) {
  // Source, function and message go into the pattern as they are, so a caller has to escape
  // characters with a meaning in regular expressions, as in the operator[] case.
  return std::string(R"(\*\*\* ERROR \*\*\* : )") + source + R"(\([0-9]+\): .*)" + function + R"(.*: )" + message;
}

TEST_F(ArrayDeath, BadIndexIsFatal) {
  const std::string bounds = R"(Index outside array boundaries: 3 >= 3)";
  const char* src = "qvcore/collections/arrays/arrays_base_impl";
  // Each statement builds its own array of three elements. Index 3, equal to the size, is the
  // first one out of range.
  auto make = [] {
    array_dyn_t<int> a;
    for (int v : {1, 2, 3}) a.append(v);
    return a;
  };
  EXPECT_DEATH(make().element_at(3), report(src, "element_at", bounds));
  EXPECT_DEATH(make()[3], report(src, "operator\\[\\]", bounds));
  EXPECT_DEATH(make().copy_in(3, 0), report(src, "copy_in", bounds));
  EXPECT_DEATH(make().move_in(3, 0), report(src, "move_in", bounds));
  EXPECT_DEATH(make().remove(3), report(src, "remove", bounds));
  EXPECT_DEATH(make().remove_fast(3), report(src, "remove_fast", bounds));
  EXPECT_DEATH(array_dyn_t<int>().element_at(0), report(src, "element_at", "Index outside array boundaries: 0 >= 0"));
}

TEST_F(ArrayDeath, AddressOutsideTheArrayIsFatal) {
  const std::string outside =
      R"(Iterator outside array boundaries: 0x[0-9A-F]{16} <> \[0x[0-9A-F]{16}, 0x[0-9A-F]{16}\))";
  const char* src = "qvcore/collections/arrays/arrays_base_impl";
  array_dyn_t<int> a;
  for (int v : {1, 2, 3}) a.append(v);
  int stranger = 0;
  // The range is half open, so the address just behind the last element is already outside.
  EXPECT_DEATH(a.index_of(a.data() + 3), report(src, "index_of", outside));
  // Removal by address first turns the address into an index, so the report names index_of and not
  // remove.
  EXPECT_DEATH(a.remove(&stranger), report(src, "index_of", outside));
  EXPECT_DEATH(a.remove_fast_iterator(&stranger), report(src, "index_of", outside));
}

TEST_F(ArrayDeath, FailedBlockCopyIsFatal) {
  array_local_t<int, 2> small;
  small.append(1);
  array_local_t<int, 1> tiny;
  array_dyn_t<int> two;
  two.append(1);
  two.append(2);
  // One of two places is taken, so two more elements do not fit. The plain append would return
  // false here, while this form ends the program.
  EXPECT_DEATH(small.append_block_copy_or_abort(two),
               report("qvcore/collections/arrays/arrays_base_impl", "append_block_copy_or_abort",
                      "Failed to append_block_copy array: rhs.size = 2"));
  EXPECT_DEATH(tiny.assign(two), "Failed to append_block_copy array: rhs.size = 2");
}

TEST_F(ArrayDeath, LocalAssignmentFromALargerArrayIsFatal) {
  array_local_t<int, 32> big;
  // 17 elements are one more than the target holds. The report gives this count and not the
  // capacity of 32.
  for (int i = 0; i < 17; ++i) big.append(i);
  array_local_t<int, 16> small;
  EXPECT_DEATH(small = big,
               report("qvcore/collections/arrays/arrays_local_impl", "operator=",
                      "Failed to allocate enough elements to accommodate elements of rhs array: 17 >= 16"));
}

}  // namespace
}  // namespace zarun
