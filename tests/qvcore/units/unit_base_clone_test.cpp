/*
 * Clones units and single attributes and checks what the copy shares with its source. Owned units
 * are cloned in turn, links point at the same target as before, and plain values and arrays are
 * copied. Flag words and reference counts serve as evidence, so the tests are exact about who
 * holds a unit at each point. Units that no link or owner holds must be disposed and then
 * destroyed by the test itself. The later tests cover names, a clone that fails partway, and an
 * attribute type the cloner does not know.
 */
#include "qvcore/units/unit_base_clone.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qvcore/units/unit_name.h"
#include "support/message_capture.h"
#include "unit_test_support.h"
#include "unit_test_gadgets.h"

namespace zarun {
namespace {

using test::gadget_u;
using test::make_unit;

class UnitClone : public test::gadget_fixture_t {};

// The source has one owned part, two owned children and two links to the same other unit, so both
// kinds of pointer are tested as single values and as arrays.
TEST_F(UnitClone, DeepAlongOwnersShallowAlongLinks) {
  link_ptr_t<unit_t> hold;
  gadget_u* source = gadget();
  hold.store(source);
  gadget_u* other = gadget();
  link_ptr_t<unit_t> hold_other;
  hold_other.store(other);

  gadget_u* part = gadget();
  part->label = "wheel";
  part->number = 4;
  source->part.store(part);
  for (int i = 0; i < 2; ++i) {
    unit_t* child = gadget();
    source->parts.append_null();
    source->parts[source->parts.size() - 1].store(child);
  }
  source->target.store(other);
  source->targets.append_null();
  source->targets[0].store(other);
  // One reference each from hold_other, source->target and source->targets[0].
  EXPECT_EQ(other->reference_count(), 3u);

  unit_t* copy_unit = source->clone();
  ASSERT_NE(copy_unit, nullptr);
  gadget_u* copy = static_cast<gadget_u*>(copy_unit);
  link_ptr_t<unit_t> hold_copy;
  EXPECT_EQ(copy->flags.load(), 0x80000000u);  // live, count 0, not owned, system 0
  hold_copy.store(copy);

  ASSERT_NE(copy->part.get(), nullptr);
  // A different address with the same label and number: the part was cloned, not shared. Its flag
  // word shows that the copy owns it, with a single reference.
  EXPECT_NE(copy->part.get(), part);
  EXPECT_EQ(copy->part->get_descriptor(), &gadget_u::descriptor);
  EXPECT_STREQ(static_cast<gadget_u*>(copy->part.get())->label.c_str(), "wheel");
  EXPECT_EQ(static_cast<gadget_u*>(copy->part.get())->number, 4);
  EXPECT_EQ(copy->part->flags.load(), 0xA0000001u);
  ASSERT_EQ(copy->parts.size(), 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy->parts[i].get(), source->parts[i].get());
    EXPECT_EQ(copy->parts[i]->flags.load(), 0xA0000001u);
  }
  EXPECT_EQ(copy->target.get(), other);
  ASSERT_EQ(copy->targets.size(), 1u);
  EXPECT_EQ(copy->targets[0].get(), other);
  // The copy's two links add two references to the three counted before the clone.
  EXPECT_EQ(other->reference_count(), 5u);
}

// The source is of a derived class, and shine is checked along with the base attributes, so a
// clone that stopped at the base class would fail.
TEST_F(UnitClone, ValuesAndDerivedLevels) {
  test::fancy_gadget_u* source = make_unit<test::fancy_gadget_u>(system);
  source->label = "lamp";
  source->tags.append(string_dyn_t("a"));
  source->tags.append(string_dyn_t("b"));
  source->code = token_t(12345);
  source->position = {1.0f, 2.0f, 3.0f};
  source->weights.append(0.5f);
  source->boxes.append_default(2);
  // Only the second box is changed. The first keeps its default minimum, the largest finite float,
  // which the copy must reproduce.
  source->boxes[1].min.x = -1.0f;
  source->matrix.m[3][2] = 7.0f;
  source->flag = true;
  source->wide = -5;
  source->shine = 0.25f;

  unit_t* copy_unit = source->clone();
  ASSERT_NE(copy_unit, nullptr);
  ASSERT_EQ(copy_unit->get_descriptor(), &test::fancy_gadget_u::descriptor);
  test::fancy_gadget_u* copy = static_cast<test::fancy_gadget_u*>(copy_unit);
  EXPECT_STREQ(copy->label.c_str(), "lamp");
  // Equal text at different addresses: the copy has its own characters, so destroying one unit
  // leaves the other's label intact.
  EXPECT_NE(copy->label.c_str(), source->label.c_str());
  ASSERT_EQ(copy->tags.size(), 2u);
  EXPECT_STREQ(copy->tags[1].c_str(), "b");
  EXPECT_EQ(copy->code, token_t(12345));
  EXPECT_EQ(copy->position.z, 3.0f);
  ASSERT_EQ(copy->weights.size(), 1u);
  ASSERT_EQ(copy->boxes.size(), 2u);
  EXPECT_EQ(copy->boxes[1].min.x, -1.0f);
  EXPECT_EQ(copy->boxes[0].min.x, 3.402823466e38f);
  EXPECT_EQ(copy->matrix.m[3][2], 7.0f);
  EXPECT_TRUE(copy->flag);
  EXPECT_EQ(copy->wide, -5);
  EXPECT_EQ(copy->shine, 0.25f);
  // No link was ever stored for these two units, so no reference count will free them.
  for (unit_t* unit : {copy_unit, static_cast<unit_t*>(source)}) {
    unit->dispose();
    test::destroy_now(unit);
  }
}

// Cloning an array attribute replaces the destination's elements instead of adding to them.
// Weights and parts are empty in the source, so they must end up empty in the destination as well.
TEST_F(UnitClone, ArraysReplaceTheDestinationsElements) {
  gadget_u* source = gadget();
  gadget_u* destination = gadget();
  source->tags.append(string_dyn_t("new"));
  destination->tags.append(string_dyn_t("old1"));
  destination->tags.append(string_dyn_t("old2"));
  destination->weights.append(9.0f);
  unit_t* old_part = gadget();
  destination->parts.append_null();
  destination->parts[0].store(old_part);

  for (const char* name : {"tag", "weights", "parts"})
    EXPECT_TRUE(perform_clone_attribute_to(source, test::gadget_attribute(name), destination)) << name;
  ASSERT_EQ(destination->tags.size(), 1u);
  EXPECT_STREQ(destination->tags[0].c_str(), "new");
  EXPECT_EQ(destination->weights.size(), 0u);
  EXPECT_EQ(destination->parts.size(), 0u);
  EXPECT_FALSE(old_part->is_live());  // the replaced owner was released
  for (unit_t* unit : {static_cast<unit_t*>(source), static_cast<unit_t*>(destination)}) {
    unit->dispose();
    test::destroy_now(unit);
  }
}

// The links still hold the target after its disposal, but cloning goes through the live test, so
// the copy gets null. The array keeps its length of 1, with a null element in place of the dead
// link.
TEST_F(UnitClone, ALinkToADisposedTargetIsCopiedAsNull) {
  gadget_u* source = gadget();
  gadget_u* target = gadget();
  source->target.store(target);
  source->targets.append_null();
  source->targets[0].store(target);
  target->dispose();
  // The reference count is part of this word, so finding it unchanged after the clone proves that
  // the copy took no reference, and released none.
  const uint32_t flags = target->flags.load();

  unit_t* copy = source->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<gadget_u*>(copy)->target.get(), nullptr);
  ASSERT_EQ(static_cast<gadget_u*>(copy)->targets.size(), 1u);
  EXPECT_EQ(static_cast<gadget_u*>(copy)->targets[0].get(), nullptr);
  EXPECT_EQ(target->flags.load(), flags);
  for (unit_t* unit : {copy, static_cast<unit_t*>(source)}) {
    unit->dispose();
    test::destroy_now(unit);
  }
  unit_drain_deferred();  // the target went to zero with the source's links
}

