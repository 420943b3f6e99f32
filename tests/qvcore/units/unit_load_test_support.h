#pragma once
// Test support for the unit loader: a file over a text in memory, a text
// reader file table that names files by their paths, unit classes with an
// attribute of every kind, and a fixture that loads texts and checks that
// nothing of a failed load is left. Include it in ONE test file per class
// set: it defines the classes' tables.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/token.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_proxy.h"
#include "qvcore/units/unit_text_file_access.h"
#include "qvcore/units/unit_value_types.h"
#include "support/memory_device.h"
#include "support/message_capture.h"
#include "unit_test_support.h"

namespace zarun::test {
namespace {

// The text reader names files by their plain paths and includes nothing.
unit_text_file_read_t read_no_file(const char*, uint32_t, char*&, uint64_t&) { return unit_text_file_not_opened; }
void plain_location(mstring_t& out, const char* path, uint32_t) { out.assign_cstr(path); }
const unit_text_file_access_t plain_file_access{read_no_file, plain_location};

// ---- classes ----

// One attribute of (nearly) every type; counts its live instances.
class sample_u : public unit_t {
  ZARUN_UNIT_CLASS(sample_u)
  sample_u() { ++live; }
  ~sample_u() override { --live; }
  static inline int live = 0;

  string_dyn_t text;
  array_dyn_t<string_dyn_t> texts;
  token_t code;
  array_dyn_t<token_t> codes;
  float weight = 0.0f;
  float free_weight = 0.0f;
  array_dyn_t<float> weights;
  vec_t<float, 2> uv{};
  vec_t<float, 3> position{};
  array_dyn_t<vec_t<float, 3>> points;
  vec_t<float, 4> color{};
  fixed_t<int, 8> fixed{};
  vec_t<fixed_t<int, 8>, 3> fixed3{};
  mat_t<float, 4, 4> matrix{};
  quat_t rotation;
  placement_t place;
  placement_scale_t place_scaled;
  placement_nonuniform_t place_stretched;
  plane_t plane;
  sphere_t sphere;
  aabox_t box;
  int32_t s32 = 0;
  uint32_t u32 = 0;
  array_dyn_t<uint32_t> u32s;
  int16_t s16 = 0;
  uint16_t u16 = 0;
  array_dyn_t<uint16_t> u16s;
  int64_t s64 = 0;
  uint64_t u64 = 0;
  vec_t<int, 2> i2{};
  vec_t<unsigned int, 2> u2{};
  bool flag = false;
  array_dyn_t<bool> switches;
  int32_t mode = 0;
  array_dyn_t<int32_t> modes;
  unit_ptr_t part;
  array_dyn_t<unit_ptr_t> parts;
  link_ptr_t<unit_t> target;
  array_dyn_t<link_ptr_t<unit_t>> targets;
  link_ptr_t<unit_t> optional;
};

// Another class: records its post-load hooks and unknown attributes, and
// fails its hook when asked to.
class probe_u : public sample_u {
  ZARUN_UNIT_CLASS(probe_u)
  bool post_load() override {
    hooks.push_back(s32);
    // Another thread cannot take the load lock while the hooks run.
    std::thread([] {
      lock_free_in_hook = unit_load_lock().try_lock();
      if (lock_free_in_hook) unit_load_lock().unlock();
    }).join();
    return !fail_hook;
  }
  bool accepts_unknown_attributes() override { return true; }
  bool handle_unknown_attribute(const char* name, const uint64_t* index, const char* value) override {
    unknown.push_back(std::string(name) + (index == nullptr ? "" : "[" + std::to_string(*index) + "]") + "=" +
                      (value != nullptr ? value : "<none>"));
    return true;
  }
  bool fail_hook = false;
  static inline std::vector<int32_t> hooks;
  static inline std::vector<std::string> unknown;
  static inline bool lock_free_in_hook = false;
};

// A class that loaders off the main thread may not create, and an abstract one.
class fragile_u : public unit_t {
  ZARUN_UNIT_CLASS(fragile_u)
};
class shape_u : public unit_t {
  ZARUN_UNIT_CLASS(shape_u)
};

const uint32_t text_max_length = 16;
const attribute_limits_t<float> unit_interval{0.0f, 1.0f};
const enum_entry_t mode_entries[] = {{1, "alpha"}, {2, "beta"}};
const enum_attribute_extra_t mode_enum{0, 2, mode_entries};
const pointer_attribute_extra_t sample_target{&sample_u::descriptor, 1};

ZARUN_UNIT_DEFINE_WITH(sample, unit_t, &::zarun::unit_create_function<sample_u>, 1,
                       ZARUN_UNIT_ATTR(text, unit_attr_string, &text_max_length),
                       ZARUN_UNIT_ATTR(texts, unit_attr_string_array, nullptr),
                       ZARUN_UNIT_ATTR(code, unit_attr_token, nullptr),
                       ZARUN_UNIT_ATTR(codes, unit_attr_token_array, nullptr),
                       ZARUN_UNIT_ATTR(weight, unit_attr_float, &unit_interval),
                       ZARUN_UNIT_ATTR(free_weight, unit_attr_float, nullptr),
                       ZARUN_UNIT_ATTR(weights, unit_attr_float_array, nullptr),
                       ZARUN_UNIT_ATTR(uv, unit_attr_float2, nullptr),
                       ZARUN_UNIT_ATTR(position, unit_attr_float3, nullptr),
                       ZARUN_UNIT_ATTR(points, unit_attr_float3_array, nullptr),
                       ZARUN_UNIT_ATTR(color, unit_attr_float4, nullptr),
                       ZARUN_UNIT_ATTR(fixed, unit_attr_fixed, nullptr),
                       ZARUN_UNIT_ATTR(fixed3, unit_attr_fixed3, nullptr),
                       ZARUN_UNIT_ATTR(matrix, unit_attr_mat44, nullptr),
                       ZARUN_UNIT_ATTR(rotation, unit_attr_quat, nullptr),
                       ZARUN_UNIT_ATTR(place, unit_attr_placement, nullptr),
                       ZARUN_UNIT_ATTR(place_scaled, unit_attr_placement_scale, nullptr),
                       ZARUN_UNIT_ATTR(place_stretched, unit_attr_placement_nonuniform, nullptr),
                       ZARUN_UNIT_ATTR(plane, unit_attr_plane, nullptr),
                       ZARUN_UNIT_ATTR(sphere, unit_attr_sphere, nullptr),
                       ZARUN_UNIT_ATTR(box, unit_attr_aabox, nullptr),
                       ZARUN_UNIT_ATTR(s32, unit_attr_int32, nullptr),
                       ZARUN_UNIT_ATTR(u32, unit_attr_uint32, nullptr),
                       ZARUN_UNIT_ATTR(u32s, unit_attr_uint32_array, nullptr),
                       ZARUN_UNIT_ATTR(s16, unit_attr_int16, nullptr),
                       ZARUN_UNIT_ATTR(u16, unit_attr_uint16, nullptr),
                       ZARUN_UNIT_ATTR(u16s, unit_attr_uint16_array, nullptr),
                       ZARUN_UNIT_ATTR(s64, unit_attr_int64, nullptr),
                       ZARUN_UNIT_ATTR(u64, unit_attr_uint64, nullptr),
                       ZARUN_UNIT_ATTR(i2, unit_attr_int2, nullptr),
                       ZARUN_UNIT_ATTR(u2, unit_attr_uint2, nullptr),
                       ZARUN_UNIT_ATTR(flag, unit_attr_bool, nullptr),
                       ZARUN_UNIT_ATTR(switches, unit_attr_bool_array, nullptr),
                       ZARUN_UNIT_ATTR(mode, unit_attr_enum, &mode_enum),
                       ZARUN_UNIT_ATTR(modes, unit_attr_enum_array, &mode_enum),
                       ZARUN_UNIT_ATTR(part, unit_attr_owner, nullptr),
                       ZARUN_UNIT_ATTR(parts, unit_attr_owner_array, nullptr),
                       ZARUN_UNIT_ATTR(target, unit_attr_link, &sample_target),
                       ZARUN_UNIT_ATTR(targets, unit_attr_link_array, nullptr),
                       ZARUN_UNIT_ATTR(optional, unit_attr_link_nullable, &sample_target),
                       ZARUN_UNIT_ATTR_OBSOLETE("old_weight", unit_attr_float),
                       ZARUN_UNIT_ATTR_OBSOLETE("old_list", unit_attr_uint32_array))
ZARUN_UNIT_DEFINE_WITH(probe, sample_u, &::zarun::unit_create_function<probe_u>, 1,
                       ZARUN_UNIT_ATTR(fail_hook, unit_attr_bool, nullptr))
ZARUN_UNIT_DEFINE(fragile, unit_t)
ZARUN_UNIT_DEFINE_ABSTRACT(shape, unit_t)

const unit_descriptor_t* const sample_bank[] = {&unit_proxy_u::descriptor, &sample_u::descriptor,
                                                &probe_u::descriptor, &fragile_u::descriptor, &shape_u::descriptor};

// The text of a unit file: the magic and "{", the units, "}".
inline std::string unit_file(const std::string& units) { return "UkvNunit\n{\n" + units + "\n}\n"; }

inline std::string name_of(const unit_t* unit) {
  string_dyn_t text;
  unit_name_text(text, unit);
  return text.c_str();
}

// A unit system with the sample classes, the plain file table and a
// message capture; loads texts and checks that failed loads leave nothing.
class unit_load_fixture_t : public unit_system_fixture_t {
 protected:
  unit_load_fixture_t() : unit_system_fixture_t({sample_bank, 5}) {
    unit_text_set_file_access(&plain_file_access);
    probe_u::hooks.clear();
    probe_u::unknown.clear();
  }
  ~unit_load_fixture_t() override {
    loader.reset();
    unit_drain_deferred();
    EXPECT_EQ(sample_u::live, 0) << "units outlived their loader";
    unit_text_set_file_access(nullptr);
  }

