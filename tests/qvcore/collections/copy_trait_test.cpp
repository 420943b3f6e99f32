/*
 * Checks the copying that copy_trait_t provides for an element type and a copyable flag.
 * expect_copies drives its three calls, one for a lone value and two for array elements, with
 * types and flags for which copying must work. The death test drives the same three calls with the
 * flag false and types that are not plain values, and expects the process to end with a report.
 */
#include "qvcore/collections/copy_trait.h"

#include <gtest/gtest.h>

#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/collections/typed_nilable_handle.h"

namespace zarun {
namespace {

struct object_t {
  virtual ~object_t() = default;
};

// A value that can be copied only through its assignment.
struct named_t {
  std::string name;
  bool operator==(const named_t&) const = default;
};

template <typename T, bool copyable>
void expect_copies(const T& a, const T& b) {
  using trait = copy_trait_t<T, copyable>;
  T whole = a;
  trait::copy(whole, b);
  EXPECT_EQ(whole, b);

  array_dyn_t<T> array;
  ASSERT_NE(trait::array_append_copy(array, a), nullptr);
  // The source lies inside the array being appended to, so its value must survive even if the
  // append moves the storage.
  ASSERT_NE(trait::array_append_copy(array, array[0]), nullptr);  // from itself
  // Overwrites element 1, until now a copy of a, and returns a pointer to it; element 0 must keep
  // its value.
  EXPECT_EQ(*trait::array_copy_in(array, 1, b), b);
  EXPECT_EQ(array[0], a);
  EXPECT_EQ(array[1], b);
}

TEST(CopyTrait, PlainValuesAlwaysCopy) {
  expect_copies<int, true>(1, 2);
  expect_copies<int, false>(1, 2);
  int x = 0, y = 0;
  expect_copies<int*, false>(&x, &y);
  using handle_t = typed_nilable_handle_t<unsigned int, 3>;
  expect_copies<handle_t, false>(handle_t(4), handle_t());
}

TEST(CopyTrait, CopyableValuesCopyThroughAssignment) { expect_copies<named_t, true>({"a"}, {"bc"}); }

TEST(CopyTrait, UncopyableCopiesAreFatal) {
  // In this style each death statement runs in a re-executed copy of the test program, so the
  // objects here stay unchanged between the checks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* report =
      R"(\*\*\* ERROR \*\*\* : qvcore/collections/traits/trait_copy\([0-9]+\): .*: Attempt to copy an uncopyable object\.)";
  using trait = copy_trait_t<named_t, false>;
  named_t a{"a"}, b{"b"};
  array_dyn_t<named_t> array;
  array.append(a);
  EXPECT_DEATH(trait::copy(a, b), report);
  EXPECT_DEATH(trait::array_copy_in(array, 0, b), report);
  EXPECT_DEATH(trait::array_append_copy(array, b), report);

  // Owning pointers have no copy at all; the uncopyable policy still compiles.
  using owned_trait = copy_trait_t<auto_ptr_t<object_t>, false>;
  array_dyn_t<auto_ptr_t<object_t>> owned;
  // Element 0 must exist, because two of the checks below use it as the target of the copy.
  owned.append_move(auto_ptr_t<object_t>(new object_t));
  auto_ptr_t<object_t> other(new object_t);
  EXPECT_DEATH(owned_trait::array_append_copy(owned, other), report);
  EXPECT_DEATH(owned_trait::array_copy_in(owned, 0, other), report);
  EXPECT_DEATH(owned_trait::copy(owned[0], other), report);
}

}  // namespace
}  // namespace zarun
