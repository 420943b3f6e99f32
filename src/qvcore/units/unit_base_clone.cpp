#include "qvcore/units/unit_base_clone.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_resource_tie.h"

namespace zarun {
namespace {

constexpr uint64_t no_origin = ~uint64_t{0};

// Where a put-off owner pointer came from: the source unit and attribute
// holding it, and the origin of the copy it is in (no_origin for the
// outermost copy). The messages of a failure follow this chain outwards.
struct owner_origin_t {
  const unit_t* source;
  const unit_attribute_t* attribute;
  uint64_t parent;
};

// An owner pointer of a copy, still to be given a clone of `target`.
struct pending_owner_t {
  unit_ptr_t* destination;
  const unit_t* target;
  uint64_t origin;
};

struct clone_work_t {
  bool running = false;
  // The attribute being copied, and the origin of the copy it goes into.
  const unit_t* source = nullptr;
  const unit_attribute_t* attribute = nullptr;
  uint64_t origin = no_origin;
  array_dyn_t<owner_origin_t> origins;
  array_dyn_t<pending_owner_t> pending;  // the last one is cloned next
};
thread_local clone_work_t t_clone_work;

void report_clone_failure(const unit_t* source, const unit_attribute_t* attribute) {
  string_local_t<256> name;
  unit_name_text(name, source->name, source);
  msg_error("[unit] Failed to clone the the attribute '%s' of unit '%s' (type '%s').", attribute->name,
            name.c_str(), source->get_descriptor()->type_name.c_str());
}

bool clone_string_array(array_t<string_dyn_t>& destination, const array_t<string_dyn_t>& source) {
  destination.clear();
  destination.reserve(source.size());
  for (const string_dyn_t& text : source) {
    if (destination.append(text) == nullptr) {
      destination.clear();
      return false;
    }
  }
  return true;
}

template <typename T>
bool clone_value_array(array_t<T>& destination, const array_t<T>& source) {
  destination.clear();
  if (source.empty()) return true;
  if (!destination.reserve(source.size())) {
    destination.clear();
    return false;
  }
  for (const T& value : source) destination.append(value);
  return true;
}

bool clone_owner_array(array_t<unit_ptr_t>& destination, const array_t<unit_ptr_t>& source) {
  destination.clear();  // releases the elements, last first
  // A put-off element is filled later through its address: the array must
  // not move once elements are appended.
  if (!destination.reserve(source.size())) return false;
  for (const unit_ptr_t& owner : source) {
    if (!destination.append_null() || !unit_ptr_clone(destination[destination.size() - 1], owner)) {
      destination.clear();
      return false;
    }
  }
  return true;
}

bool clone_link_array(array_t<link_ptr_t<unit_t>>& destination, const array_t<link_ptr_t<unit_t>>& source) {
  destination.clear();
  if (source.empty()) return true;
  if (!destination.append_default(source.size())) {
    destination.clear();
    return false;
  }
  for (uint64_t i = 0; i < source.size(); ++i) destination[i].store(source[i].get());
  return true;
}

// Clones the put-off owned units into their owner pointers, depth first.
// False at the first clone that fails, after its messages.
bool clone_pending_owners(clone_work_t& work) {
  std::reverse(work.pending.begin(), work.pending.end());
  while (!work.pending.empty()) {
    const pending_owner_t next = work.pending[work.pending.size() - 1];
    work.pending.resize(work.pending.size() - 1);
    const uint64_t first = work.pending.size();
    work.origin = next.origin;
    unit_t* copy = next.target->clone();
    if (copy == nullptr) {
      for (uint64_t o = next.origin; o != no_origin; o = work.origins[o].parent)
        report_clone_failure(work.origins[o].source, work.origins[o].attribute);
      return false;
    }
    next.destination->store(copy);
    // The copy's own owned units, first attribute on top.
    std::reverse(work.pending.begin() + first, work.pending.end());
  }
  return true;
}

}  // namespace

bool unit_clone_owned_begin() {
  clone_work_t& work = t_clone_work;
  if (work.running) return false;
  work.running = true;
  return true;
}

bool unit_clone_owned_end(bool copy) {
  clone_work_t& work = t_clone_work;
  const bool ok = !copy || clone_pending_owners(work);
  work.pending.clear();
  work.origins.clear();
  work.source = nullptr;
  work.attribute = nullptr;
  work.origin = no_origin;
  work.running = false;
  return ok;
}

bool unit_ptr_clone(unit_ptr_t& destination, const unit_ptr_t& source) {
  if (source.get() == nullptr) {
    destination.release();
    return true;
  }
  clone_work_t& work = t_clone_work;
  if (work.running) {
    destination.release();
    if (work.origins.append(owner_origin_t{work.source, work.attribute, work.origin}) == nullptr) return false;
    return work.pending.append(pending_owner_t{&destination, source.get(), work.origins.size() - 1}) != nullptr;
  }
  unit_t* copy = source->clone();
  if (copy == nullptr) {
    destination.release();
    return false;
  }
  destination.store(copy);
  return true;
}

bool perform_clone_attribute_to(const unit_t* source, const unit_attribute_t* attribute, unit_t* destination) {
  const uint32_t type = attribute->type;
  if (type == 0 || type > unit_attr_type_last) {
    ZARUN_FATAL("qvcore/units/unit_base_clone", "[unit] Unknown attribute type in _clone_attributes_to().");
  }
  if (attribute->offset == unit_attribute_obsolete) return true;
  // An owned unit put off names this attribute when its clone fails.
  t_clone_work.source = source;
  t_clone_work.attribute = attribute;
  if (type == unit_attr_resource_tie) return unit_resource_tie()->clone_scalar(source, attribute, destination);
  if (type == unit_attr_resource_tie_array) return unit_resource_tie()->clone_array(source, attribute, destination);

  return unit_attr_visit(type, false, [&](auto code) -> bool {
    constexpr uint32_t c = decltype(code)::value;
    using stored_t = unit_attr_stored_t<c>;
    const stored_t& from = *unit_attr_value<stored_t>(source, attribute);
    stored_t& to = *unit_attr_value<stored_t>(destination, attribute);
    if constexpr (c == unit_attr_string) {
      return to.assign(from);
    } else if constexpr (c == unit_attr_string_array) {
      return clone_string_array(to, from);
    } else if constexpr (c == unit_attr_owner) {
      return unit_ptr_clone(to, from);
    } else if constexpr (c == unit_attr_owner_array) {
      return clone_owner_array(to, from);
    } else if constexpr (c == unit_attr_link || c == unit_attr_link_nullable) {
      to.store(from.get());
      return true;
    } else if constexpr (c == unit_attr_link_array || c == unit_attr_link_nullable_array) {
      return clone_link_array(to, from);
    } else if constexpr (c % 2 == 0) {
      return clone_value_array(to, from);
    } else {
      static_assert(std::is_trivially_copyable_v<stored_t>);
      std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(stored_t));
      return true;
    }
  });
}

bool _clone_attributes_to(const unit_t* source, const unit_descriptor_t* descriptor, unit_t* destination) {
  for (const unit_attribute_t* attribute = descriptor->attributes; attribute->type != unit_attr_end; ++attribute) {
    if (perform_clone_attribute_to(source, attribute, destination)) continue;
    report_clone_failure(source, attribute);
    return false;
  }
  return true;
}

}  // namespace zarun
