/*
 * Turns the units of a source into linked, owned objects in two phases. While reading, create_unit
 * makes a unit and bind_unit_name puts a proxy under its name; a reference to a name not yet
 * defined gets an empty proxy, so definitions may come later than their uses. finish_load then
 * swaps the proxies in link attributes for real units, rejects ownership rings, moves units from
 * proxies into owner attributes, lists the unowned rest as results and runs the post-load hooks.
 * After a failure, discard ends what the proxies and the result list still own.
 */
#include "qvcore/units/unit_load.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/os_thread.h"
#include "qvcore/messages/messages.h"
#include "qvcore/thread/thread.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_attribute_access.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_state.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_proxy.h"
#include "qvcore/units/unit_system.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"

namespace zarun {
namespace {

// Stands for "no element": store_pointer picks the scalar setter by it, while pointer_value goes
// by the attribute's type.
constexpr uint64_t no_index = ~uint64_t{0};
constexpr const char nameless_prefix[] = "_nameless";
// Leaves out the terminating zero, so that strncmp compares 9 characters and "_nameless.a" matches
// as well.
constexpr size_t nameless_prefix_length = sizeof(nameless_prefix) - 1;

// The flag alone decides, and callers cast to unit_proxy_u on the strength of it. Null is not a
// proxy.
bool is_proxy(const unit_t* unit) {
  return unit != nullptr && (unit->flags.load(std::memory_order_relaxed) & unit_flag_proxy) != 0;
}

// True for a local name both as written (".a") and as registered ("_nameless.a"); false for an
// empty name.
bool is_nameless(const char* name) {
  return name[0] == '.' || std::strncmp(name, nameless_prefix, nameless_prefix_length) == 0;
}

// The unit's name text in place of the string's contents.
void name_text(string_dyn_t& out, const unit_t* unit) {
  out.clear();
  unit_name_text(out, unit);
}

const char* class_name_of(const unit_t* unit) { return unit->get_descriptor()->type_name.c_str(); }

// Takes back one owner mark; a saturated mark count stays as it is.
void drop_owner_mark(unit_t* unit) {
  uint32_t old = unit->flags.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t marks = old & unit_flag_owned_mask;
    // A count that has stopped at 3 may stand for more than three owners, so taking one off could
    // later make a unit that is still owned look unowned.
    if (marks == 0 || marks == unit_flag_owned_mask) return;
    if (unit->flags.compare_exchange_weak(old, old - unit_flag_owned, std::memory_order_acq_rel)) return;
  }
}

// A class counts as its own descendant.
bool descends_from(const unit_descriptor_t* descriptor, const unit_descriptor_t* ancestor) {
  for (; descriptor != nullptr; descriptor = descriptor->parent)
    if (descriptor == ancestor) return true;
  return false;
}

// Calls f(attribute) for every attribute of the unit's class and its
// ancestors, nearest class first.
template <typename F>
void for_each_attribute(const unit_t* unit, F&& f) {
  // The table of a class may be null; otherwise its unit_attr_end entry stops the walk.
  for (const unit_descriptor_t* d = unit->get_descriptor(); d != nullptr; d = d->parent)
    for (const unit_attribute_t* a = d->attributes; a != nullptr && a->type != unit_attr_end; ++a) f(a);
}

// The pointer value stored at the attribute (scalar when index is all ones),
// or null when there is none to look at.
unit_t* pointer_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  // An obsolete attribute has this marker in place of an offset, so no address may be formed from
  // it.
  if (attribute->offset == unit_attribute_obsolete) return nullptr;
  switch (attribute->type) {
    case unit_attr_owner:
      return unit_attr_value<unit_ptr_t>(unit, attribute)->get();
    case unit_attr_link:
    case unit_attr_link_nullable:
      return unit_attr_value<link_ptr_t<unit_t>>(unit, attribute)->get();
    case unit_attr_owner_array: {
      const array_t<unit_ptr_t>& owners = *unit_attr_value<array_t<unit_ptr_t>>(unit, attribute);
      // An index past the end, all ones included, yields null.
      return index < owners.size() ? owners[index].get() : nullptr;
    }
    case unit_attr_link_array:
    case unit_attr_link_nullable_array: {
      const array_t<link_ptr_t<unit_t>>& links = *unit_attr_value<array_t<link_ptr_t<unit_t>>>(unit, attribute);
      return index < links.size() ? links[index].get() : nullptr;
    }
    default:
      return nullptr;
  }
}