  // Loads `text` as the file "test.ukv" with a new loader (kept in `loader`).
  bool load(const std::string& text, bool strict = false) {
    file = std::make_unique<memory_file_t>("test.ukv", text);
    loader.reset();
    loader = std::make_unique<unit_load_file_t>(&system.handle);
    loader->on_main_thread = true;
    loader->strict = strict;
    loader->file = file.get();
    return load_unit_file(*loader);
  }

  // The root unit at `i` of the result list.
  template <typename T = sample_u>
  T* root(uint64_t i) {
    return static_cast<T*>(loader->result_list[i].get());
  }
  std::vector<std::string> root_names() {
    std::vector<std::string> names;
    for (const unit_ptr_t& p : loader->result_list) names.push_back(name_of(p.get()));
    return names;
  }
  bool has_message(uint32_t level, const std::string& text) const {
    for (const captured_message_t& m : capture.messages)
      if (m.level == level && m.text == text) return true;
    return false;
  }
  std::string messages_text() const {
    std::string all;
    for (const captured_message_t& m : capture.messages) all += std::to_string(m.level) + " " + m.text + "\n";
    return all;
  }
  // After a failed load: nothing loaded, none of `names` registered, and
  // every unit the load created destroyed once the deferred list drains.
  void expect_nothing_left(const std::vector<std::string>& names, int live_before = 0) {
    EXPECT_TRUE(loader->result_list.empty());
    for (const std::string& name : names) EXPECT_EQ(unit_name_find_unit(name.c_str()), nullptr) << name;
    unit_drain_deferred();
    EXPECT_EQ(sample_u::live, live_before);
  }

  message_capture_t capture;
  std::unique_ptr<memory_file_t> file;
  std::unique_ptr<unit_load_file_t> loader;
};

}  // namespace
}  // namespace zarun::test
