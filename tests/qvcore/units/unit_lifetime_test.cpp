/*
 * Walks units through owning pointers, links, disposal and the deferred list, checking the flag
 * word and the number of destructions after the steps. A unit whose count drops to zero is queued,
 * not destroyed; unit_drain_deferred later destroys those that are still unreferenced. The flag
 * word holds the reference count in its low bits and the live and owner marks in its top three.
 * Owners and links both count as references, but releasing an owner also disposes the unit.
 */
#include "qvcore/units/unit_lifetime.h"

#include <gtest/gtest.h>

#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_system.h"
#include "unit_test_support.h"

namespace zarun {
namespace {

using test::make_unit;

// Shared by the whole program, so each test has to start it at 0; the fixture's constructor does
// that.
int g_destroyed = 0;

// Counts its destructions; owns one unit and links another.
class holder_u : public unit_t {
  ZARUN_UNIT_CLASS(holder_u)
  ~holder_u() override { ++g_destroyed; }
  unit_ptr_t child;
  link_ptr_t<unit_t> buddy;
};
ZARUN_UNIT_DEFINE(holder, unit_t, ZARUN_UNIT_ATTR(child, unit_attr_owner, nullptr),
                  ZARUN_UNIT_ATTR(buddy, unit_attr_link, nullptr))

const unit_descriptor_t* const holder_bank[] = {&holder_u::descriptor};

class UnitLifetime : public test::unit_system_fixture_t {
 protected:
  UnitLifetime() : unit_system_fixture_t({holder_bank, 1}) { g_destroyed = 0; }
  holder_u* make() { return make_unit<holder_u>(system); }
};

TEST_F(UnitLifetime, OwnerAndLinkFlagSequences) {
  holder_u* unit = make();
  unit_ptr_t owners[4];
  link_ptr_t<unit_t> link, late_link;
  // The steps run on the same unit and pointers, so each expected value depends on the steps
  // before it. The lambdas capture nothing, which lets them convert to a plain function pointer;
  // what they work on comes in as arguments.
  struct step_t {
    const char* what;
    void (*run)(holder_u*, unit_ptr_t*, link_ptr_t<unit_t>&, link_ptr_t<unit_t>&);
    uint32_t flags;
  };
  // The top bit is the live mark and the two below it count owners up to 3. One owner gives
  // 0xA0000001, two give 0xC0000002, three give 0xE0000003. Releasing an owner clears all three
  // marks and takes one off the count, so 0xE0000005 becomes 4.
  const step_t steps[] = {
      {"first owner", [](holder_u* u, unit_ptr_t* o, auto&, auto&) { o[0].store(u); }, 0xA0000001u},
      {"second owner", [](holder_u* u, unit_ptr_t* o, auto&, auto&) { o[1].store(u); }, 0xC0000002u},
      {"third owner", [](holder_u* u, unit_ptr_t* o, auto&, auto&) { o[2].store(u); }, 0xE0000003u},
      // The owner marks saturate: the live bit survives a fourth owner.
      {"fourth owner", [](holder_u* u, unit_ptr_t* o, auto&, auto&) { o[3].store(u); }, 0xE0000004u},
      {"link", [](holder_u* u, unit_ptr_t*, auto& l, auto&) { l.store(u); }, 0xE0000005u},
      // Releasing one owner disposes the unit although three others point to it.
      {"release an owner", [](holder_u*, unit_ptr_t* o, auto&, auto&) { o[3].release(); }, 0x00000004u},
      {"link to a disposed unit", [](holder_u* u, unit_ptr_t*, auto&, auto& late) { late.store(u); }, 0x00000004u},
      {"release the link", [](holder_u*, unit_ptr_t*, auto& l, auto&) { l.release(); }, 0x00000003u},
      {"release the rest", [](holder_u*, unit_ptr_t* o, auto&, auto&) { unit_ptr_release_range(o, 3); },
       0x00000000u},
  };
  for (const step_t& step : steps) {
    step.run(unit, owners, link, late_link);
    EXPECT_EQ(unit->flags.load(), step.flags) << step.what;
  }
  // Storing a link to a disposed unit leaves the link null and adds no reference, which is why
  // that step kept the count at 4.
  EXPECT_EQ(late_link.get(), nullptr);
  EXPECT_EQ(unit_deferred_count(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(unit_deferred_count(), 0u);
}

TEST_F(UnitLifetime, StoreFromClearsTheVariable) {
  unit_t* variable = make();
  unit_t* const unit = variable;
  unit_ptr_t owner;
  owner.store_from(variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(owner.get(), unit);
  EXPECT_EQ(unit->flags.load(), 0xA0000001u);
}

TEST_F(UnitLifetime, QueuedAtZeroAndFreedByTheDrain) {
  link_ptr_t<unit_t> link;
  link.store(make());
  link.release();
  EXPECT_EQ(unit_deferred_count(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(UnitLifetime, AUnitQueuedTwiceIsDestroyedOnce) {
  holder_u* unit = make();
  link_ptr_t<unit_t> link;
  link.store(unit);
  link.release();
  link.store(unit);  // still live: referenced again while queued
  link.release();
  // Each drop to zero adds an entry, even when the unit is already in the list. The drain has to
  // cope with the second entry after the first one destroyed the unit.
  EXPECT_EQ(unit_deferred_count(), 2u);
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(unit_deferred_count(), 0u);
}

TEST_F(UnitLifetime, AUnitReferencedAgainSurvivesTheDrain) {
  holder_u* unit = make();
  link_ptr_t<unit_t> link;
  link.store(unit);
  link.release();
  link.store(unit);
  // The entry is taken out while the count is 1, so the unit is spared. It gets into the list
  // again with the next drop to zero.
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(unit->reference_count(), 1u);
  link.release();
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(UnitLifetime, DrainCascadesThroughOwnedAndLinkedUnits) {
  holder_u* parent = make();
  holder_u* child = make();
  holder_u* grandchild = make();
  holder_u* buddy = make();
  parent->child.store(child);
  child->child.store(grandchild);
  parent->buddy.store(buddy);
  {
    link_ptr_t<unit_t> link;
    link.store(parent);
  }
  // The parent is destroyed while still live: its members let go of the rest.
  EXPECT_EQ(unit_deferred_count(), 1u);
  // Destroying the parent queues child and buddy, and destroying child queues grandchild. One call
  // has to follow such additions until the list is empty.
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 4);
  EXPECT_EQ(unit_deferred_count(), 0u);
}

TEST_F(UnitLifetime, AQueuedUnitLinkedByAnotherQueuedUnit) {
  holder_u* first = make();
  holder_u* second = make();
  link_ptr_t<unit_t> link;
  link.store(second);
  link.release();  // second queued with count 0
  first->buddy.store(second);
  link.store(first);
  link.release();  // first queued; it holds the only reference to second
  EXPECT_EQ(unit_deferred_count(), 2u);
  // If second is taken out first, its count of 1 spares it, and it is queued again once first is
  // destroyed and drops its link. Neither may be destroyed twice or left over.
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(UnitLifetime, DisposeUnowned) {
  holder_u* owned = make();
  unit_ptr_t owner;
  owner.store(owned);
  unit_dispose_unowned(owned);
  // An owned unit is left exactly as it was, with one owner and one reference.
  EXPECT_EQ(owned->flags.load(), 0xA0000001u);

  holder_u* loose = make();
  unit_dispose_unowned(loose);
  // No reference was ever dropped here, so disposing has to queue the unit itself; otherwise
  // nothing would free it.
  EXPECT_EQ(loose->flags.load(), 0u);
  EXPECT_EQ(unit_deferred_count(), 1u);
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 1);
}

// Uses no fixture, because the fixture's own unit system would keep the deferred list alive.
TEST(UnitLifetimeTeardown, DroppingAReferenceAfterTheLastSystemQueuesNothing) {
  g_destroyed = 0;
  link_ptr_t<unit_t> link;
  unit_t* unit = nullptr;
  {
    const unit_descriptor_t* const bank[] = {&holder_u::descriptor};
    unit_system_t system(unit_bank_t{bank, 1});
    unit = make_unit<holder_u>(system);
    link.store(unit);
  }
  EXPECT_FALSE(unit_deferred_list_exists());
  link.release();  // the deferred list is gone: the unit stays allocated
  EXPECT_EQ(unit_deferred_count(), 0u);
  unit_drain_deferred();
  EXPECT_EQ(g_destroyed, 0);
  // With no list left to drain, the unit has to be freed by hand.
  test::destroy_now(unit);
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
}  // namespace zarun