// A size that cannot be read counts as 0, so the callers' element loops do nothing.
uint64_t array_size(unit_t* unit, const unit_attribute_t* attribute) {
  uint64_t count = 0;
  return unit_attribute_get_size(unit, attribute, count) ? count : 0;
}

bool store_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index, unit_t* value) {
  return index == no_index ? unit_attribute_set_pointer(unit, attribute, value)
                           : unit_attribute_set_pointer_element(unit, attribute, index, value);
}

// One owner-pointer attribute value of the load: the unit defined for a
// proxy and the unit whose attribute holds that proxy.
struct owner_edge_t {
  unit_t* owned;
  unit_t* owner;
  unit_t* proxy;   // the owned unit's proxy, which carries its name
  uint64_t walk;   // the walk that visited the edge; 0 before any
  uint64_t order;  // the owned unit's place in the created list
};

// Units that own one another in a ring would be reachable from no root and
// never disposed. Before the owner pointers are stored, every owned unit has
// one owner (its proxy takes one owner mark); following the owners upwards
// from each unit ends at a root, or in a ring. Returns the proxy of the unit
// of a ring that was created first, or null. The walks start from the units
// in creation order, so the answer does not depend on where units lie in
// memory.
unit_t* find_owner_ring(const array_t<unit_t*>& created) {
  array_dyn_t<owner_edge_t> edges;
  for (unit_t* const* p = created.begin(); p != created.end(); ++p) {
    unit_t* unit = *p;
    // Disposing destroyed the attribute values of a unit that is not live, so they must not be
    // read.
    if (!unit->is_live()) continue;
    const auto add = [&](unit_t* value) {
      // Only a proxy makes an edge, since a real unit found here is not waiting for its owner. A
      // proxy whose name was never defined makes none either; store_owner_pointer reports it
      // later.
      if (!is_proxy(value)) return;
      unit_t* owned = static_cast<unit_proxy_u*>(value)->link.get();
      if (owned != nullptr) edges.append(owner_edge_t{owned, unit, value, 0, 0});
    };
    for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
      if (attribute->type == unit_attr_owner) {
        add(pointer_value(unit, attribute, no_index));
      } else if (attribute->type == unit_attr_owner_array) {
        const uint64_t count = array_size(unit, attribute);
        for (uint64_t e = 0; e < count; ++e) add(pointer_value(unit, attribute, e));
      }
    });
  }
  // std::less orders pointers to unrelated objects, which the plain operator does not promise.
  const auto by_owned = [](const owner_edge_t& a, const owner_edge_t& b) { return std::less<unit_t*>()(a.owned, b.owned); };
  std::sort(edges.begin(), edges.end(), by_owned);
  const auto edge_of = [&](unit_t* owned) -> owner_edge_t* {
    owner_edge_t* at =
        std::lower_bound(edges.begin(), edges.end(), owner_edge_t{owned, nullptr, nullptr, 0, 0}, by_owned);
    // lower_bound may stop at the next larger unit; without an exact match the unit has no owner
    // and is a root.
    return at != edges.end() && at->owned == owned ? at : nullptr;
  };
  for (uint64_t i = 0; i < created.size(); ++i)
    if (owner_edge_t* edge = edge_of(created[i])) edge->order = i;
  for (uint64_t i = 0; i < created.size(); ++i) {
    // Numbers start at 1 because 0 marks an edge that no walk has visited.
    const uint64_t walk = i + 1;
    // Example: X, A and B are created in this order, B owns X and A, and A owns B. Walk 1 marks
    // the edges of X, B and A, then meets the edge of B again with its own number. The ring is B
    // and A; A has order 1 against 2 for B, so the proxy of A is returned. X only hangs on the
    // ring and is not named, although it was created first.
    for (owner_edge_t* edge = edge_of(created[i]); edge != nullptr; edge = edge_of(edge->owner)) {
      if (edge->walk == walk) {
        // Back on this walk: a ring. Its unit created first names it.
        owner_edge_t* first = edge;
        for (owner_edge_t* e = edge_of(edge->owner); e != edge; e = edge_of(e->owner))
          if (e->order < first->order) first = e;
        return first->proxy;
      }
      if (edge->walk != 0) break;  // an earlier walk went on from here to a root
      edge->walk = walk;
    }
  }
  return nullptr;
}

}  // namespace

