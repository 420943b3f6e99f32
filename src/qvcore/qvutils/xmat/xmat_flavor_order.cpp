// The flavour order of every family, from the valid effect names: the
// predecessor relation of the names peeled into layers from the back, each
// layer sorted by name length, the whole reversed.
#include "qvcore/qvutils/xmat/xmat_flavor_order.h"

#include "qvcore/collections/sort.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// Shorter flavour names first; the items are flavour declarations.
int flavor_name_length_compare(void*, const void* a, const void* b) {
  // The sorted items are pointers, so the arguments point to pointers.
  const auto* x = *static_cast<const xmat_decl_manager_t::flavor_decl_t* const*>(a);
  const auto* y = *static_cast<const xmat_decl_manager_t::flavor_decl_t* const*>(b);
  // Both lengths become int before the subtraction, so a shorter x gives a negative result: 3 and
  // 5 give -2.
  return static_cast<int>(x->name.length()) - static_cast<int>(y->name.length());
}

}  // namespace

xmat_flavor_order_t xmat_order_family_flavors(const array_t<xmat_decl_manager_t::flavor_decl_t>& flavors,
                                              const xmat_flavor_set_t& used,
                                              array_t<xmat_flavor_set_t>& predecessors,
                                              array_t<xmat_flavor_handle_t>& order, uint32_t& placed) {
  placed = 0;
  const uint32_t count = static_cast<uint32_t>(flavors.size());
  xmat_flavor_set_t remaining = used;
  array_dyn_t<xmat_flavor_handle_t> layers;  // the layers in the order found
  // Without cycles each round places at least one flavour, so `count` rounds are enough. If two
  // names contradict each other (a before b, b before a), neither can be placed, and this bound
  // ends the loop.
  for (uint32_t round = 0; round < count && !remaining.empty(); ++round) {
    const xmat_decl_manager_t::flavor_decl_t* layer[xmat_max_layer_flavors];
    uint32_t size = 0;
    // The flavours that still precede some flavour.
    xmat_flavor_set_t preceding;
    // Gathered anew each round, because clearing the sets of the last layer is what frees the next
    // one.
    for (uint32_t g = 0; g < count; ++g) preceding.unite(predecessors[g]);
    for (uint32_t f = 0; f < count; ++f) {
      if (!remaining.test(f) || preceding.test(f)) continue;
      // Tested before the write, so the fixed array cannot overrun. `placed` is still 0 and
      // `order` untouched on this return.
      if (size == xmat_max_layer_flavors) return xmat_flavor_order_t::layer_overflow;
      layer[size++] = &flavors[f];
      remaining.clear(f);
    }
    // Sets are indexed by handle here but by position above, so a flavour's handle must equal its
    // place in `flavors`.
    for (uint32_t i = 0; i < size; ++i) predecessors[layer[i]->handle.value].reset();
    // The final reversal also turns this around: within one layer the longer names end up first.
    sort_pointers(reinterpret_cast<void**>(const_cast<xmat_decl_manager_t::flavor_decl_t**>(layer)), size,
                  sort_comparator_t{nullptr, &flavor_name_length_compare});
    for (uint32_t i = 0; i < size; ++i) (void)layers.append(layer[i]->handle);
  }
  // Set before the limit check so that the caller can report the number.
  placed = static_cast<uint32_t>(layers.size());
  if (layers.size() > xmat_max_family_flavors) return xmat_flavor_order_t::order_overflow;
  for (uint64_t i = layers.size(); i > 0; --i) (void)order.append(layers[i - 1]);
  return xmat_flavor_order_t::ordered;
}

// Collects the valid flavour sets and the neighbour relation from all names and alias keys first,
// and orders the families only afterwards, since one late name can still change an order.
xmat_decl_build_t xmat_decl_manager_t::register_valid_effect_names(const array_t<string_dyn_t>& names) {
  const uint64_t family_count = families.size();
  valid_flavor_sets.release();
  (void)valid_flavor_sets.append_default(family_count);
  // Per family: one predecessor set per declared flavour, and the union of
  // the flavours its names use.
  array_dyn_t<array_dyn_t<xmat_flavor_set_t>> predecessors;
  // Indexed by family handle, like the tables above, so handles must be below the number of
  // families.
  array_dyn_t<xmat_flavor_set_t> used;
  if (!predecessors.append_default(family_count) || !used.append_default(family_count)) {
    return xmat_decl_build_t::refused;
  }
  for (array_dyn_t<xmat_flavor_set_t>& table : predecessors) {
    if (!table.append_default(flavors.size())) return xmat_decl_build_t::refused;
  }

  bool all_decoded = true;
  array_local_t<xmat_flavor_handle_t, 256> list;
  const auto take = [&](const char* name) {
    xmat_family_handle_t family;
    if (!parse_effect_name(family, list, name)) {
      msg_error("Unable to decode %s effect name into effect family and flavors.", name);
      // The bad name is skipped and the rest are still read, so one run reports all of them.
      all_decoded = false;
      return;
    }
    xmat_flavor_set_t set;
    for (uint64_t i = 0; i < list.size(); ++i) {
      set.set(list[i].value);
      // Only direct neighbours are recorded: a, b, c gives a before b and b before c. The peeling
      // puts a before c through that chain.
      if (i > 0) predecessors[family.value][list[i].value].set(list[i - 1].value);
    }
    used[family.value].unite(set);
    (void)valid_flavor_sets[family.value].append(set);
  };
  for (const string_dyn_t& name : names) take(name.c_str());
  // Alias keys count like listed names: their flavour sets become valid and they constrain the
  // order too.
  for (const auto& alias : alias_map) take(alias.key.c_str());

  bool orders_kept = true;
  for (effect_family_decl_t& family : families) {
    const uint32_t f = family.handle.value;
    // The first family that cannot be ordered ends the loop, so later families get no order.
    if (!orders_kept) break;
    uint32_t placed = 0;
    switch (xmat_order_family_flavors(flavors, used[f], predecessors[f], family.flavor_order, placed)) {
      case xmat_flavor_order_t::ordered:
        break;
      case xmat_flavor_order_t::layer_overflow:
        msg_error("Effect family %s has more than 16 unordered flavours in one layer.", family.name.c_str());
        orders_kept = false;
        break;
      case xmat_flavor_order_t::order_overflow:
        msg_error("Effect family %s orders %u flavours; at most 32 are supported.", family.name.c_str(), placed);
        orders_kept = false;
        break;
    }
  }
  // Undecoded names take precedence over a failed order in the result, although both have been
  // reported by now.
  if (!all_decoded) return xmat_decl_build_t::bad_effect_names;
  return orders_kept ? xmat_decl_build_t::built : xmat_decl_build_t::refused;
}

}  // namespace zarun
