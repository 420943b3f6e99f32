#pragma once
// Test support for the unit system: a unit system that lives for one test and
// drains the deferred-destroy list before it goes, and typed creation.

#include <gtest/gtest.h>

#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_system.h"

namespace zarun::test {

// Creates a unit of class T in the system (null when creation fails).
template <typename T>
T* make_unit(unit_system_t& system) {
  return static_cast<T*>(T::descriptor.create(&system.handle));
}

// Destroys a unit that never held a reference (or whose count is 0) at once.
inline void destroy_now(unit_t* unit) { unit->get_descriptor()->destroy(unit, unit_system_handle_of(unit)); }

// A unit system registering the given classes, drained when the test ends.
class unit_system_fixture_t : public ::testing::Test {
 protected:
  explicit unit_system_fixture_t(const unit_bank_t& bank = {}) : system(bank) {}
  ~unit_system_fixture_t() override { unit_drain_deferred(); }

  unit_system_t system;
};

}  // namespace zarun::test
