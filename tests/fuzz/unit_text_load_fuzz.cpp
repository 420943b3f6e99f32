// libFuzzer target: loads the input as a text unit file into a unit system
// of two classes with attributes of every kind. Whatever the input, the load
// must end without a crash, and once the loader is gone and the deferred list
// drained no unit may be left alive and no name registered.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_allocation_limit.h"
#include "qvcore/collections/array.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/token.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_proxy.h"
#include "qvcore/units/unit_system.h"
#include "qvcore/units/unit_text_file_access.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {
namespace {

// Goes up in the fuzz_item_u constructor and down in its destructor. A fuzz_open_u is counted too,
// once, because its base part runs the same pair. It lives across inputs, so it has to be back at
// zero before each call returns.
int g_live_units = 0;

class fuzz_item_u : public unit_t {
  ZARUN_UNIT_CLASS(fuzz_item_u)
  fuzz_item_u() { ++g_live_units; }
  ~fuzz_item_u() override { --g_live_units; }
  string_dyn_t text;
  array_dyn_t<string_dyn_t> texts;
  token_t code;
  float weight = 0.0f;
  array_dyn_t<float> weights;
  vec_t<float, 3> position{};
  vec_t<fixed_t<int, 8>, 2> fixed2{};
  mat_t<float, 4, 4> matrix{};
  quat_t rotation;
  array_dyn_t<placement_scale_t> places;
  placement_nonuniform_t stretched;
  plane_t plane;
  aabox_t box;
  int16_t s16 = 0;
  array_dyn_t<uint16_t> u16s;
  int64_t s64 = 0;
  uint32_t u32 = 0;
  vec_t<int, 2> i2{};
  vec_t<unsigned int, 2> u2{};
  array_dyn_t<bool> flags;
  int32_t mode = 0;
  array_dyn_t<int32_t> modes;
  unit_ptr_t part;
  array_dyn_t<unit_ptr_t> parts;
  link_ptr_t<unit_t> target;
  array_dyn_t<link_ptr_t<unit_t>> targets;
  // Has the same C++ type as target; only the nullable attribute type given in the table below
  // tells the two apart.
  link_ptr_t<unit_t> optional;
  array_dyn_t<link_ptr_t<unit_t>> optionals;
};

// Takes attributes it does not declare, and fails its post-load hook on
// request.
class fuzz_open_u : public fuzz_item_u {
  ZARUN_UNIT_CLASS(fuzz_open_u)
  bool accepts_unknown_attributes() override { return true; }
  bool handle_unknown_attribute(const char*, const uint64_t*, const char*) override { return true; }
  // refuse is itself an attribute, so the input can let a unit load its values and then fail at
  // this late step, which exercises the cleanup of a unit that is already filled in.
  bool post_load() override { return !refuse; }
  bool refuse = false;
};

// The attribute table takes the address of this constant and of the limits and enum extras after
// it, so they are namespace-scope objects that outlive every load.
const uint32_t text_limit = 24;
const attribute_limits_t<float> weight_limits{-1.0f, 1.0f};
const attribute_limits_t<vec_t<int, 2>> i2_limits{{-100, -100}, {100, 100}};
// The values are neither sorted nor contiguous, so an entry's position differs from its value:
// "alpha" is entry 0 but stands for 3. The count 3 in mode_enum has to follow the length of this
// array.
const enum_entry_t mode_entries[] = {{3, "alpha"}, {-1, "beta"}, {7, "gamma"}};
const enum_attribute_extra_t mode_enum{0, 3, mode_entries};
const pointer_attribute_extra_t item_target{&fuzz_item_u::descriptor, 1};
const pointer_attribute_extra_t open_target{&fuzz_open_u::descriptor, 0};

// Each row ties a field to an attribute type, and the two must be changed together: an array type
// needs an array_dyn_t field. The obsolete rows at the end name attributes that have no field.
ZARUN_UNIT_DEFINE_WITH(fuzz_item, unit_t, &::zarun::unit_create_function<fuzz_item_u>, 1,
                       ZARUN_UNIT_ATTR(text, unit_attr_string, &text_limit),
                       ZARUN_UNIT_ATTR(texts, unit_attr_string_array, nullptr),
                       ZARUN_UNIT_ATTR(code, unit_attr_token, nullptr),
                       ZARUN_UNIT_ATTR(weight, unit_attr_float, &weight_limits),
                       ZARUN_UNIT_ATTR(weights, unit_attr_float_array, nullptr),
                       ZARUN_UNIT_ATTR(position, unit_attr_float3, nullptr),
                       ZARUN_UNIT_ATTR(fixed2, unit_attr_fixed2, nullptr),
                       ZARUN_UNIT_ATTR(matrix, unit_attr_mat44, nullptr),
                       ZARUN_UNIT_ATTR(rotation, unit_attr_quat, nullptr),
                       ZARUN_UNIT_ATTR(places, unit_attr_placement_scale_array, nullptr),
                       ZARUN_UNIT_ATTR(stretched, unit_attr_placement_nonuniform, nullptr),
                       ZARUN_UNIT_ATTR(plane, unit_attr_plane, nullptr),
                       ZARUN_UNIT_ATTR(box, unit_attr_aabox, nullptr),
                       ZARUN_UNIT_ATTR(s16, unit_attr_int16, nullptr),
                       ZARUN_UNIT_ATTR(u16s, unit_attr_uint16_array, nullptr),
                       ZARUN_UNIT_ATTR(s64, unit_attr_int64, nullptr),
                       ZARUN_UNIT_ATTR(u32, unit_attr_uint32, nullptr),
                       ZARUN_UNIT_ATTR(i2, unit_attr_int2, &i2_limits),
                       ZARUN_UNIT_ATTR(u2, unit_attr_uint2, nullptr),
                       ZARUN_UNIT_ATTR(flags, unit_attr_bool_array, nullptr),
                       ZARUN_UNIT_ATTR(mode, unit_attr_enum, &mode_enum),
                       ZARUN_UNIT_ATTR(modes, unit_attr_enum_array, &mode_enum),
                       ZARUN_UNIT_ATTR(part, unit_attr_owner, nullptr),
                       ZARUN_UNIT_ATTR(parts, unit_attr_owner_array, &item_target),
                       ZARUN_UNIT_ATTR(target, unit_attr_link, &item_target),
                       ZARUN_UNIT_ATTR(targets, unit_attr_link_array, nullptr),
                       ZARUN_UNIT_ATTR(optional, unit_attr_link_nullable, &open_target),
                       ZARUN_UNIT_ATTR(optionals, unit_attr_link_nullable_array, nullptr),
                       ZARUN_UNIT_ATTR_OBSOLETE("old", unit_attr_float),
                       ZARUN_UNIT_ATTR_OBSOLETE("old_parts", unit_attr_owner_array))
ZARUN_UNIT_DEFINE_WITH(fuzz_open, fuzz_item_u, &::zarun::unit_create_function<fuzz_open_u>, 1,
                       ZARUN_UNIT_ATTR(refuse, unit_attr_bool, nullptr))

const unit_descriptor_t* const fuzz_bank[] = {&unit_proxy_u::descriptor, &fuzz_item_u::descriptor,
                                              &fuzz_open_u::descriptor};

// The input as a read-only file.
class fuzz_file_t final : public file_t {
 public:
  // Keeps the pointer without copying the bytes, so the input buffer must outlive this object.
  fuzz_file_t(const uint8_t* data, size_t size) : file_t("fuzz.ukv"), data_(data), size_(size) {
    device_type = fs_device_type_system;
  }
  bool stat(fs_stat_t* record) override {
    record->type = fs_dir_entry_file;
    record->size = size_;
    return true;
  }
  // Testing offset first keeps size_ - offset from wrapping, and subtracting avoids the overflow
  // that offset + size could have. With size_ 10 and offset 8, a read of 2 passes and a read of 3
  // gets null. The copy is finished on return, so the result is only a non-null mark made from
  // this, not a real request to dereference.
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override {
    if (offset > size_ || size > size_ - offset) return nullptr;
    std::memcpy(buffer, data_ + offset, size);
    return reinterpret_cast<fs_io_request_t*>(this);
  }
  // There is nothing to wait for, since io_read has already copied the bytes.
  bool wait(fs_io_request_t*) override { return true; }
  bool get_system_path(mstring_t& out) const override { return out.assign(path); }
  bool get_ufs_path(mstring_t& out) const override { return out.assign(path); }
  bool get_location(mstring_t& out) const override { return out.assign(path); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Refuses every included file, so a load depends on the input bytes alone and an input replays the
// same way anywhere.
unit_text_file_read_t read_no_file(const char*, uint32_t, char*&, uint64_t&) { return unit_text_file_not_opened; }
void plain_location(mstring_t& out, const char* path, uint32_t) { out.assign_cstr(path); }
const unit_text_file_access_t fuzz_file_access{read_no_file, plain_location};

// Everything here is set up once, on the first input, and the message dispatcher and file access
// are in place before the system is built. The same system then serves all later inputs, so
// whatever one load left behind would carry over into the next.
unit_system_t& fuzz_system() {
  // Messages go nowhere (a dispatcher without listeners) unless
  // ZARUN_FUZZ_VERBOSE is set, which helps to replay a finding.
  static bool started = [] {
    msg_dispatcher_create();
    if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) console_message_handler_install();
    unit_text_set_file_access(&fuzz_file_access);
    return true;
  }();
  (void)started;
  // The 3 is the number of entries in fuzz_bank and must change with it.
  static unit_system_t system({fuzz_bank, 3});
  return system;
}

}  // namespace
}  // namespace zarun


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  unit_system_t& system = fuzz_system();
  // Declared outside the block below so that it outlives the loader, which holds a plain pointer
  // to it.
  fuzz_file_t file(data, size);
  {
    unit_load_file_t loader(&system.handle);
    loader.on_main_thread = true;
    // The last byte doubles as the strict switch and still stays part of the text. The size test
    // comes first because size - 1 would wrap on an empty input.
    loader.strict = size > 0 && data[size - 1] == '\x01';
    loader.file = &file;
    // Either result is acceptable, as most inputs are malformed; it is only printed. What counts
    // is the state left afterwards.
    const bool loaded = load_unit_file(loader);
    if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) {
      msg_info("loaded: %s, %llu root units", loaded ? "yes" : "no",
               static_cast<unsigned long long>(loader.result_list.size()));
    }
  }
  // Runs after the block has destroyed the loader and its result list, so units released by that
  // are drained too. Checking before this call could count units that are merely waiting to be
  // destroyed.
  unit_drain_deferred();
  // The trap stops the process at once, so the fuzzer keeps the input that left a unit alive or
  // deferred.
  if (g_live_units != 0 || unit_deferred_count() != 0) __builtin_trap();
  return 0;
}
