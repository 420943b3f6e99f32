/*
 * Checks what the class macros and the base unit operations produce: descriptor fields, attribute
 * records, class ids, flag words, clones and kind tests. A three-class shape tree declared here
 * supplies the descriptors, and the fixture registers them in a unit system that lives for one
 * test. Units come from make_unit, which calls the descriptor's create function with that system's
 * handle, and plain ones go back through destroy_now while the system is still alive. The flag
 * test builds its own systems instead, since it needs four at once with indices counted from 0.
 */
#include "qvcore/units/unit_structs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_proxy.h"
#include "qvcore/units/unit_system.h"
#include "support/message_capture.h"
#include "unit_test_support.h"

namespace zarun {
namespace {

using test::make_unit;

// A small class tree: shape -> (circle, square); shape_base is abstract.
class shape_base_u : public unit_t {
  // Declares the static descriptor and attribute table for the class; the matching define macro
  // below supplies their contents, so a class needs both.
  ZARUN_UNIT_CLASS(shape_base_u)
  float size = 0.0f;
};
class circle_u : public shape_base_u {
  ZARUN_UNIT_CLASS(circle_u)
  float radius = 1.0f;
};
class square_u : public shape_base_u {
  ZARUN_UNIT_CLASS(square_u)
};

// Abstract leaves the descriptor's create pointer null. The class can still be registered and
// matched by kind tests, but make_unit must not be used with it, as it calls that pointer
// unchecked.
ZARUN_UNIT_DEFINE_ABSTRACT(shape_base, unit_t, ZARUN_UNIT_ATTR(size, unit_attr_float, nullptr))
ZARUN_UNIT_DEFINE(circle, shape_base_u, ZARUN_UNIT_ATTR(radius, unit_attr_float, nullptr))
ZARUN_UNIT_DEFINE(square, shape_base_u)

const unit_descriptor_t* const shape_classes[] = {&shape_base_u::descriptor, &circle_u::descriptor,
                                                  &square_u::descriptor};

class UnitStructs : public test::unit_system_fixture_t {
 protected:
  // The bank is a pointer and a count, so the 3 has to follow the length of shape_classes when a
  // class is added or removed.
  UnitStructs() : unit_system_fixture_t({shape_classes, 3}) {}
};

// Fixed hash values are compared as well as computed ones: comparing two calls alone would still
// pass if the hash function changed, while the literals would not.
TEST(UnitClassId, HashOfTheOwnClassName) {
  EXPECT_EQ(unit_class_id_hash("unit_t"), 0xCDE69479u);
  EXPECT_EQ(unit_class_id_hash("unit_proxy_u"), 0x59BDAF29u);
  EXPECT_EQ(unit_class_id_hash(""), 0u);
  EXPECT_EQ(*unit_t::descriptor.class_id, 0xCDE69479u);
  EXPECT_EQ(*unit_proxy_u::descriptor.class_id, 0x59BDAF29u);
  // Derived from the class name, suffix included, not from the type name.
  EXPECT_EQ(*circle_u::descriptor.class_id, unit_class_id_hash("circle_u"));
  EXPECT_NE(*circle_u::descriptor.class_id, unit_class_id_hash("circle"));
}

// Walks the descriptor fields one by one. The type name is the class name without its _u, and the
// parent pointers form a chain that ends with null at unit_t.
TEST_F(UnitStructs, DescriptorsOfDeclaredClasses) {
  EXPECT_STREQ(unit_t::descriptor.type_name.c_str(), "unit");
  EXPECT_STREQ(unit_proxy_u::descriptor.type_name.c_str(), "unit_proxy");
  EXPECT_STREQ(circle_u::descriptor.type_name.c_str(), "circle");
  EXPECT_EQ(unit_t::descriptor.parent, nullptr);
  EXPECT_EQ(unit_proxy_u::descriptor.parent, &unit_t::descriptor);
  EXPECT_EQ(circle_u::descriptor.parent, &shape_base_u::descriptor);
  EXPECT_EQ(shape_base_u::descriptor.create, nullptr);
  EXPECT_NE(circle_u::descriptor.create, nullptr);
  EXPECT_EQ(circle_u::descriptor.destroy, &unit_destroy_function);
  EXPECT_EQ(circle_u::descriptor.size, sizeof(circle_u));
  EXPECT_EQ(circle_u::descriptor.alignment, 8u);
  EXPECT_EQ(*circle_u::descriptor.class_word, 0xFFFFFFFFu);
  EXPECT_EQ(unit_proxy_u::descriptor.thread_safe, 1);
  EXPECT_EQ(circle_u::descriptor.thread_safe, 0);

  // A table lists just the attributes its own class adds. The inherited size is found through the
  // parent descriptor, so radius is the first record here.
  const unit_attribute_t* radius = circle_u::descriptor.attributes;
  EXPECT_STREQ(radius->name, "radius");
  EXPECT_EQ(radius->owner, &circle_u::descriptor);
  EXPECT_EQ(radius->type, unit_attr_float);
  EXPECT_EQ(radius->flags, 0u);
  circle_u* circle = make_unit<circle_u>(system);
  // The offset counts from the start of the whole unit, base class members included, so adding it
  // to the unit's address gives the member itself.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(circle) + radius->offset,
            reinterpret_cast<unsigned char*>(&circle->radius));
  test::destroy_now(circle);
  // An end record closes the table. A class without attributes, such as square_u, still has one,
  // so a loop may read record 0 before testing for the end.
  EXPECT_EQ(radius[1].type, unit_attr_end);
  EXPECT_EQ(radius[1].owner, &circle_u::descriptor);
  EXPECT_EQ(square_u::descriptor.attributes[0].type, unit_attr_end);
}

// In these cases an array code is its element's code plus one: 38 gives 37 and 62 gives 61, while
// a scalar gives itself. Parity alone does not decide it, since 0 is even and not an array.
TEST(UnitAttrType, ArrayCodesAndElementTypes) {
  struct case_t {
    uint32_t type;
    bool is_array;
    uint32_t element;
  };
  const case_t cases[] = {{0, false, 0},   {1, false, 1},   {2, true, 1},    {37, false, 37},
                          {38, true, 37},  {62, true, 61},  {67, false, 67}, {68, true, 67}};
  for (const case_t& c : cases) {
    EXPECT_EQ(unit_attr_type_is_array(c.type), c.is_array) << c.type;
    EXPECT_EQ(unit_attr_type_element_type(static_cast<unit_attr_type_t>(c.type)), c.element) << c.type;
  }
}

TEST(UnitAttrTypeDeathTest, UnknownCodeIsFatal) {
  // The threadsafe style runs the test binary afresh for the child process instead of carrying on
  // from a fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(unit_attr_type_is_array(69), "unit_attr_type_is_array\\(\\): Unknown type\\.");
}

TEST(UnitFlags, NewUnitsCarryTheirSystemIndex) {
  std::vector<std::unique_ptr<unit_system_t>> systems;
  // A plain unit has the top bit set and its system index from bit 25 up, so each system adds
  // 0x02000000: index 3 gives 0x80000000 + 0x06000000 = 0x86000000.
  const uint32_t expected[] = {0x80000000u, 0x82000000u, 0x84000000u, 0x86000000u};
  for (uint32_t i = 0; i < 4; ++i) {
    // The vector keeps the earlier systems alive. If each one ended with its loop pass, its index
    // would be free again and the next system would get 0 too.
    systems.push_back(std::make_unique<unit_system_t>(unit_bank_t{}));
    unit_t* unit = make_unit<unit_t>(*systems.back());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->flags.load(), expected[i]);
    EXPECT_EQ(unit->name, 0u);
    EXPECT_EQ(unit->system_index(), i);
    test::destroy_now(unit);
  }
}