// A name leads to one unit, so the clone does not take it over. The copy's text is the nameless
// form made from its own address, and looking up the name still finds the source.
TEST_F(UnitClone, TheCopyOfANamedUnitHasNoName) {
  gadget_u* source = gadget();
  array_dyn_t<token_t> tokens;
  ASSERT_TRUE(unit_name_parse(&tokens, "named.gadget"));
  source->name = unit_name_create_name(tokens, source);
  ASSERT_NE(source->name, 0u);
  unit_t* copy = source->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, 0u);
  string_dyn_t text, expected;
  unit_name_text(text, copy->name, copy);
  make_nameless_unit_name(expected, reinterpret_cast<uintptr_t>(copy));
  EXPECT_STREQ(text.c_str(), expected.c_str());
  EXPECT_EQ(unit_name_find_unit("named.gadget"), source);
  for (unit_t* unit : {copy, static_cast<unit_t*>(source)}) {
    unit->dispose();
    test::destroy_now(unit);
  }
}

// The handler is told to refuse the clone of the child's tie. The child's clone then fails, which
// fails the part attribute and with it the whole source, so the messages come from the innermost
// unit outwards.
TEST_F(UnitClone, AFailingOwnedChildFailsTheParent) {
  test::scoped_recording_tie_t tie;
  tie->clone_result = false;
  gadget_u* source = gadget();
  unit_t* child = make_unit<test::tied_u>(system);
  source->part.store(child);

  test::message_capture_t capture;
  EXPECT_EQ(source->clone(), nullptr);  // the half-built copies are freed (checked by the sanitizers)
  string_dyn_t child_name, source_name;
  unit_name_text(child_name, 0, child);
  unit_name_text(source_name, 0, source);
  const std::vector<test::captured_message_t> expected = {
      {msg_level_error, std::string("[unit] Failed to clone the the attribute 'tie' of unit '") +
                            child_name.c_str() + "' (type 'tied')."},
      {msg_level_error, std::string("[unit] Failed to clone the the attribute 'part' of unit '") +
                            source_name.c_str() + "' (type 'gadget')."},
  };
  EXPECT_EQ(capture.messages, expected);
  // The obsolete tie array is neither cloned nor skipped by disposal.
  EXPECT_EQ(tie->calls, (std::vector<std::string>{"clone tie", "destroy tie", "destroy[] old_ties"}));
  source->dispose();
  test::destroy_now(source);
  unit_drain_deferred();
}