// The thread is compared once, here, so create_unit judges thread safety by the thread that
// constructed the loader.
unit_load_t::unit_load_t(unit_system_handle_t* system)
    : unit_system(system),
      on_main_thread(static_cast<uint32_t>(platform::os_current_thread_id()) == thread::main_thread_id()) {}

unit_load_t::~unit_load_t() {
  // Units still listed are let go here, so a caller that wants to keep them has to take them out
  // before the loader ends.
  unit_ptr_release_range(result_list.data(), result_list.size());
  result_list.release();
  // Runs the destructor only; the filter's memory is not freed here.
  if (reference_filter != nullptr) reference_filter->~reference_filter_t();
}

unit_load_state_t::~unit_load_state_t() {
  // Must come while the proxy list is intact, because units not yet handed over are reached
  // through it. After a successful finish_load the lists are already empty and this does nothing.
  // The loader's result list is left alone.
  release_temporaries();
  binary_classes.release();
  binary_stream.reset();
  created_units.release();
  proxies.release();
  delete text_reader;
  text_reader = nullptr;
}

void unit_load_state_t::report_location() const {
  // Without a text reader, as in a binary load, no location is printed.
  if (text_reader != nullptr) unit_text_report_location(*text_reader);
}

const char* unit_load_state_t::current_class_name() const {
  return current_unit != nullptr ? class_name_of(current_unit) : "";
}

unit_t* unit_load_state_t::create_unit(const char* type_name) {
  const unit_system_handle_t* handle = loader.unit_system;
  // A loader without a unit system fails in the same way as an unknown type name.
  const unit_descriptor_t* descriptor =
      handle != nullptr && handle->system != nullptr ? handle->system->find(type_name) : nullptr;
  if (descriptor == nullptr) {
    report_location();
    msg_error("[unit] The '%s' is not a unit type name.", type_name);
    return nullptr;
  }
  if (descriptor->create == nullptr) {
    report_location();
    msg_error("[unit] The '%s' is not an abstract unit type name.", type_name);
    return nullptr;
  }
  if (loader.allowed_classes != nullptr) {
    bool allowed = false;
    // With a list of allowed classes the proxy class itself is refused, even if one of its
    // ancestors is listed. The list ends with a null entry, and a class passes when it descends
    // from a listed one.
    if (descriptor != &unit_proxy_u::descriptor) {
      for (const unit_descriptor_t* const* c = loader.allowed_classes; *c != nullptr && !allowed; ++c)
        allowed = descends_from(descriptor, *c);
    }
    if (!allowed) {
      report_location();
      msg_error("[unit] The '%s' is not allowed unit type for creation.", type_name);
      return nullptr;
    }
  }
  // Classes not marked thread-safe can be created by a loader of the main thread only.
  if (!loader.on_main_thread && descriptor->thread_safe == 0) {
    msg_error("[unit] The '%s' is not thread safe!.", type_name);
    return nullptr;
  }
  unit_t* unit = descriptor->create(loader.unit_system);
  if (unit == nullptr) {
    report_location();
    msg_error("[unit] Creation of unit instance of type '%s' failed.", type_name);
    return nullptr;
  }
  if (created_units.append(unit) == nullptr) {
    // Without a place in the list the load could not dispose it later.
    unit_dispose_unowned(unit);
    report_location();
    msg_error("[unit] Creation of unit instance of type '%s' failed.", type_name);
    return nullptr;
  }
  // read_text_unit reads the name and the attributes after this returns, so the hook sees neither.
  unit->on_created();
  return unit;
}

