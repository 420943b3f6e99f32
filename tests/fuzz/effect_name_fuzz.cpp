// libFuzzer target: the input is an effect name, decoded against the
// shipped effect declarations into a fresh effect and into one that already
// holds the longest family, and split by the declaration manager's own
// reader.
//
// Property: when decoding into a fresh effect succeeds, composing the effect
// succeeds and decoding the composed name gives the same family and flavour
// set. (It holds for the shipped declarations, where no family name is
// another family's name followed by one of that family's flavours.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_message_sink.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"
#include "qvcore/units/unit_lifetime.h"

namespace zarun {
namespace {

const xmat_decl_manager_t& shipped() {
  static fuzz::message_sink_t sink;
  static unit_system_t* system = nullptr;
  static xmat_decl_manager_t* manager = [] {
    msg_dispatcher_create();
    register_message_handler(&sink);
    std::ifstream in(ZARUN_DATA_DIR "/base/effect/def/effect_family.ukv", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    system = new unit_system_t(xmat_unit_bank());
    auto_ptr_t<mem_file_t> file;
    if (!mem_file_create_over(file, text.data(), text.size(), "effect_family.ukv")) std::abort();
    auto* built = new xmat_decl_manager_t();
    if (built->build(*file, *system) != xmat_decl_build_t::built) {
      std::fprintf(stderr, "the shipped declarations did not build\n");
      std::abort();
    }
    unit_drain_deferred();
    return built;
  }();
  return *manager;
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  const xmat_decl_manager_t& m = shipped();
  const std::string name(reinterpret_cast<const char*>(data), size);  // cut at a zero byte, as a C text is

  effect_desc_t fresh;
  if (decode_effect_name(name.c_str(), fresh)) {
    string_dyn_t composed;
    if (!compose_effect_name(fresh, composed)) __builtin_trap();
    effect_desc_t again;
    if (!decode_effect_name(composed.c_str(), again)) __builtin_trap();
    if (!(again == fresh)) __builtin_trap();
  }
  // On top of the longest family: a shorter name must not be read past.
  effect_desc_t held;
  held.family = m.family_by_name("zolk.dif.spec.weight.weight.dif.spec.weight").value;
  (void)decode_effect_name(name.c_str(), held);

  xmat_family_handle_t family;
  array_dyn_t<xmat_flavor_handle_t> flavors;
  if (m.parse_effect_name(family, flavors, name.c_str())) {
    if (family.value >= m.families.size()) __builtin_trap();
    for (const xmat_flavor_handle_t flavor : flavors) {
      if (flavor.value >= m.flavors.size()) __builtin_trap();
    }
  }
  return 0;
}