// The destination starts with an owned unit, so emptying it must also release that unit, which is
// no longer live afterwards.
TEST_F(UnitClone, OwnerPointerClone) {
  unit_ptr_t source, destination;
  unit_t* old = gadget();
  destination.store(old);
  EXPECT_TRUE(unit_ptr_clone(destination, source));  // a null source empties the destination
  EXPECT_EQ(destination.get(), nullptr);
  EXPECT_FALSE(old->is_live());
  source.store(gadget());
  EXPECT_TRUE(unit_ptr_clone(destination, source));
  ASSERT_NE(destination.get(), nullptr);
  EXPECT_NE(destination.get(), source.get());
  EXPECT_EQ(destination->flags.load(), 0xA0000001u);
}

TEST(UnitCloneDeathTest, UnknownTypeIsFatal) {
  // This style runs the test program anew for the death check instead of continuing in a forked
  // copy, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const unit_attribute_t bad = {nullptr, 0, static_cast<unit_attr_type_t>(69), 0, nullptr, "bad"};
  // Both units are null, which is enough here: the type is rejected before either of them is used.
  EXPECT_DEATH(perform_clone_attribute_to(nullptr, &bad, nullptr),
               "\\[unit\\] Unknown attribute type in _clone_attributes_to\\(\\)\\.");
}

}  // namespace
}  // namespace zarun
