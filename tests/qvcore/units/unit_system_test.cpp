/*
 * Checks how a unit system registers classes by type name, and how the systems share state:
 * numbered slots, the default system, the deferred-destroy list and the name table. Small classes,
 * two of them claiming the same type name, drive the registration cases, and captured messages are
 * compared word for word. Several tests expect to start with no live system and no default, so a
 * test has to let its systems go before it ends.
 */
#include "qvcore/units/unit_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_name.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

class lamp_u : public unit_t {
  ZARUN_UNIT_CLASS(lamp_u)
};
class bulb_u : public unit_t {
  ZARUN_UNIT_CLASS(bulb_u)
};
ZARUN_UNIT_DEFINE(lamp, unit_t)
ZARUN_UNIT_DEFINE(bulb, unit_t)

// A second class that claims the type name "lamp".
class impostor_u : public unit_t {
  // The tables below are written by hand because the define macro would derive the type name from
  // the class name and give "impostor".
  ZARUN_UNIT_CLASS(impostor_u)
};
constexpr string_alias_t impostor_type_name{"lamp"};
// The id comes from the class's own name, so the impostor shares the lamp's type name but not its
// class id.
uint32_t impostor_class_id = unit_class_id_hash("impostor_u");
uint32_t impostor_class_word = 0xFFFFFFFFu;
const unit_attribute_t impostor_u::attribute_table[] = {{&impostor_u::descriptor, 0, unit_attr_end, 0, nullptr,
                                                         nullptr}};
// The values are positional and must keep the field order: type name, create, destroy, parent,
// attributes, class id, size, alignment, class word, thread-safe flag.
const unit_descriptor_t impostor_u::descriptor = {
    impostor_type_name, &unit_create_function<impostor_u>, &unit_destroy_function, &unit_t::descriptor,
    impostor_u::attribute_table, &impostor_class_id, sizeof(impostor_u), alignof(impostor_u),
    &impostor_class_word, 0};

// The order matters: tests that pass a count of 1 register the lamp alone and rely on the bulb
// being unknown.
const unit_descriptor_t* const lamp_bank[] = {&lamp_u::descriptor, &bulb_u::descriptor};

TEST(UnitSystem, RegistersTheRootThenTheBankInOrder) {
  unit_system_t system(unit_bank_t{lamp_bank, 2});
  ASSERT_EQ(system.descriptors.size(), 3u);
  EXPECT_EQ(system.descriptors[0], &unit_t::descriptor);
  EXPECT_EQ(system.descriptors[1], &lamp_u::descriptor);
  EXPECT_EQ(system.descriptors[2], &bulb_u::descriptor);
  EXPECT_EQ(system.find("unit"), &unit_t::descriptor);
  EXPECT_EQ(system.find("bulb"), &bulb_u::descriptor);
  // Lookup goes by type name, so the class name with its suffix finds nothing.
  EXPECT_EQ(system.find("bulb_u"), nullptr);
  EXPECT_EQ(system.find(""), nullptr);
  // The index leads back to the very handle stored in the system, not to a copy, and that handle
  // points to its system.
  EXPECT_EQ(unit_system_handle(system.handle.index), &system.handle);
  EXPECT_EQ(system.handle.system, &system);
}

TEST(UnitSystem, DuplicateRegistrations) {
  test::message_capture_t capture;
  unit_system_t system(unit_bank_t{lamp_bank, 1});
  // The same descriptor again is harmless: a warning, a true result and no second entry. Another
  // descriptor under a taken name is refused with an error, and the first owner keeps the name.
  // The list stays at 2, the root and the lamp.
  EXPECT_TRUE(register_unit_type(system, &lamp_u::descriptor));
  EXPECT_FALSE(register_unit_type(system, &impostor_u::descriptor));
  const std::vector<test::captured_message_t> expected = {
      {msg_level_warning, "[unit] Unit type 'lamp' registered twice."},
      {msg_level_error, "[unit] Attempt to register unit type 'lamp', but the type name is already taken."},
  };
  EXPECT_EQ(capture.messages, expected);
  EXPECT_EQ(system.descriptors.size(), 2u);
  EXPECT_EQ(system.find("lamp"), &lamp_u::descriptor);
}

TEST(UnitSystem, UnregisteringMovesTheLastDescriptorIntoThePlace) {
  test::message_capture_t capture;
  unit_system_t system(unit_bank_t{lamp_bank, 2});
  EXPECT_TRUE(unregister_unit_type(system, &lamp_u::descriptor));
  // The list was root, lamp, bulb. The bulb, being last, fills the lamp's slot 1, so a position in
  // descriptors is not stable across an unregistration.
  ASSERT_EQ(system.descriptors.size(), 2u);
  EXPECT_EQ(system.descriptors[1], &bulb_u::descriptor);
  EXPECT_EQ(system.find("lamp"), nullptr);
  EXPECT_EQ(system.find("bulb"), &bulb_u::descriptor);
  EXPECT_TRUE(capture.messages.empty());
  // The name is free again, for any class.
  EXPECT_TRUE(register_unit_type(system, &impostor_u::descriptor));
  EXPECT_EQ(system.find("lamp"), &impostor_u::descriptor);
}

