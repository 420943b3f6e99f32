// libFuzzer target: the input is an effect declaration file. It is built by
// the declaration manager as start-up builds it, but without ending the
// process on a refusal. When the tables are built, every valid flavour set
// of every family is composed into its effect name and decoded again, every
// alias source and family name is decoded, and the active inputs and
// samplers of each valid set are collected; a material is made and filled.
//
// Checked on every input: no crash or sanitizer report; every flavour order
// names declared flavours only; once the manager is gone and the deferred
// list drained, nothing waits on it.
#include <cstdint>
#include <cstdlib>

#include "fuzz_allocation_limit.h"
#include "fuzz_message_sink.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_text_file_access.h"

namespace zarun {
namespace {

unit_text_file_read_t read_no_file(const char*, uint32_t, char*&, uint64_t&) { return unit_text_file_not_opened; }
void plain_location(mstring_t& out, const char* path, uint32_t) { out.assign_cstr(path); }
const unit_text_file_access_t no_includes{read_no_file, plain_location};

unit_system_t& material_system() {
  static fuzz::message_sink_t sink;
  static bool started = [] {
    msg_dispatcher_create();
    register_message_handler(&sink);
    unit_text_set_file_access(&no_includes);
    return true;
  }();
  (void)started;
  static unit_system_t system(xmat_unit_bank());
  return system;
}

void exercise(const xmat_decl_manager_t& m) {
  for (const xmat_decl_manager_t::effect_family_decl_t& family : m.families) {
    for (const xmat_flavor_handle_t flavor : family.flavor_order) {
      if (flavor.value >= m.flavors.size()) __builtin_trap();
    }
  }
  for (uint64_t f = 0; f < m.valid_flavor_sets.size(); ++f) {
    for (const xmat_flavor_set_t& set : m.valid_flavor_sets[f]) {
      effect_desc_t effect;
      effect.family = static_cast<uint32_t>(f);
      effect.flavors = set;
      string_dyn_t name;
      (void)compose_effect_name(effect, name);
      effect_desc_t again;
      (void)decode_effect_name(name.c_str(), again);
      array_dyn_t<xmat_input_handle_t> inputs;
      array_dyn_t<uint8_t> samplers;
      m.collect_effect_inputs(inputs, effect);
      m.collect_effect_samplers(samplers, effect);
      for (const xmat_input_handle_t input : inputs) {
        if (input.value >= m.inputs.size()) __builtin_trap();
      }
      for (const uint8_t sampler : samplers) {
        if (sampler >= m.samplers.size()) __builtin_trap();
      }
    }
  }
  for (const auto& alias : m.alias_map) {
    effect_desc_t effect;
    (void)decode_effect_name(alias.key.c_str(), effect);
    effect.family = 0;
    (void)decode_effect_name(alias.value.c_str(), effect);
  }
  for (const string_dyn_t& family : m.family_names_by_length) {
    effect_desc_t effect;
    (void)decode_effect_name(family.c_str(), effect);
  }
  xmat_t material;
  for (uint32_t i = 0; i < m.inputs.size(); ++i) {
    const xmat_input_handle_t input(i);
    switch (xmat_input_decl_type(input)) {
      case xmat_input_type_string: material.set_input_str(input, false, "x"); break;
      case xmat_input_type_float: material.set_input_f(input, true, 1.0f); break;
      case xmat_input_type_float3: material.set_input_f3(input, false, {1, 2, 3}, false, array_dyn_t<string_dyn_t>()); break;
      default: material.set_input_int(input, false, 7); break;
    }
  }
  for (uint64_t s = 0; s < m.samplers.size(); ++s) material.set_sampler(static_cast<uint8_t>(s), false, "/t.tobj");
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  unit_system_t& system = material_system();
  {
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, data, size, "effect_family.ukv")) std::abort();
    xmat_decl_manager_t manager;
    if (manager.build(*file, system) == xmat_decl_build_t::built) exercise(manager);
  }
  if (xmat_decl_manager() != nullptr) __builtin_trap();
  unit_drain_deferred();
  if (unit_deferred_count() != 0) __builtin_trap();
  return 0;
}
