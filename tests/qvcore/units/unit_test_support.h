#pragma once
// Test support for the unit system: a unit system that lives for one test and
// drains the deferred-destroy list before it goes, and typed creation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_resource_tie.h"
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

// A resource-tie handler that records the operations it receives; it makes
// itself the active handler. Clones succeed unless `clone_result` says
// otherwise; is_resource_unit accepts only `resource`.
class recording_tie_t : public unit_resource_tie_t {
 public:
  recording_tie_t() { unit_resource_tie_set(this); }

  void destroy_scalar(unit_t*, const unit_attribute_t* a) override { calls.push_back(std::string("destroy ") + a->name); }
  void destroy_array(unit_t*, const unit_attribute_t* a) override { calls.push_back(std::string("destroy[] ") + a->name); }
  bool clone_scalar(const unit_t*, const unit_attribute_t* a, unit_t*) override {
    calls.push_back(std::string("clone ") + a->name);
    return clone_result;
  }
  bool clone_array(const unit_t*, const unit_attribute_t* a, unit_t*) override {
    calls.push_back(std::string("clone[] ") + a->name);
    return clone_result;
  }
  bool is_resource_unit(unit_t* unit) override {
    calls.push_back("is_resource");
    return unit == resource;
  }
  bool get_size(unit_t*, const unit_attribute_t* a, uint64_t& count) override {
    calls.push_back(std::string("size ") + a->name);
    count = 0;
    return true;
  }
  bool request_capacity(unit_t*, const unit_attribute_t* a, uint64_t) override {
    calls.push_back(std::string("capacity ") + a->name);
    return true;
  }
  bool set_value_scalar(unit_t*, const unit_attribute_t* a, unit_t*) override {
    calls.push_back(std::string("set ") + a->name);
    return true;
  }
  bool set_value_element(unit_t*, const unit_attribute_t* a, uint64_t, unit_t*) override {
    calls.push_back(std::string("set[] ") + a->name);
    return true;
  }
  bool append_value(unit_t*, const unit_attribute_t* a, uint64_t, unit_t*) override {
    calls.push_back(std::string("append ") + a->name);
    return true;
  }

  std::vector<std::string> calls;
  bool clone_result = true;
  unit_t* resource = nullptr;
};

// Holds a recording handler for a scope and restores the previous one.
class scoped_recording_tie_t {
 public:
  scoped_recording_tie_t() : previous_(unit_resource_tie()), tie_(new recording_tie_t) {}
  ~scoped_recording_tie_t() {
    delete tie_;
    unit_resource_tie_set(previous_);
  }
  recording_tie_t* operator->() const { return tie_; }

 private:
  unit_resource_tie_t* previous_;
  recording_tie_t* tie_;
};

}  // namespace zarun::test
