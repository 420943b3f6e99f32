/*
 * Exercises reading, writing, appending and checking unit attributes through their descriptions,
 * then the small position and quaternion helpers. The access tests look attributes up by name on
 * gadget units and compare the accessor's answer with the member itself. The check tests build
 * attribute descriptions by hand, one per table row, and compare result codes. Resource ties go to
 * a recording handler, installed for the length of a test, whose call list shows which requests
 * reached it. Units made through the fixture stay referenced until teardown, and that reference is
 * part of the counts the tests expect.
 */
#include "qvcore/units/unit_attribute_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qvcore/units/unit_proxy.h"
#include "unit_test_support.h"
#include "unit_test_gadgets.h"

namespace zarun {
namespace {

using test::gadget_attribute;
using test::gadget_u;
using test::make_unit;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Tests use the raw pointers from make() freely, because the links in held keep every such unit
// referenced until TearDown.
class UnitAttributeAccess : public test::gadget_fixture_t {
 protected:
  // Every unit made here is held by a link until the test ends, then
  // disposed and left to the fixture's drain.
  void TearDown() override {
    // Dispose comes first, while the links still reach the units; clearing then drops the
    // references. A unit that a test has already disposed is disposed a second time here.
    for (link_ptr_t<unit_t>& link : held) link->dispose();
    held.clear();
  }
  // Storing into a link adds one reference, so a fresh unit from make() has a count of 1. The
  // store happens while the unit is live, since a link refuses a disposed one and would stay null.
  template <typename T = gadget_u>
  T* make() {
    T* unit = make_unit<T>(system);
    held.append_null();
    held[held.size() - 1].store(unit);
    return unit;
  }
  array_dyn_t<link_ptr_t<unit_t>> held;
};

// Whether an access is allowed depends on the attribute's type, not on the value at hand: a
// conversion must be lossless for the whole type, and anything else returns false.
TEST_F(UnitAttributeAccess, IntegersWidenButNeverNarrow) {
  gadget_u* unit = make();
  int32_t value = 0;
  int64_t wide = 0;
  // A negative value shows that the 16-bit member is sign-extended on the way to 32 bits; zero
  // extension would give 65533.
  unit->small = -3;
  EXPECT_TRUE(unit_attribute_get_int32(unit, gadget_attribute("small"), value));
  EXPECT_EQ(value, -3);
  EXPECT_TRUE(unit_attribute_set_int32(unit, gadget_attribute("number"), -7));
  EXPECT_TRUE(unit_attribute_get_int32(unit, gadget_attribute("number"), value));
  EXPECT_EQ(value, -7);
  EXPECT_TRUE(unit_attribute_set_int32(unit, gadget_attribute("mode"), 2));
  EXPECT_EQ(unit->mode, 2);
  // 64-bit: stored sign-extended, never read back narrowed.
  EXPECT_TRUE(unit_attribute_set_int32(unit, gadget_attribute("wide"), -1));
  EXPECT_EQ(unit->wide, -1);
  // The member holds -1, which would fit 32 bits, yet the read is refused because the attribute is
  // 64 bits wide.
  EXPECT_FALSE(unit_attribute_get_int32(unit, gadget_attribute("wide"), value));
  // Refused although 1 fits 16 bits, for the same reason in the other direction.
  EXPECT_FALSE(unit_attribute_set_int32(unit, gadget_attribute("small"), 1));
  EXPECT_FALSE(unit_attribute_get_int32(unit, gadget_attribute("label"), value));
  EXPECT_FALSE(unit_attribute_get_int32(unit, gadget_attribute("old_label"), value));
  // A null attribute is a plain failure, so the result of a failed lookup can be passed straight
  // in.
  EXPECT_FALSE(unit_attribute_get_int32(unit, nullptr, value));

  // After these appends numbers holds -100000 and -2, shorts holds -9, and wides holds -5 and -6.
  // The value -100000 does not fit 16 bits, so it also proves that 32-bit elements are stored
  // whole.
  EXPECT_TRUE(unit_attribute_append_int32(unit, gadget_attribute("numbers"), -100000));
  EXPECT_TRUE(unit_attribute_append_int16(unit, gadget_attribute("numbers"), -2));
  EXPECT_TRUE(unit_attribute_append_int16(unit, gadget_attribute("shorts"), -9));
  EXPECT_TRUE(unit_attribute_append_int32(unit, gadget_attribute("wides"), -5));
  EXPECT_TRUE(unit_attribute_append_int16(unit, gadget_attribute("wides"), -6));
  // Two different refusals: a 32-bit value does not go into 16-bit elements, and number is a
  // single value, not an array.
  EXPECT_FALSE(unit_attribute_append_int32(unit, gadget_attribute("shorts"), 1));
  EXPECT_FALSE(unit_attribute_append_int32(unit, gadget_attribute("number"), 1));

  EXPECT_TRUE(unit_attribute_get_int32_element(unit, gadget_attribute("numbers"), 1, value));
  EXPECT_EQ(value, -2);
  EXPECT_TRUE(unit_attribute_get_int32_element(unit, gadget_attribute("shorts"), 0, value));
  EXPECT_EQ(value, -9);
  // Index 2 equals the size of numbers, the first index out of range; the call returns false
  // instead of growing the array.
  EXPECT_FALSE(unit_attribute_get_int32_element(unit, gadget_attribute("numbers"), 2, value));
  EXPECT_FALSE(unit_attribute_get_int32_element(unit, gadget_attribute("wides"), 0, value));
  // The 64-bit getter accepts elements of all three widths, whereas the 32-bit one above turns
  // down the 64-bit array.
  EXPECT_TRUE(unit_attribute_get_int64_element(unit, gadget_attribute("numbers"), 0, wide));
  EXPECT_EQ(wide, -100000);
  EXPECT_TRUE(unit_attribute_get_int64_element(unit, gadget_attribute("shorts"), 0, wide));
  EXPECT_EQ(wide, -9);
  EXPECT_TRUE(unit_attribute_get_int64_element(unit, gadget_attribute("wides"), 1, wide));
  EXPECT_EQ(wide, -6);
  EXPECT_FALSE(unit_attribute_get_int64_element(unit, gadget_attribute("wides"), 2, wide));
}

// Capacity, size and text appends work on array attributes only. Asking for room does not change
// the size: after a request for 10 and one append, the size is 1.
TEST_F(UnitAttributeAccess, ArraySizesCapacityAndText) {
  gadget_u* unit = make();
  // Starts at a value no expectation uses, so a getter that returned true without writing would be
  // noticed.
  uint64_t count = 99;
  EXPECT_TRUE(unit_attribute_request_capacity(unit, gadget_attribute("tag"), 10));
  EXPECT_GE(unit->tags.capacity(), 10u);
  EXPECT_TRUE(unit_attribute_append_text(unit, gadget_attribute("tag"), "first"));
  // Text appended to codes is converted to a token. The empty text is valid and becomes token 0,
  // while text that cannot be a token is refused and adds no element, which is why the size below
  // is 2 and not 3.
  EXPECT_TRUE(unit_attribute_append_text(unit, gadget_attribute("codes"), "abc"));
  EXPECT_TRUE(unit_attribute_append_text(unit, gadget_attribute("codes"), ""));
  EXPECT_FALSE(unit_attribute_append_text(unit, gadget_attribute("codes"), "not a token"));
  EXPECT_FALSE(unit_attribute_append_text(unit, gadget_attribute("label"), "x"));
  EXPECT_TRUE(unit_attribute_get_size(unit, gadget_attribute("tag"), count));
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(unit->tags[0].c_str(), "first");
  EXPECT_TRUE(unit_attribute_get_size(unit, gadget_attribute("codes"), count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(unit->codes[1], token_t(0));
  EXPECT_FALSE(unit_attribute_get_size(unit, gadget_attribute("label"), count));
  EXPECT_FALSE(unit_attribute_get_size(unit, gadget_attribute("old_label"), count));
  EXPECT_FALSE(unit_attribute_request_capacity(unit, gadget_attribute("number"), 4));
}

// Pointer writes through the accessors follow the rules of the link and owner members they land
// in, seen here through reference counts and flag words.
TEST_F(UnitAttributeAccess, PointersKeepTheReferenceRules) {
  gadget_u* unit = make();
  gadget_u* live = make();
  gadget_u* disposed = make();
  // The unit is disposed but not destroyed, because the link in held still counts a reference to
  // it.
  disposed->dispose();

  EXPECT_TRUE(unit_attribute_set_pointer(unit, gadget_attribute("target"), live));
  EXPECT_EQ(unit->target.get(), live);
  // True means that the attribute could take a pointer, not that this pointer was kept: the
  // disposed unit is replaced by null and the call still succeeds.
  EXPECT_TRUE(unit_attribute_set_pointer(unit, gadget_attribute("optional"), disposed));
  EXPECT_EQ(unit->optional.get(), nullptr);  // not live: stored as null
  EXPECT_EQ(disposed->reference_count(), 1u);  // the test's own hold

  // Appending to a link array takes a reference without the live test; an
  // existing element keeps the store rule.
  EXPECT_TRUE(unit_attribute_append_pointer(unit, gadget_attribute("targets"), disposed));
  EXPECT_EQ(unit->targets[0].get(), disposed);
  EXPECT_EQ(disposed->reference_count(), 2u);
  // Storing the same disposed unit over itself applies the live test, so the element turns null
  // and gives back the reference taken by the append: the count goes from 2 to 1.
  EXPECT_TRUE(unit_attribute_set_pointer_element(unit, gadget_attribute("targets"), 0, disposed));
  EXPECT_EQ(unit->targets[0].get(), nullptr);
  EXPECT_EQ(disposed->reference_count(), 1u);
  // The array has one element, so index 1 is past the end; setting an element never appends.
  EXPECT_FALSE(unit_attribute_set_pointer_element(unit, gadget_attribute("targets"), 1, live));

  gadget_u* owned = gadget();  // released by unit's dispose
  EXPECT_TRUE(unit_attribute_append_pointer(unit, gadget_attribute("parts"), owned));
  // The word combines the live bit 0x80000000, the owned bit 0x20000000 and a reference count of
  // 1. A link would add to the count without setting the owned bit.
  EXPECT_EQ(owned->flags.load(), 0xA0000001u);
  EXPECT_TRUE(unit_attribute_set_pointer(unit, gadget_attribute("part"), gadget()));
  EXPECT_EQ(unit->part->flags.load(), 0xA0000001u);
  // Refused in turn: an attribute that holds no pointer, and an append to a single pointer.
  EXPECT_FALSE(unit_attribute_set_pointer(unit, gadget_attribute("number"), live));
  EXPECT_FALSE(unit_attribute_append_pointer(unit, gadget_attribute("target"), live));
  EXPECT_FALSE(unit_attribute_set_pointer(unit, gadget_attribute("old_part"), live));
}

// The check first asks whether the value fits the attribute's type, then compares it with the
// limits or the enum table if there is one. Array types are checked like their element type, as
// the value stands for one element.
TEST_F(UnitAttributeAccess, IntegerChecks) {
  const attribute_limits_t<int32_t> s32{-10, 10};
  // The maximum is all ones, so that -1 passes this range only if it is turned into 0xFFFFFFFF
  // before the comparison; taken as a negative number it would fall below 5.
  const attribute_limits_t<uint32_t> u32{5, 0xFFFFFFFFu};
  const attribute_limits_t<int16_t> s16{-100, 100};
  const attribute_limits_t<uint16_t> u16{0, 1000};
  const attribute_limits_t<int64_t> s64{-1, 1};
  const attribute_limits_t<uint64_t> u64{2, 3};
  // The second entry has no name, and the check treats its value 3 as not being in the enum.
  const enum_entry_t entries[] = {{1, "one"}, {3, nullptr}};
  const enum_attribute_extra_t table{0, 2, entries};
  const enum_attribute_extra_t no_entries{0, 0, nullptr};
  struct case_t {
    unit_attr_type_t type;
    // What this points to depends on the type: limits of the matching width for integers, the
    // entry table for enums. Null means no limits for an integer, but for an enum it means that no
    // value is accepted.
    const void* extra;
    // Held in 64 bits so that a row can carry values just outside the narrower types, such as
    // 4294967296 for a 32-bit one.
    int64_t value;
    attribute_check_result result;
  };
  // With the limits 0 to 1000, -1 on a 16-bit unsigned attribute becomes 65535 and is reported as
  // above the maximum, not below the minimum. Only -1 has this meaning; -2 is out of the type's
  // range.
  const case_t cases[] = {
      {unit_attr_int32, nullptr, INT32_MIN, attribute_check_ok},
      {unit_attr_int32, nullptr, int64_t{INT32_MAX} + 1, attribute_check_out_of_type_range},
      {unit_attr_int32_alt_array, &s32, -11, attribute_check_below_minimum},
      {unit_attr_int32, &s32, 11, attribute_check_above_maximum},
      {unit_attr_uint32, nullptr, -1, attribute_check_ok},  // all ones: 0xFFFFFFFF
      {unit_attr_uint32, nullptr, 4294967295, attribute_check_ok},
      {unit_attr_uint32, nullptr, 4294967296, attribute_check_out_of_type_range},
      {unit_attr_uint32_alt, nullptr, -2, attribute_check_out_of_type_range},
      {unit_attr_uint32, &u32, -1, attribute_check_ok},
      {unit_attr_uint32_array, &u32, 4, attribute_check_below_minimum},
      {unit_attr_int16, nullptr, -32769, attribute_check_out_of_type_range},
      {unit_attr_int16_array, &s16, 101, attribute_check_above_maximum},
      {unit_attr_uint16, nullptr, -1, attribute_check_ok},  // stands for 65535
      {unit_attr_uint16, nullptr, -2, attribute_check_out_of_type_range},
      {unit_attr_uint16, nullptr, 65536, attribute_check_out_of_type_range},
      {unit_attr_uint16, &u16, -1, attribute_check_above_maximum},
      {unit_attr_int64, nullptr, INT64_MIN, attribute_check_ok},
      {unit_attr_int64_array, &s64, -2, attribute_check_below_minimum},
      {unit_attr_uint64, &u64, -1, attribute_check_above_maximum},  // compared unsigned
      {unit_attr_uint64, &u64, 1, attribute_check_below_minimum},
      {unit_attr_enum, &table, 1, attribute_check_ok},
      {unit_attr_enum, &table, 2, attribute_check_not_in_enum},
      {unit_attr_enum_array, &table, 3, attribute_check_not_in_enum},  // an entry without a name
      {unit_attr_enum, nullptr, 1, attribute_check_not_in_enum},
      {unit_attr_enum, &no_entries, 0, attribute_check_not_in_enum},
      {unit_attr_enum, &table, int64_t{INT32_MAX} + 1, attribute_check_out_of_type_range},
      {unit_attr_bool, nullptr, 1, attribute_check_unhandled_type},
      {unit_attr_int2, nullptr, 1, attribute_check_unhandled_type},
      {unit_attr_float, nullptr, 1, attribute_check_unhandled_type},
  };
  for (const case_t& c : cases) {
    // The unit passed to the check is null: the answer comes from the attribute and the value
    // alone.
    const unit_attribute_t attribute{nullptr, 0, c.type, 0, c.extra, "value"};
    EXPECT_EQ(unit_attribute_check_integer(nullptr, &attribute, c.value), c.result)
        << "type " << c.type << " value " << c.value;
  }
  EXPECT_EQ(unit_attribute_check_integer(nullptr, nullptr, 0), attribute_check_no_attribute);
}

// Covers the target class, the null rule and the strict flag for owners, links and resource ties.
// A derived unit passes for its base class, as the fancy gadget does.
TEST_F(UnitAttributeAccess, PointerChecks) {
  test::scoped_recording_tie_t tie;
  gadget_u* gadget_unit = make();
  unit_t* fancy = make<test::fancy_gadget_u>();
  unit_t* other = make<unit_t>();
  unit_t* proxy = make<unit_proxy_u>();
  // Makes other the one unit the recording handler accepts as a resource; the gadget is refused as
  // a tie value even where any class is allowed.
  tie->resource = other;

  // The first field is the class a value must have, null for any class; a 1 in the second field
  // forbids null values.
  const pointer_attribute_extra_t any{nullptr, 0};
  const pointer_attribute_extra_t gadgets{&gadget_u::descriptor, 0};
  const pointer_attribute_extra_t required{&gadget_u::descriptor, 1};
  const pointer_attribute_extra_t required_any{nullptr, 1};
  struct case_t {
    unit_attr_type_t type;
    const void* extra;
    unit_t* value;
    // Strict turns a missing target class into a failure of its own. It is reported ahead of
    // anything about the value, so even a null value gets that result.
    bool strict;
    attribute_check_result result;
  };
  const case_t cases[] = {
      {unit_attr_owner, nullptr, gadget_unit, false, attribute_check_ok},
      {unit_attr_owner, nullptr, gadget_unit, true, attribute_check_no_target_class},
      {unit_attr_link, &any, nullptr, true, attribute_check_no_target_class},
      {unit_attr_link, &any, other, false, attribute_check_ok},
      {unit_attr_link_array, &gadgets, fancy, true, attribute_check_ok},
      {unit_attr_owner_array, &gadgets, other, false, attribute_check_wrong_class},
      {unit_attr_link, &gadgets, proxy, false, attribute_check_ok},  // a proxy is of every class
      {unit_attr_link, &required, nullptr, false, attribute_check_null_not_allowed},
      {unit_attr_owner, &required_any, nullptr, false, attribute_check_null_not_allowed},
      {unit_attr_link_nullable, &required, nullptr, false, attribute_check_ok},  // never 12
      {unit_attr_link_nullable_array, &required, other, false, attribute_check_wrong_class},
      {unit_attr_resource_tie, &required, nullptr, false, attribute_check_null_not_allowed},
      {unit_attr_resource_tie, &any, nullptr, true, attribute_check_no_target_class},
      {unit_attr_resource_tie_array, &any, nullptr, false, attribute_check_ok},
      {unit_attr_resource_tie, nullptr, nullptr, false, attribute_check_ok},
      {unit_attr_resource_tie, &any, gadget_unit, false, attribute_check_wrong_class},  // not a resource
      {unit_attr_resource_tie, &any, other, false, attribute_check_ok},
      {unit_attr_resource_tie, &gadgets, other, false, attribute_check_wrong_class},
      {unit_attr_int32, nullptr, nullptr, false, attribute_check_unhandled_type},
  };
  for (const case_t& c : cases) {
    const unit_attribute_t attribute{nullptr, 0, c.type, 0, c.extra, "pointer"};
    EXPECT_EQ(unit_attribute_check_pointer(nullptr, &attribute, c.value, c.strict), c.result)
        << "type " << c.type << " strict " << c.strict;
  }
  EXPECT_EQ(unit_attribute_check_pointer(nullptr, nullptr, nullptr, false), attribute_check_no_attribute);
  // Only non-null tie values reach the handler.
  EXPECT_EQ(tie->calls, (std::vector<std::string>{"is_resource", "is_resource", "is_resource"}));
}

// Descriptions of the same type that differ only in the obsolete flag are put through the same
// five operations, so the flag alone explains the different outcome.
TEST_F(UnitAttributeAccess, ResourceTiesGoToTheHandlerUnlessObsolete) {
  test::scoped_recording_tie_t tie;
  // The recording handler never reads the unit, so any unit will do here.
  unit_t* unit = make();
  unit_t* value = make();
  const unit_attribute_t live_tie{nullptr, 0, unit_attr_resource_tie, 0, nullptr, "tie"};
  const unit_attribute_t live_ties{nullptr, 0, unit_attr_resource_tie_array, 0, nullptr, "ties"};
  const unit_attribute_t old_tie{nullptr, unit_attribute_obsolete, unit_attr_resource_tie, 0, nullptr, "old_tie"};
  const unit_attribute_t old_ties{nullptr, unit_attribute_obsolete, unit_attr_resource_tie_array, 0, nullptr,
                                  "old_ties"};
  uint64_t count = 0;
  EXPECT_TRUE(unit_attribute_get_size(unit, &live_ties, count));
  EXPECT_TRUE(unit_attribute_request_capacity(unit, &live_ties, 4));
  EXPECT_TRUE(unit_attribute_set_pointer(unit, &live_tie, value));
  EXPECT_TRUE(unit_attribute_set_pointer_element(unit, &live_ties, 0, value));
  EXPECT_TRUE(unit_attribute_append_pointer(unit, &live_ties, value));
  // An obsolete attribute has no value: every access fails before the handler.
  EXPECT_FALSE(unit_attribute_get_size(unit, &old_ties, count));
  EXPECT_FALSE(unit_attribute_request_capacity(unit, &old_ties, 4));
  EXPECT_FALSE(unit_attribute_set_pointer(unit, &old_tie, value));
  EXPECT_FALSE(unit_attribute_set_pointer_element(unit, &old_ties, 0, value));
  EXPECT_FALSE(unit_attribute_append_pointer(unit, &old_ties, value));
  // Five entries for ten accesses: the live attributes account for all of them, in call order, and
  // the obsolete ones left no trace.
  EXPECT_EQ(tie->calls,
            (std::vector<std::string>{"size ties", "capacity ties", "set tie", "set[] ties", "append ties"}));
}

// A world coordinate becomes a sector index and a remainder, with 512 units to a sector. The
// division rounds towards zero, so both parts carry the sign of the input: -700 gives sector -1
// and local -188, not sector -2 and local 324.
TEST(PositionSplitCoordinate, Table) {
  struct case_t {
    float world;
    int16_t sector;
    float local;
  };
  // The local part is computed from the sector as stored in 16 bits. For 33554432 the true sector
  // 65536 is stored as 0, so nothing is subtracted and the whole value remains local.
  const case_t cases[] = {
      {700.0f, 1, 188.0f},    {-700.0f, -1, -188.0f},    {512.0f, 1, 0.0f},        {-512.0f, -1, 0.0f},
      {511.9f, 0, 511.9f},    {-511.9f, 0, -511.9f},     {0.0f, 0, 0.0f},          {1024.5f, 2, 0.5f},
      {4193792.0f, 8191, 0.0f},  // 8191 * 512
      {33554432.0f, 0, 33554432.0f},  // sector 65536 kept to 16 bits
      {3e12f, 0, 3e12f},              // beyond the integer range: indefinite, low 16 bits 0
      {inf_f, 0, inf_f},
  };
  for (const case_t& c : cases) {
    // No row expects 77, so a sector left unwritten would fail the comparison.
    int16_t sector = 77;
    const float local = position_split_coordinate(sector, c.world);
    EXPECT_EQ(sector, c.sector) << c.world;
    EXPECT_EQ(local, c.local) << c.world;
  }
  // Kept out of the table because NaN does not compare equal to itself; the sector must still be
  // written, as 0.
  int16_t sector = 77;
  EXPECT_TRUE(std::isnan(position_split_coordinate(sector, nan_f)));
  EXPECT_EQ(sector, 0);
}

// All bounds are exclusive and symmetric: 512 for x and z, 5000 for y, 8191 for the sectors. Each
// failing row breaks one bound only, so it names the comparison at fault.
TEST(PositionIsValid, Table) {
  struct case_t {
    position_t position;
    bool valid;
  };
  // INT16_MIN has a row of its own because its negation does not fit 16 bits, so an absolute value
  // kept in that width would stay negative and pass. NaN is false in every ordered comparison, so
  // the check has to ask whether a value is inside, not whether it is outside.
  const case_t cases[] = {
      {{0, 0, 0, 0, 0}, true},
      {{511.9f, 4999.9f, -511.9f, 8190, -8190}, true},
      {{0, 5000.0f, 0, 0, 0}, false},
      {{0, -5000.0f, 0, 0, 0}, false},
      {{512.0f, 0, 0, 0, 0}, false},
      {{0, 0, -512.0f, 0, 0}, false},
      {{0, 0, 0, 8191, 0}, false},
      {{0, 0, 0, 0, -8191}, false},
      {{0, 0, 0, INT16_MIN, 0}, false},
      {{nan_f, 0, 0, 0, 0}, false},
      {{0, inf_f, 0, 0, 0}, false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(position_is_valid(c.position), c.valid)
        << c.position.x << " " << c.position.y << " " << c.position.z << " " << c.position.sector_x << " "
        << c.position.sector_z;
  }
}

// The length may be slightly off 1: 1.00004 is accepted and 1.0001 is not, which places the
// tolerance between those two.
TEST(QuatIsNormalised, Table) {
  struct case_t {
    quat_t q;
    bool normalised;
  };
  // Two components of this size give a length of 1 only up to rounding, an everyday case that an
  // exact comparison could reject.
  const float h = std::sqrt(0.5f);
  const case_t cases[] = {
      {{1, 0, 0, 0}, true},        {{0, 0, 0, 1}, true},         {{h, 0, h, 0}, true},
      {{1, 0, 0, 0.1f}, false},    {{1.00004f, 0, 0, 0}, true},  {{1.0001f, 0, 0, 0}, false},
      {{0, 0, 0, 0}, false},       {{nan_f, 0, 0, 0}, false},    {{1, inf_f, 0, 0}, false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(quat_is_normalised(c.q), c.normalised) << c.q.w << " " << c.q.x << " " << c.q.y << " " << c.q.z;
  }
}

}  // namespace
}  // namespace zarun