void unit_load_state_t::abandon_current_unit() {
  unit_t* unit = current_unit;
  current_unit = nullptr;
  if (unit == nullptr) return;
  // The list holds bare pointers, so a unit that is about to be destroyed must not stay in it.
  if (!created_units.empty() && created_units[created_units.size() - 1] == unit) {
    created_units.remove(created_units.size() - 1);
  }
  unit->dispose();
  // Queued directly: no proxy has taken the unit yet, so there is no last reference whose release
  // would queue it.
  unit_defer_destroy(unit);
}

// With a unit this defines the name, with null it refers to it. A definition returns the proxy
// that now owns the unit; a reference may return a proxy or a real unit that had the name before.
// Null means failure, after a message.
unit_t* unit_load_state_t::bind_unit_name(unit_t* unit, const char* name) {
  // A local name is registered as "_nameless" followed by the name as written.
  string_local_t<130> local;
  const char* full_name = name;
  if (name[0] == '.') {
    // At most 120 characters pass; with the 9 of the prefix that makes 129, which fits `local`
    // together with the terminating zero.
    if (std::strlen(name) >= 121) {
      report_location();
      msg_error("[unit] The name '%s' is too long to be a real unit name.", name);
      return nullptr;
    }
    local.format("%s%s", nameless_prefix, name);
    full_name = local.c_str();
  }
  const bool nameless = is_nameless(name);

  // Strict mode allows new units under local names only. A reference to any other name needs a
  // filter that lets it through, and the filter is given the name as written.
  if (loader.strict && !nameless) {
    if (unit != nullptr) {
      report_location();
      msg_error("[unit] Attempt to create named '%s' unit in strict mode.", name);
      return nullptr;
    }
    if (loader.reference_filter == nullptr) {
      report_location();
      msg_error("[unit] Attempt to reference '%s' unit which is not local unit in strict mode.", name);
      return nullptr;
    }
    if (!loader.reference_filter->allowed(name)) {
      report_location();
      msg_error("[unit] Attempt to reference '%s' unit which is not allowed unit in strict mode.", name);
      return nullptr;
    }
  }

  array_local_t<token_t, unit_name_max_components> components;
  if (!unit_name_parse(&components, full_name)) {
    report_location();
    msg_error("[unit] The unit name '%s' is in wrong format.", full_name);
    return nullptr;
  }

  if (unit_t* found = unit_name_find_unit(full_name)) {
    // A reference takes what is registered, even a proxy still without a unit; resolve_proxies
    // follows its link once the source has been read.
    if (unit == nullptr) return found;
    if (is_proxy(found)) {
      unit_proxy_u* proxy = static_cast<unit_proxy_u*>(found);
      // An empty link means the name was only referred to so far, so this definition fills the
      // proxy those references already hold.
      if (!proxy->link) {
        proxy->link.store(unit);
        // The unit is held twice on purpose: the owner moves on to an attribute or the result
        // list, while the link stays so that other references to the name can still be resolved.
        proxy->owner.store(unit);
        return proxy;
      }
      // The name was defined earlier in the source: name that unit's class.
      found = proxy->link.get();
    }
    report_location();
    msg_error("[unit] The unit name '%s' is already taken by an existing unit (of type '%s').", full_name,
              class_name_of(found));
    return nullptr;
  }

  // Made directly and not through create_unit, which keeps proxies out of created_units and clear
  // of the allowed-class test.
  unit_t* created = unit_proxy_u::create(loader.unit_system);
  if (created == nullptr) {
    report_location();
    msg_error("[unit] Failed to set the name '%s' to proxy.", full_name);
    return nullptr;
  }
  unit_proxy_u* proxy = static_cast<unit_proxy_u*>(created);
  // The name is registered to the proxy, so later lookups in this load find the proxy and not the
  // unit.
  proxy->name = unit_name_create_name(components, proxy);
  // Disposing the proxy also unregisters a name it got.
  if (proxy->name == 0 || !proxies.append_null()) {
    unit_dispose_unowned(proxy);
    report_location();
    msg_error("[unit] Failed to set the name '%s' to proxy.", full_name);
    return nullptr;
  }
  // The list's own reference keeps the proxy until release_temporaries, even when no attribute
  // points to it any more.
  proxies[proxies.size() - 1] = link_ptr_t<unit_t>::with_reference(proxy);
  if (unit != nullptr) {
    proxy->link.store(unit);
    proxy->owner.store(unit);
  }
  return proxy;
}

