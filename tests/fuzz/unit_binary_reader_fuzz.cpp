// libFuzzer target for the binary unit reader, driven through unit file
// loading as its users drive it.
//
// Input layout: byte 0 holds options (bit 0: strict mode, bit 1: a name
// map); the rest is a binary unit stream after its magic "BUKV", which the
// target puts in front. The classes "every" (an attribute of every type but
// the resource ties, scalar and array) and "wild" (the same, and it takes
// unknown attributes) are registered.
//
// Checked on every input: a failed load leaves no unit alive and no result;
// a successful one saves as text (following owner pointers and links, so
// that every loaded unit that can be reached is in the save set and
// the save must succeed), the text loads again without leaving anything
// behind, and destroying the loaders leaves no unit alive.


#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_allocation_limit.h"
#include "qvcore/collections/array.h"
#include "qvcore/math/quat.h"
#include "qvcore/math/vec.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_save.h"
#include "qvcore/units/unit_system.h"
#include "qvcore/units/unit_text_file_access.h"
#include "qvcore/units/unit_value_types.h"
#include "support/every_attribute_type.h"

namespace zarun {
namespace {

using namespace test;

// Every live unit of the classes below.
std::set<unit_t*> live_units;

class every_u : public unit_t {
  ZARUN_UNIT_CLASS(every_u)
  every_u() { live_units.insert(this); }
  ~every_u() override { live_units.erase(this); }
#define ZARUN_FUZZ_MEMBER(code, type, name) \
  type name{};                              \
  array_dyn_t<type> name##s;
  ZARUN_EVERY_TYPE(ZARUN_FUZZ_MEMBER)
#undef ZARUN_FUZZ_MEMBER
};

class wild_u : public every_u {
  ZARUN_UNIT_CLASS(wild_u)
  bool accepts_unknown_attributes() override { return true; }
  bool handle_unknown_attribute(const char*, const uint64_t*, const char*) override { return true; }
};

const enum_entry_t color_entries[] = {{2, "blue"}, {0, "green"}, {1, "red"}};
const enum_attribute_extra_t color_enum{0, 3, color_entries};
const attribute_limits_t<float> unit_interval{0.0f, 1.0f};
const uint32_t short_text = 8;
const pointer_attribute_extra_t every_target{&every_u::descriptor, 0};

constexpr const void* extra_of(uint32_t code) {
  return code == 59   ? static_cast<const void*>(&color_enum)
         : code == 5  ? static_cast<const void*>(&unit_interval)
         : code == 1  ? static_cast<const void*>(&short_text)
         : code >= 61 ? static_cast<const void*>(&every_target)
                      : nullptr;
}

#define ZARUN_FUZZ_ATTRS(code, type, name)                                                    \
  ZARUN_UNIT_ATTR(name, static_cast<unit_attr_type_t>(code), extra_of(code)),                 \
      ZARUN_UNIT_ATTR(name##s, static_cast<unit_attr_type_t>(code + 1), extra_of(code)),
ZARUN_UNIT_DEFINE(every, unit_t,
                  ZARUN_EVERY_TYPE(ZARUN_FUZZ_ATTRS) ZARUN_UNIT_ATTR_OBSOLETE("old", unit_attr_float_array))
#undef ZARUN_FUZZ_ATTRS
ZARUN_UNIT_DEFINE(wild, every_u)

const unit_descriptor_t* const bank[] = {&every_u::descriptor, &wild_u::descriptor};

// Messages are formatted (a listener exists) and dropped, or printed when
// the environment sets ZARUN_FUZZ_VERBOSE (to study one input).
class sink_t final : public message_handler_t {
 public:
  void handle(const message_t& msg) override {
    length += msg.text.length();
    if (verbose) std::fprintf(stderr, "%s\n", msg.text.c_str());
  }
  uint64_t length = 0;
  bool verbose = std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr;
};

unit_text_file_read_t read_no_file(const char*, uint32_t, char*&, uint64_t&) { return unit_text_file_not_opened; }
void plain_location(mstring_t& out, const char* path, uint32_t) { out.assign_cstr(path); }
const unit_text_file_access_t no_includes{read_no_file, plain_location};

// Aborts when a unit of the classes below is alive.
void check_nothing_alive() {
  for (unit_t* unit : live_units) {
    string_dyn_t name;
    unit_name_text(name, unit);
    std::fprintf(stderr, "alive: %s flags %08x\n", name.c_str(), unit->flags.load());
    std::abort();
  }
}

// Loads `bytes` as a unit file; the loader keeps the result.
bool load(unit_load_file_t& loader, const std::string& bytes, const char* name) {
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, bytes.data(), bytes.size(), name)) std::abort();
  file->device_type = fs_device_type_system;
  loader.on_main_thread = true;
  loader.file = file.get();
  const bool loaded = load_unit_file(loader);
  loader.file = nullptr;
  return loaded;
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  static unit_system_t* system = [] {
    msg_dispatcher_create();
    register_message_handler(new sink_t);
    unit_text_set_file_access(&no_includes);
    return new unit_system_t({bank, 2});
  }();
  if (size < 1) return 0;
  const bool strict = (data[0] & 1) != 0;
  const bool mapped = (data[0] & 2) != 0;
  const std::string stream = "BUKV" + std::string(reinterpret_cast<const char*>(data + 1), size - 1);

  unit_name_map_t names;
  std::string text;
  {
    unit_load_file_t loader(&system->handle);
    loader.strict = strict;
    loader.name_map = mapped ? &names : nullptr;
    const bool loaded = load(loader, stream, "fuzz.ukb");
    if (!loaded) {
      unit_drain_deferred();
      if (!loader.result_list.empty()) std::abort();
      check_nothing_alive();
      return 0;
    }
    auto_ptr_t<mem_file_t> out;
    if (!mem_file_create(out)) std::abort();
    {
      unit_save_t saver(out.get(), 4, &names);
      for (const unit_ptr_t& root : loader.result_list) saver.add(root.get());
      if (!saver.save()) std::abort();
    }
    text.resize(out->get_size());
    if (!out->read_block(text.data(), text.size(), 0)) std::abort();
  }
  unit_drain_deferred();
  check_nothing_alive();
  {
    // The writer's output is read again; what it loads goes with the loader.
    unit_load_file_t loader(&system->handle);
    load(loader, text, "fuzz.ukv");
  }
  unit_drain_deferred();
  check_nothing_alive();
  return 0;
}
