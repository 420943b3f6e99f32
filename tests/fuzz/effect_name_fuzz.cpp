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
#include <string>

#include "fuzz_material_system.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

namespace zarun {
namespace {

const xmat_decl_manager_t& shipped() {
  static const xmat_decl_manager_t& manager = fuzz::start_shipped_material_system();
  return manager;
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