// Expects the type name already scanned into the reader; the rest follows as a colon, the unit
// name, an open brace and the attributes. Until the name is bound a failure has to abandon the
// unit here.
bool unit_load_state_t::read_text_unit() {
  unit_text_reader_t& reader = *text_reader;
  current_unit = create_unit(reader.string_value.c_str());
  if (current_unit == nullptr) return false;

  unit_text_set_expect(expect_colon);
  bool ok = unit_text_scan(reader);
  if (ok) {
    unit_text_set_expect(expect_unit_name);
    ok = unit_text_scan(reader);
  }
  if (!ok || bind_unit_name(current_unit, reader.string_value.c_str()) == nullptr) {
    abandon_current_unit();
    return false;
  }
  current_unit_name.assign(reader.string_value);

  unit_text_set_expect(expect_open_brace);
  // From here on the proxy owns the unit, so a failure just returns and leaves the clean-up to
  // discard.
  if (!unit_text_scan(reader)) return false;
  for (;;) {
    unit_text_set_expect(expect_attribute_name);
    if (!unit_text_scan(reader)) return false;
    // An empty attribute name marks the end of the unit's body.
    if (reader.string_value.length() == 0) {
      current_unit = nullptr;
      return true;
    }
    if (!load_text_attribute()) return false;
  }
}

const unit_attribute_t* unit_load_state_t::find_attribute(const char* name) const {
  if (current_unit == nullptr) return nullptr;
  // Searches from the unit's own class upwards, so an attribute hides one of the same name in an
  // ancestor.
  for (const unit_descriptor_t* d = current_unit->get_descriptor(); d != nullptr; d = d->parent)
    for (const unit_attribute_t* a = d->attributes; a != nullptr && a->type != unit_attr_end; ++a)
      if (std::strcmp(a->name, name) == 0) return a;
  return nullptr;
}

bool unit_load_state_t::finish_load() {
  // Links go first and owner attributes keep their proxies, because the ring search below finds
  // its edges through those proxies.
  if (!resolve_proxies()) return false;
  if (unit_t* ringed = find_owner_ring(created_units)) {
    // A named unit has taken its name over; a local name stays with the proxy.
    unit_t* unit = static_cast<unit_proxy_u*>(ringed)->link.get();
    string_dyn_t name;
    name_text(name, unit->name != 0 ? unit : ringed);
    msg_error("[unit] The unit '%s' of type '%s' is owned by itself through owner pointers.", name.c_str(),
              class_name_of(unit));
    return false;
  }

  // Failures are collected with &= and not returned at once, so one load reports every bad owner
  // pointer.
  bool owners_ok = true;
  for (uint64_t i = 0; i < created_units.size(); ++i) {
    unit_t* unit = created_units[i];
    name_text(current_unit_name, unit);
    for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
      if (attribute->type == unit_attr_owner) {
        owners_ok &= store_owner_pointer(unit, attribute, no_index);
      } else if (attribute->type == unit_attr_owner_array) {
        const uint64_t count = array_size(unit, attribute);
        for (uint64_t e = 0; e < count; ++e) owners_ok &= store_owner_pointer(unit, attribute, e);
      }
    });
  }
  if (!owners_ok) return false;

  // Results of an earlier load with this loader are let go before the new ones are listed.
  unit_ptr_release_range(loader.result_list.data(), loader.result_list.size());
  loader.result_list.clear();
  bool listed = true;
  for (uint64_t i = 0; i < proxies.size(); ++i) {
    unit_proxy_u* proxy = static_cast<unit_proxy_u*>(proxies[i].get());
    // A proxy that still has its owner pointer filled holds a unit no attribute took: a root of
    // the load. Roots are listed in the order in which their names first appeared, which may be a
    // reference ahead of the definition.
    if (!proxy->is_live() || !proxy->owner) continue;
    if (!loader.result_list.append_null()) {
      proxy->owner.release();
      listed = false;
      continue;
    }
    loader.result_list[loader.result_list.size() - 1] = std::move(proxy->owner);
  }
  if (!listed) {
    // A partial result is not handed out; the roots already moved are let go as well.
    unit_ptr_release_range(loader.result_list.data(), loader.result_list.size());
    loader.result_list.clear();
    return false;
  }

  // The hooks run once links, owners and results are in place, and before the temporaries go,
  // since they are found through created_units.
  if (!run_post_load_hooks()) return false;
  release_temporaries();
  return true;
}

