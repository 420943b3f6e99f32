/*
 * Fills a unit with strings, arrays, owned units and links, disposes it, and checks which storage
 * is freed, which pointers become null and which plain values stay. The other tests call the
 * attribute destroyers directly: ties must reach a recording handler, and an unknown type must end
 * the process. Disposing empties a unit without freeing the object, so its fields can still be
 * read until destroy_now.
 */
#include "qvcore/units/unit_base_destroy.h"

#include <gtest/gtest.h>

#include "unit_test_support.h"
#include "unit_test_gadgets.h"

namespace zarun {
namespace {

using test::gadget_u;
using test::make_unit;

class UnitDestroyAttributes : public test::gadget_fixture_t {};

TEST_F(UnitDestroyAttributes, DisposeDestroysEveryLevelsValues) {
  test::fancy_gadget_u* unit = make_unit<test::fancy_gadget_u>(system);
  gadget_u* part = gadget();
  gadget_u* listed = gadget();
  gadget_u* target = gadget();
  link_ptr_t<unit_t> hold_target;
  hold_target.store(target);

  unit->label = "a label long enough to live on the heap";
  unit->tags.append(string_dyn_t("tag"));
  unit->weights.append(1.0f);
  unit->number = 42;
  unit->shine = 0.5f;
  unit->part.store(part);
  unit->parts.append_null();
  unit->parts[0].store(listed);
  unit->target.store(target);
  unit->targets.append_null();
  unit->targets[0].store(target);
  // The three references are hold_target, unit->target and unit->targets[0]. Disposing drops the
  // last two, so target stays live with a count of 1.
  EXPECT_EQ(target->reference_count(), 3u);

  unit->dispose();
  EXPECT_EQ(unit->label.length(), 0u);
  EXPECT_EQ(unit->label.capacity(), 0u);  // storage freed
  EXPECT_EQ(unit->tags.size(), 0u);
  EXPECT_EQ(unit->tags.capacity(), 0u);
  EXPECT_EQ(unit->weights.capacity(), 0u);
  EXPECT_EQ(unit->number, 42);  // plain values stay
  EXPECT_EQ(unit->shine, 0.5f);
  EXPECT_EQ(unit->part.get(), nullptr);
  EXPECT_EQ(unit->parts.size(), 0u);
  EXPECT_EQ(unit->target.get(), nullptr);
  EXPECT_EQ(unit->targets.size(), 0u);
  EXPECT_FALSE(part->is_live());
  EXPECT_FALSE(listed->is_live());
  EXPECT_TRUE(target->is_live());
  EXPECT_EQ(target->reference_count(), 1u);
  EXPECT_EQ(unit->flags.load(), 0u);
  EXPECT_EQ(unit_deferred_count(), 2u);  // part and listed lost their owners
  // The two queued units are part and listed, so the unit itself has to be destroyed by hand.
  test::destroy_now(unit);
}

TEST_F(UnitDestroyAttributes, TiesGoToTheHandlerEvenWhenObsolete) {
  test::scoped_recording_tie_t tie;
  unit_t* unit = make_unit<test::tied_u>(system);
  _destroy_attributes(unit, &test::tied_u::descriptor);
  EXPECT_EQ(tie->calls, (std::vector<std::string>{"destroy tie", "destroy[] old_ties"}));
  test::destroy_now(unit);
}

TEST(UnitDestroyAttributesDeathTest, UnknownTypeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Type 70 is cast in because no enumerator is meant to match it. The unit passed below is null,
  // so the type has to be rejected before the unit is touched.
  const unit_attribute_t bad = {nullptr, 0, static_cast<unit_attr_type_t>(70), 0, nullptr, "bad"};
  EXPECT_DEATH(perform_destroy_attribute(nullptr, &bad),
               "\\[unit\\] Unknown attribute type in _destroy_attributes\\(\\)\\.");
}

}  // namespace
}  // namespace zarun
