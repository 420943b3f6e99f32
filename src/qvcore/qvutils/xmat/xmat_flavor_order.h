#pragma once
// The order in which an effect name writes a family's flavours, derived from
// the family's valid effect names: a flavour that directly follows another
// in some valid name comes after it, the flavours that never precede another
// come last, and within one layer longer names come first.
//
// The layers are peeled from the back: a layer is every flavour still to be
// placed that no used flavour names as a predecessor (in handle order);
// placing it releases the flavours that only preceded it. Each layer is
// sorted shorter names first with the engine's pointer sort (which may leave
// equal lengths in place), the layers are appended, and the whole list is
// reversed. Flavours caught in a cycle of predecessors are never placed.
//
// xmat_decl_manager_t::register_valid_effect_names (in the source file)
// gathers the predecessor sets and calls this for every family.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

namespace zarun {

enum class xmat_flavor_order_t {
  ordered,
  // More than 16 flavours qualified for one layer.
  layer_overflow,
  // The order would hold more than 32 flavours; `order` is left empty.
  order_overflow,
};

// Appends to the empty `order` the order of the flavours in `used`.
// `predecessors` holds one set per declared flavour: the flavours that
// directly precede it in some valid name; the sets are consumed. `placed`
// is the number of flavours the layers took (also when it is too many).
xmat_flavor_order_t xmat_order_family_flavors(const array_t<xmat_decl_manager_t::flavor_decl_t>& flavors,
                                              const xmat_flavor_set_t& used,
                                              array_t<xmat_flavor_set_t>& predecessors,
                                              array_t<xmat_flavor_handle_t>& order, uint32_t& placed);

}  // namespace zarun