bool unit_load_state_t::resolve_proxies() {
  bool ok = true;
  for (uint64_t i = 0; i < proxies.size(); ++i) {
    unit_proxy_u* proxy = static_cast<unit_proxy_u*>(proxies[i].get());
    name_text(current_unit_name, proxy);
    unit_t* unit = proxy->link.get();
    if (unit == nullptr || !unit->is_live()) {
      // Only a warning, because the attribute that refers to the name decides: a nullable link
      // becomes null, while other links and owner pointers fail the load.
      msg_warning("[unit] The pointer to '%s' looks like dangling pointer.", current_unit_name.c_str());
      continue;
    }
    // Local names are entered too, and this is the last chance: they end with their proxies.
    if (loader.name_map != nullptr) named_unit_map_insert(*loader.name_map, unit, current_unit_name.c_str());
    if (proxy->name != 0 && !is_nameless(current_unit_name.c_str())) {
      thread::rw_lock_write_guard_t guard(unit_name_lock());
      // Once the name leads to the unit, the proxy's own name must be zeroed; otherwise disposing
      // the proxy would unregister the name the unit has just taken over. Local names are not
      // handed over.
      if (unit_name_replace_unit(proxy->name, unit)) {
        unit->name = proxy->name;
        proxy->name = 0;
      }
    }
    for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
      switch (attribute->type) {
        case unit_attr_link:
        case unit_attr_link_nullable:
          // The call comes before the &= takes effect, so later links are still resolved and
          // reported after a failure.
          ok &= store_unit_pointer(unit, attribute, no_index);
          break;
        case unit_attr_link_array:
        case unit_attr_link_nullable_array: {
          const uint64_t count = array_size(unit, attribute);
          for (uint64_t e = 0; e < count; ++e) ok &= store_unit_pointer(unit, attribute, e);
          break;
        }
        default:
          break;
      }
    });
  }
  return ok;
}

bool unit_load_state_t::store_unit_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  unit_t* value = pointer_value(unit, attribute, index);
  // A null or a real unit needs no resolving and was stored before this pass.
  if (!is_proxy(value)) return true;
  unit_proxy_u* proxy = static_cast<unit_proxy_u*>(value);
  unit_t* target = proxy->link.get();
  if (target == nullptr || !target->is_live()) {
    report_dangling_pointer(unit, attribute, proxy);
    if (attribute->type == unit_attr_link || attribute->type == unit_attr_link_array) return false;
    target = nullptr;  // an optional link keeps null
  }
  // The proxy hid the class of its target when it was stored, so the attribute's rules are applied
  // to the real unit here. Null is checked as well.
  if (unit_attribute_check_pointer(unit, attribute, target, loader.strict) != attribute_check_ok) {
    report_location();
    if (target != nullptr) {
      msg_error("[unit] The unit of type '%s' can not be stored in attribute '%s' of unit '%s' (of type '%s')",
                class_name_of(target), attribute->name, current_unit_name.c_str(), class_name_of(unit));
    } else {
      msg_error("[unit] The null pointer can not be stored in attribute '%s' of unit '%s' (of type '%s')",
                attribute->name, current_unit_name.c_str(), class_name_of(unit));
    }
    return false;
  }
  return store_pointer(unit, attribute, index, target);
}