TEST_F(UnitStructs, ProxyCarriesItsFlagAndClonesEmpty) {
  unit_t* proxy = make_unit<unit_proxy_u>(system);
  ASSERT_NE(proxy, nullptr);
  // The system index is 0 here, so the word is 0x80000000 plus the proxy bit 0x08000000. The clone
  // must carry the same bit.
  EXPECT_EQ(proxy->flags.load(), 0x88000000u);
  static_cast<unit_proxy_u*>(proxy)->link.store(proxy);  // a self link must not be copied
  unit_t* copy = proxy->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_descriptor(), &unit_proxy_u::descriptor);
  EXPECT_EQ(copy->flags.load(), 0x88000000u);
  EXPECT_EQ(static_cast<unit_proxy_u*>(copy)->link.get(), nullptr);
  test::destroy_now(copy);
  // The self link holds a reference, and destroy_now is meant for units whose count is 0, so the
  // proxy goes through dispose. It then waits in the deferred list until the fixture's destructor
  // drains it.
  proxy->dispose();  // drops the self link: count 0, queued
  EXPECT_EQ(unit_deferred_count(), 1u);
}

TEST_F(UnitStructs, KindOf) {
  unit_t* circle = make_unit<circle_u>(system);
  unit_t* proxy = make_unit<unit_proxy_u>(system);
  EXPECT_TRUE(unit_is_kind_of(circle, &circle_u::descriptor));
  EXPECT_TRUE(unit_is_kind_of(circle, &shape_base_u::descriptor));
  EXPECT_TRUE(unit_is_kind_of(circle, &unit_t::descriptor));
  EXPECT_FALSE(unit_is_kind_of(circle, &square_u::descriptor));
  EXPECT_FALSE(unit_is_kind_of(circle, &unit_proxy_u::descriptor));
  EXPECT_FALSE(unit_is_kind_of(nullptr, &unit_t::descriptor));
  // An empty proxy matches the shape classes although it derives from none of them. A true result
  // therefore does not prove that the unit can be cast to the target class.
  for (const unit_descriptor_t* target : shape_classes) {
    EXPECT_TRUE(unit_is_kind_of(proxy, target));
    EXPECT_TRUE(unit_is_kind_of_id(proxy, *target->class_id));
  }
  // The id form follows the parent chain as well: circle_u matches its parent's id and the root's,
  // but not that of its sibling square_u.
  EXPECT_TRUE(unit_is_kind_of_id(circle, unit_class_id_hash("shape_base_u")));
  EXPECT_TRUE(unit_is_kind_of_id(circle, 0xCDE69479u));
  EXPECT_FALSE(unit_is_kind_of_id(circle, unit_class_id_hash("square_u")));
  test::destroy_now(circle);
  test::destroy_now(proxy);
}