TEST(UnitSystem, UnregisteringWhatIsNotRegisteredChangesNothing) {
  test::message_capture_t capture;
  unit_system_t system(unit_bank_t{lamp_bank, 1});
  // Both calls fail, but differently: no entry under "bulb" is a debug message, while "lamp" held
  // by another descriptor is an error. The match is on the descriptor, not just on the name.
  EXPECT_FALSE(unregister_unit_type(system, &bulb_u::descriptor));
  EXPECT_FALSE(unregister_unit_type(system, &impostor_u::descriptor));  // "lamp" belongs to another class
  const std::vector<test::captured_message_t> expected = {
      {msg_level_debug, "[unit] Attempt to unregister unit type 'bulb' - but it was not registered at all."},
      {msg_level_error,
       "[unit] Unregistering unit type 'lamp', but there was some other class registered under this name."},
  };
  EXPECT_EQ(capture.messages, expected);
  ASSERT_EQ(system.descriptors.size(), 2u);
  EXPECT_EQ(system.find("lamp"), &lamp_u::descriptor);
}

TEST(UnitSystem, TakingTheDefaultFromAnotherSystemWarns) {
  test::message_capture_t capture;
  unit_system_t first(unit_bank_t{});
  unit_system_t second(unit_bank_t{});
  EXPECT_EQ(unit_system_default(), nullptr);
  // Setting a default where there is none, or repeating the current one, is silent. The warning
  // comes when the default passes from one system to another.
  unit_system_make_default(first);
  unit_system_make_default(first);
  EXPECT_TRUE(capture.messages.empty());
  unit_system_make_default(second);
  EXPECT_EQ(unit_system_default(), &second);
  const std::vector<test::captured_message_t> expected = {
      {msg_level_warning, "[unit] Stealing the default unit system."}};
  EXPECT_EQ(capture.messages, expected);
}

TEST(UnitSystem, IndicesAreReusedLowestFirst) {
  std::vector<std::unique_ptr<unit_system_t>> systems;
  for (uint32_t i = 0; i < UF_UNIT_SYSTEM_COUNT; ++i) {
    systems.push_back(std::make_unique<unit_system_t>(unit_bank_t{}));
    EXPECT_EQ(systems.back()->handle.index, i);
  }
  EXPECT_EQ(unit_system_live_mask(), 0xFu);
  // The default is kept as an index, which is what lets the destruction of system 1 be noticed and
  // the default cleared.
  unit_system_set_default_index(1);
  systems[1].reset();
  // Bit i of the mask stands for index i, so losing system 1 turns 0xF into 0xF - 0x2 = 0xD.
  EXPECT_EQ(unit_system_live_mask(), 0xDu);
  EXPECT_EQ(unit_system_handle(1), nullptr);
  EXPECT_EQ(unit_system_default_index(), UF_UNIT_SYSTEM_COUNT);  // the default went with its system
  // Indices 0, 2 and 3 are still taken, so the new system gets the gap at 1 rather than a fresh
  // number.
  systems[1] = std::make_unique<unit_system_t>(unit_bank_t{});
  EXPECT_EQ(systems[1]->handle.index, 1u);
  unit_system_set_default_index(2);
  // Removing a system that is not the default leaves the default alone.
  systems[3].reset();
  EXPECT_EQ(unit_system_default_index(), 2u);
  systems.clear();
  EXPECT_EQ(unit_system_live_mask(), 0u);
  // UF_UNIT_SYSTEM_COUNT is one past the last valid index and stands for no default; setting it
  // here leaves a clean state for later tests.
  unit_system_set_default_index(UF_UNIT_SYSTEM_COUNT);
}

// The loop condition is <=, so it tries one system more than the limit. The systems are built
// inside the death statement, hence in the child process, and take no index in the parent.
TEST(UnitSystemDeathTest, AFifthSystemIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::vector<std::unique_ptr<unit_system_t>> systems;
        for (uint32_t i = 0; i <= UF_UNIT_SYSTEM_COUNT; ++i)
          systems.push_back(std::make_unique<unit_system_t>(unit_bank_t{}));
      },
      "\\[unit\\] Can not create more unit systems - already UF_UNIT_SYSTEM_COUNT systems exist\\.");
}

// The first system creates the deferred list and the name table, and the last one to go removes
// them. The inner scope shows that the end of the second system must not take them from the first.
TEST(UnitSystem, SharedStateLivesWithTheSystems) {
  EXPECT_FALSE(unit_deferred_list_exists());
  EXPECT_FALSE(unit_name_table_exists());
  {
    unit_system_t first(unit_bank_t{});
    EXPECT_TRUE(unit_deferred_list_exists());
    EXPECT_TRUE(unit_name_table_exists());
    {
      unit_system_t second(unit_bank_t{});
    }
    EXPECT_TRUE(unit_deferred_list_exists());
    EXPECT_TRUE(unit_name_table_exists());
  }
  EXPECT_FALSE(unit_deferred_list_exists());
  EXPECT_FALSE(unit_name_table_exists());
}

}  // namespace
}  // namespace zarun