bool unit_load_state_t::store_owner_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  unit_t* value = pointer_value(unit, attribute, index);
  if (!is_proxy(value)) return true;
  unit_proxy_u* proxy = static_cast<unit_proxy_u*>(value);
  unit_t* target = proxy->link.get();
  // The last test catches a second owner pointer to the same name: the first one has already taken
  // the unit out of the proxy, so the load fails instead of giving a unit two owners.
  if (target == nullptr || !target->is_live() || proxy->owner.get() != target) {
    report_dangling_pointer(unit, attribute, proxy);
    return false;
  }
  if (unit_attribute_check_pointer(unit, attribute, target, loader.strict) != attribute_check_ok) {
    report_location();
    msg_error("[unit] The unit of type '%s' can not be stored in attribute '%s' of unit '%s' (of type '%s')",
              class_name_of(target), attribute->name, current_unit_name.c_str(), class_name_of(unit));
    return false;
  }
  // The unit leaves the proxy without being disposed; a temporary reference
  // keeps it while the attribute's store disposes the proxy it replaces.
  unit_add_reference(target);
  proxy->owner.detach();
  // The store sets a mark for the new owner, so the proxy's mark has to go first or the unit would
  // be counted as owned twice.
  drop_owner_mark(target);
  unit_release_reference(target);
  if (!store_pointer(unit, attribute, index, target)) {
    // Gives the unit back to its proxy, so that discard still finds and disposes it.
    proxy->owner.store(target);
    unit_release_reference(target);
    return false;
  }
  unit_release_reference(target);
  return true;
}

void unit_load_state_t::report_dangling_pointer(unit_t* unit, const unit_attribute_t* attribute, unit_t* proxy) {
  string_dyn_t unit_name;
  string_dyn_t proxy_name;
  name_text(unit_name, unit);
  name_text(proxy_name, proxy);
  report_location();
  msg_error("[unit] The unit '%s' of type '%s' has dangling pointer (to '%s') in the attribute named '%s'.",
            unit_name.c_str(), class_name_of(unit), proxy_name.c_str(), attribute->name);
}

bool unit_load_state_t::run_post_load_hooks() {
  const uint64_t count = created_units.size();
  // created_units holds no references, and a hook may drop another unit of the load. Referencing
  // them all first keeps each one allocated until its turn; a unit disposed meanwhile is skipped
  // by the live test.
  for (uint64_t i = 0; i < count; ++i) unit_add_reference(created_units[i]);
  for (uint64_t i = 0; i < count; ++i) {
    unit_t* unit = created_units[i];
    if (unit->is_live() && !unit->post_load()) {
      string_dyn_t name;
      name_text(name, unit);
      msg_error("[unit] The unit '%s' of type '%s' failed in its post-load hook.", name.c_str(), class_name_of(unit));
      // Units before i have dropped theirs: with 5 units and a failure at index 2, indices 2, 3
      // and 4 are released here.
      for (uint64_t j = i; j < count; ++j) unit_release_reference(created_units[j]);
      return false;
    }
    unit_release_reference(unit);
  }
  return true;
}

void unit_load_state_t::release_temporaries() {
  delete text_reader;
  text_reader = nullptr;
  // Clearing disposes nothing. Units live on through the result list or their owners, and those
  // still held by proxies are ended below.
  created_units.clear();
  current_unit = nullptr;
  current_attribute = nullptr;
  for (uint64_t i = 0; i < proxies.size(); ++i) {
    unit_t* proxy = proxies[i].get();
    // Disposing a proxy disposes the unit it still owns; a unit may own
    // another proxy, which is then disposed through that unit.
    if (proxy->is_live() && (proxy->flags.load(std::memory_order_acquire) & unit_flag_owned_mask) == 0) {
      unit_dispose_unowned(proxy);
    }
  }
  // What is still alive now is a ring of units that own one another through
  // their proxies (a source may write one): nothing above reaches them, so
  // their proxies are ended directly.
  for (uint64_t i = 0; i < proxies.size(); ++i) {
    unit_t* proxy = proxies[i].get();
    if (proxy->is_live()) {
      // Ending a ring may drop the pointers that lead back to this proxy, so a reference of its
      // own holds it during the dispose.
      unit_add_reference(proxy);
      proxy->dispose();
      unit_release_reference(proxy);
    }
    // Dropped only now, as both loops read the proxies through this list.
    proxies[i].release();
  }
  proxies.clear();
}

void unit_load_state_t::discard() {
  // Proxies go first, then the roots finish_load had already listed, which is the state after a
  // failed post-load hook. If it failed earlier, results of a previous load may still be listed,
  // and they are let go too.
  release_temporaries();
  unit_ptr_release_range(loader.result_list.data(), loader.result_list.size());
  loader.result_list.clear();
}

}  // namespace zarun
