/*
 * Translates between effect names and a family with its flavour set, in both directions. Both
 * functions walk the family's flavor_order, so a name whose flavours stand out of that order does
 * not decode, while compose_effect_name writes them in the order that decoding needs.
 */
#include "qvcore/qvutils/xmat/effect_name.h"

#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

namespace zarun {

bool decode_effect_name(const char* name, effect_desc_t& effect) {
  if (std::strncmp(name, "zolk", 4) != 0) return false;
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  const string_dyn_t* family_name = manager->longest_family_prefix(name);
  // Without a family that begins the name there is no place to go on from,
  // whatever family the target held before.
  const xmat_family_handle_t family =
      family_name != nullptr ? manager->family_by_name(family_name->c_str()) : xmat_family_handle_t{};
  if (family.is_nil()) {
    msg_error("Unable to decode effect family from effect name %s.", name);
    return false;
  }
  effect.family = family.value;

  const char* position = name + family_name->length();
  for (const xmat_flavor_handle_t flavor : manager->families[family.value].flavor_order) {
    // Tested before position + 1 is used, which would otherwise point past the terminator.
    if (*position == '\0') return true;
    const mstring_t& flavor_name = manager->flavors[flavor.value].name;
    const char* part = position + 1;  // past the separator, which is not checked
    const uint32_t length = flavor_name.length();
    // The character after the match must end the part: flipflake is not taken from flipflakeuv,
    // where a u follows.
    if (std::strncmp(part, flavor_name.c_str(), length) == 0 && (part[length] == '\0' || part[length] == '.')) {
      effect.flavors.set(flavor.value);
      position = part + length;
    }
  }
  // The test inside the loop does not see text used up by the last flavour.
  if (*position == '\0') return true;
  msg_error("Unable to decode all flavors from effect %s. (Stopped here: %s)", name, position);
  effect.family = xmat_family_handle_t::nil;
  return false;
}

bool compose_effect_name(const effect_desc_t& effect, mstring_t& out) {
  if (effect.family == xmat_family_handle_t::nil) return false;
  const xmat_decl_manager_t* manager = xmat_decl_manager();
  const xmat_decl_manager_t::effect_family_decl_t& family = manager->families[effect.family];
  out.assign(family.name);
  // Flavours written are cleared from this copy; what remains has no place in the order and makes
  // the result false.
  xmat_flavor_set_t left = effect.flavors;
  for (const xmat_flavor_handle_t flavor : family.flavor_order) {
    if (!left.test(flavor.value)) continue;
    out.append_char('.');
    out.append_format("%s", manager->flavors[flavor.value].name.c_str());
    left.clear(flavor.value);
  }
  return left.empty();
}

}  // namespace zarun