TEST_F(UnitStructs, RootOperations) {
  unit_t* unit = make_unit<unit_t>(system);
  EXPECT_FALSE(unit->accepts_unknown_attributes());
  EXPECT_TRUE(unit->prepare_for_saving());
  EXPECT_TRUE(unit->recover_after_saving());
  EXPECT_TRUE(unit->post_load());
  unit->on_created();
  unit->reserved_slot_4();
  unit->reserved_slot_5();
  EXPECT_EQ(unit->get_descriptor(), &unit_t::descriptor);

  test::message_capture_t capture;
  const uint64_t seven = 7;
  // The index argument has three forms: null for a scalar, all ones for an append, which prints as
  // empty brackets, and otherwise an element number. A null value text prints as <N/A>.
  const uint64_t append = ~uint64_t{0};
  // An unknown attribute is reported and skipped, yet the call returns true, so the warning is the
  // sole sign that data was ignored.
  EXPECT_TRUE(unit->handle_unknown_attribute("speed", nullptr, "3"));
  EXPECT_TRUE(unit->handle_unknown_attribute("speed", &append, nullptr));
  EXPECT_TRUE(unit->handle_unknown_attribute("speed", &seven, "4"));
  const std::vector<test::captured_message_t> expected = {
      {msg_level_warning, "[unit] Ignored unknown attribute speed = 3"},
      {msg_level_warning, "[unit] Ignored unknown attribute speed[] = <N/A>"},
      {msg_level_warning, "[unit] Ignored unknown attribute speed[7] = 4"},
  };
  EXPECT_EQ(capture.messages, expected);
  test::destroy_now(unit);
}

TEST_F(UnitStructs, CreatedMembersTakeTheirDefaults) {
  circle_u* circle = make_unit<circle_u>(system);
  EXPECT_EQ(circle->size, 0.0f);
  EXPECT_EQ(circle->radius, 1.0f);
  EXPECT_EQ(circle->reference_count(), 0u);
  // A new unit is live with a count of 0: creation takes no reference, which is why destroy_now
  // may end it directly.
  EXPECT_TRUE(circle->is_live());
  test::destroy_now(circle);
}

}  // namespace
}  // namespace zarun
