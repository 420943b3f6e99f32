/*
 * Supplies the root class of all units: its descriptor, its default virtual behaviour and the
 * helpers that read attribute codes and test class membership. The kind tests start from the
 * descriptor the virtual get_descriptor returns and climb the parent pointers until the root's
 * null parent ends the walk.
 */
#include "qvcore/units/unit_structs.h"

#include <cinttypes>
#include <cstdlib>

#include "qvcore/messages/messages.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_proxy.h"
#include "qvcore/units/unit_system.h"

namespace zarun {
namespace {

constexpr string_alias_t unit_type_name{"unit"};
uint32_t unit_class_id = unit_class_id_hash("unit_t");
uint32_t unit_class_word = 0xFFFFFFFFu;

}  // namespace

// The root has no serialisable fields, so its table is just the unit_attr_end record that stops a
// walk.
const unit_attribute_t unit_t::attribute_table[] = {{&unit_t::descriptor, 0, unit_attr_end, 0, nullptr, nullptr}};

const unit_descriptor_t unit_t::descriptor = {
    unit_type_name,    &unit_create_function<unit_t>, &unit_destroy_function, nullptr,          unit_t::attribute_table,
    &unit_class_id,    sizeof(unit_t),                alignof(unit_t),        &unit_class_word, 0,
};

unit_t::~unit_t() { unit_name_give_back(this); }

unit_t* unit_t::clone() const { return unit_clone_levels(this, &descriptor); }
void unit_t::reserved_slot_4() {}
void unit_t::reserved_slot_5() {}
const unit_descriptor_t* unit_t::get_descriptor() const { return &descriptor; }
bool unit_t::accepts_unknown_attributes() { return false; }

bool unit_t::handle_unknown_attribute(const char* name, const uint64_t* index, const char* value) {
  const char* text = value != nullptr ? value : "<N/A>";
  if (index == nullptr) {
    msg_warning("[unit] Ignored unknown attribute %s = %s", name, text);
  } else if (*index == ~uint64_t{0}) {
    msg_warning("[unit] Ignored unknown attribute %s[] = %s", name, text);
  } else {
    msg_warning("[unit] Ignored unknown attribute %s[%" PRIu64 "] = %s", name, *index, text);
  }
  return true;
}

bool unit_t::prepare_for_saving() { return true; }
bool unit_t::recover_after_saving() { return true; }
void unit_t::on_created() {}
bool unit_t::post_load() { return true; }

// The virtual destructor runs the most derived class first and gives the name back last, before
// the memory goes. The unit must start a block that std::free accepts.
void unit_destroy_function(unit_t* unit, unit_system_handle_t* /*handle*/) {
  unit->~unit_t();
  std::free(unit);
}

void unit_set_created_in(unit_t* unit, const unit_system_handle_t* handle) {
  // Or-ing can only add bits, so the index bits must still be 0: index 2 sets 0x04000000, but over
  // an earlier index 1 the unit would read as system 3.
  unit->flags.fetch_or((handle->index & 3u) << unit_flag_system_shift, std::memory_order_relaxed);
}

bool unit_attr_type_is_array(uint32_t type) {
  if (type > unit_attr_type_last) ZARUN_FATAL("qvcore/units/unit_structs", "unit_attr_type_is_array(): Unknown type.");
  return type != 0 && type % 2 == 0;
}

unit_attr_type_t unit_attr_type_element_type(unit_attr_type_t type) {
  // Code 62 gives 61. Zero is even too and is tested first, since subtracting 1 would wrap it.
  return type != 0 && type % 2 == 0 ? static_cast<unit_attr_type_t>(type - 1) : type;
}

bool unit_is_kind_of(const unit_t* unit, const unit_descriptor_t* target) {
  if (unit == nullptr) return false;
  const unit_descriptor_t* own = unit->get_descriptor();
  if (own == nullptr) return false;
  for (const unit_descriptor_t* d = own; d != nullptr; d = d->parent)
    if (d == target) return true;
  // Reached only when the walk found nothing.
  return own == &unit_proxy_u::descriptor;
}

bool unit_is_kind_of_id(const unit_t* unit, uint32_t class_id) {
  if (unit == nullptr) return false;
  const unit_descriptor_t* own = unit->get_descriptor();
  if (own == nullptr) return false;
  for (const unit_descriptor_t* d = own; d != nullptr; d = d->parent)
    if (*d->class_id == class_id) return true;
  // Ids are compared by value, so different descriptors with equal ids match here, unlike in
  // unit_is_kind_of.
  return *own->class_id == *unit_proxy_u::descriptor.class_id;
}

}  // namespace zarun
