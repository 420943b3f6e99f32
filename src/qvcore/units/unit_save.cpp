#include "qvcore/units/unit_save.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

#include "qvcore/messages/messages.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_attribute_access.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_resource_tie.h"
#include "qvcore/units/unit_system.h"
#include "qvcore/units/unit_text_write.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {
namespace {

constexpr uint64_t no_index = ~uint64_t{0};

const char* type_name_of(const unit_t* unit) { return unit->get_descriptor()->type_name.c_str(); }

bool is_marked(const unit_t* unit) {
  return (unit->flags.load(std::memory_order_acquire) & unit_flag_save_mark) != 0;
}

bool has_registered_name(const unit_t* unit) { return unit->name != 0 && (unit->name & unit_name_released) == 0; }

bool is_obsolete(const unit_attribute_t* attribute) { return attribute->offset == unit_attribute_obsolete; }

bool is_pointer_type(uint32_t type) { return type >= unit_attr_owner && type <= unit_attr_link_nullable_array; }

// The unit's name text in place of the string's contents.
void name_text(mstring_t& out, const unit_t* unit) {
  out.assign_cstr("");
  unit_name_text(out, unit);
}

// Calls f(attribute) for the attributes of the unit's class and then of each
// parent class, each table in its order.
template <typename F>
bool for_each_attribute(const unit_t* unit, F&& f) {
  for (const unit_descriptor_t* d = unit->get_descriptor(); d != nullptr; d = d->parent)
    for (const unit_attribute_t* a = d->attributes; a != nullptr && a->type != unit_attr_end; ++a)
      if (!f(a)) return false;
  return true;
}

// The scalar value, or element `index` of the array value; null when the
// element does not exist.
template <typename T>
const T* value_at(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  if (index == no_index) return unit_attr_value<T>(unit, attribute);
  const array_t<T>& array = *unit_attr_value<array_t<T>>(unit, attribute);
  return index < array.size() ? &array[index] : nullptr;
}

// The stored pointer of a pointer attribute (61 to 66), or null.
unit_t* pointer_at(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  if (unit_attr_type_element_type(attribute->type) == unit_attr_owner) {
    const unit_ptr_t* owner = value_at<unit_ptr_t>(unit, attribute, index);
    return owner != nullptr ? owner->get() : nullptr;
  }
  const link_ptr_t<unit_t>* link = value_at<link_ptr_t<unit_t>>(unit, attribute, index);
  return link != nullptr ? link->get() : nullptr;
}

bool equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// Begins the line of a value: " name: " or " name[index]: ".
bool begin_line(mstring_t& line, const unit_attribute_t* attribute, uint64_t index) {
  if (index == no_index) return line.format(" %s: ", attribute->name);
  return line.format(" %s[%" PRIu64 "]: ", attribute->name, index);
}

}  // namespace

unit_save_t::~unit_save_t() {
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (unit != nullptr && unit->is_live()) unit->flags.fetch_and(~unit_flag_save_mark, std::memory_order_acq_rel);
  }
  units.release();
  buffers.clear();
}

void unit_save_t::add(unit_t* root) {
  // A work list rather than nested calls: an owner chain may be deeper than
  // the stack. The last unit on the list is taken next, and a unit's
  // references go on it last first, so the order is depth-first pre-order.
  array_dyn_t<unit_t*> work;
  if (work.append(root) == nullptr) return;
  const int32_t outer_depth = depth;
  while (!work.empty()) {
    unit_t* unit = work[work.size() - 1];
    work.resize(work.size() - 1);
    if (unit == nullptr || is_marked(unit)) continue;
    if (depth > 0 && system_filter != nullptr && unit_system_handle_of(unit) != system_filter) continue;
    if (!units.append_null()) continue;
    units[units.size() - 1] = link_ptr_t<unit_t>::with_reference(unit);
    unit->flags.fetch_or(unit_flag_save_mark, std::memory_order_acq_rel);

    const uint64_t first = work.size();
    switch (traversal_mode) {
      case 0:
        break;
      case 1:
      case 2:
        // Everything below the root stays in the root's unit system.
        if (depth == outer_depth) {
          ++depth;
          system_filter = unit_system_handle_of(unit);
        }
        add_referenced_units(unit, work);
        break;
      case 3:
      case 4:
        add_referenced_units(unit, work);
        break;
      default:
        ZARUN_FATAL("qvcore/units/unit_save", "unit_save_t::add(): Unknown unit traversal mode.");
    }
    std::reverse(work.begin() + first, work.end());
  }
  if (depth != outer_depth) {
    depth = outer_depth;
    if (depth == 0) system_filter = nullptr;
  }
}

void unit_save_t::add_referenced_units(unit_t* unit, array_t<unit_t*>& work) {
  const bool follow_links = traversal_mode == 2 || traversal_mode == 4;
  for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
    // An obsolete attribute holds nothing to follow.
    if (is_obsolete(attribute)) return true;
    switch (attribute->type) {
      case unit_attr_link:
      case unit_attr_link_nullable:
        if (!follow_links) break;
        [[fallthrough]];
      case unit_attr_owner:
        work.append(get_scalar_pointer(unit, attribute));
        break;
      case unit_attr_link_array:
      case unit_attr_link_nullable_array:
        if (!follow_links) break;
        [[fallthrough]];
      case unit_attr_owner_array: {
        const uint64_t count = get_array_size(unit, attribute);
        for (uint64_t i = 0; i < count; ++i) work.append(get_element_pointer(unit, attribute, i));
        break;
      }
      default:
        break;
    }
    return true;
  });
}

unit_t* unit_save_t::get_scalar_pointer(unit_t* unit, const unit_attribute_t* attribute) {
  if (is_obsolete(attribute) || !is_pointer_type(attribute->type) || unit_attr_type_is_array(attribute->type)) {
    string_dyn_t name;
    name_text(name, unit);
    msg_error("[unit] Failed to get scalar '%s' of unit '%s'", attribute->name, name.c_str());
    return nullptr;
  }
  return pointer_at(unit, attribute, no_index);
}

uint64_t unit_save_t::get_array_size(unit_t* unit, const unit_attribute_t* attribute) {
  uint64_t count = 0;
  if (!unit_attribute_get_size(unit, attribute, count)) {
    string_dyn_t name;
    name_text(name, unit);
    msg_error("[unit] Failed to get size of '%s' of unit '%s'", attribute->name, name.c_str());
    return 0;
  }
  return count;
}

unit_t* unit_save_t::get_element_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  uint64_t count = 0;
  if (is_obsolete(attribute) || !is_pointer_type(attribute->type) || !unit_attr_type_is_array(attribute->type) ||
      !unit_attribute_get_size(unit, attribute, count) || index >= count) {
    string_dyn_t name;
    name_text(name, unit);
    msg_error("[unit] Failed to get element '%s' @%" PRIu64 " of unit '%s'", attribute->name, index, name.c_str());
    return nullptr;
  }
  return pointer_at(unit, attribute, index);
}

bool unit_save_t::save() {
  index_positions();
  // Every pointer must name something the file or the name table knows.
  bool names_ok = true;
  string_dyn_t name;
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (!unit->is_live()) continue;
    for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
      if (!is_pointer_type(attribute->type) || is_obsolete(attribute)) return true;
      const bool array = unit_attr_type_is_array(attribute->type);
      uint64_t count = 1;
      if (array && !unit_attribute_get_size(unit, attribute, count)) count = 0;
      for (uint64_t i = 0; i < count; ++i) {
        const unit_t* target = pointer_at(unit, attribute, array ? i : no_index);
        if (target == nullptr || is_marked(target) || has_registered_name(target)) continue;
        saved_name_text(name, unit);
        msg_error("[unit] Attempt to serialise nameless unit - attribute '%s' of unit '%s'", attribute->name,
                  name.c_str());
        names_ok = false;
      }
      return true;
    });
  }
  if (!names_ok) return false;

  for (uint64_t i = 0; i < units.size(); ++i) {
    unit_t* unit = units[i].get();
    if (!unit->is_live() || unit->prepare_for_saving()) continue;
    saved_name_text(name, unit);
    msg_error("[unit] The unit '%s' (of type '%s') failed to prepare itself for saving.", name.c_str(),
              type_name_of(unit));
    for (uint64_t j = i + 1; j > 0; --j) {
      unit_t* prepared = units[j - 1].get();
      if (prepared->is_live()) prepared->recover_after_saving();
    }
    return false;
  }

  buffers.resize(12);
  const bool written = write_text_file();
  if (!written) msg_error("[unit] Error while writing units to file '%s'", fs_file_location(file).c_str());

  bool recovered = true;
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (!unit->is_live() || unit->recover_after_saving()) continue;
    saved_name_text(name, unit);
    msg_error("[unit] The unit '%s' (of type '%s') failed to recover itself for saving.", name.c_str(),
              type_name_of(unit));
    recovered = false;
  }
  return written && recovered;
}

void unit_save_t::index_positions() {
  positions.clear();
  if (!positions.reserve(units.size())) return;  // without the index the addresses name nameless units
  for (uint64_t i = 0; i < units.size(); ++i) positions.append(unit_position_t{units[i].get(), i});
  std::sort(positions.begin(), positions.end(), [](const unit_position_t& a, const unit_position_t& b) {
    return std::less<const unit_t*>()(a.unit, b.unit);
  });
}

void unit_save_t::saved_name_text(mstring_t& out, const unit_t* unit) const {
  if (unit->name == 0) {
    const unit_position_t* at = std::lower_bound(
        positions.begin(), positions.end(), unit,
        [](const unit_position_t& p, const unit_t* u) { return std::less<const unit_t*>()(p.unit, u); });
    if (at != positions.end() && at->unit == unit) {
      // The same text form as an address, so the name parses; the offset
      // keeps a full last group for the counter of make_unique_name.
      make_nameless_unit_name(out, nameless_number_base + at->position);
      return;
    }
  }
  name_text(out, unit);
}

bool unit_save_t::write_text_file() {
  if (file == nullptr || !file->write("UkvNunit", 8) || !file->write("\r\n{\r\n", 5)) return false;
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (unit->is_live() && !write_unit(unit)) return false;
  }
  return file->write("}\r\n", 3);
}

bool unit_save_t::write_line() { return file->write(buffers[0].c_str(), buffers[0].length()); }

bool unit_save_t::write_unit(unit_t* unit) {
  string_dyn_t& name = buffers[11];
  saved_name_text(name, unit);
  if (!make_unique_name(name, unit)) return false;
  if (!buffers[0].format("%s : %s {\r\n", type_name_of(unit), name.c_str()) || !write_line()) return false;
  if (!for_each_attribute(unit, [&](const unit_attribute_t* a) { return write_attribute(unit, a); })) return false;
  return file->write("}\r\n\r\n", 5);
}

bool unit_save_t::make_unique_name(mstring_t& text, unit_t* unit) {
  if (name_map == nullptr || has_registered_name(unit)) return true;
  if (const string_local_t<257>* recorded = name_map->find(unit)) return text.assign(*recorded);

  uint64_t counter = 0;
  bool collided = true;
  while (collided) {
    collided = false;
    for (auto it = name_map->begin(); it != name_map->end(); ++it) {
      if (!equal_ignoring_case((*it).value.c_str(), text.c_str())) continue;
      char digits[17];
      const int digit_count = std::snprintf(digits, sizeof digits, "%" PRIx64, counter);
      const char* last_dot = std::strrchr(text.c_str(), '.');
      const uint64_t tail = last_dot != nullptr ? text.length() - (last_dot + 1 - text.c_str()) : text.length();
      if (static_cast<uint64_t>(digit_count) >= tail) {
        // Writing the text as it is would give two units one name.
        msg_error("[unit] Unable to make the name '%s' of a nameless unit unique", text.c_str());
        return false;
      }
      if (!text.assign_at(digits, text.length() - digit_count, 0, string_npos)) return false;
      ++counter;
      collided = true;
      break;
    }
  }
  if (!named_unit_map_insert(*name_map, unit, text.c_str())) {
    msg_error("[unit] Unable to record the name '%s' of a nameless unit", text.c_str());
    return false;
  }
  return true;
}

bool unit_save_t::write_attribute(unit_t* unit, const unit_attribute_t* attribute) {
  if (is_obsolete(attribute)) return true;
  if (attribute->type == unit_attr_end || attribute->type > unit_attr_type_last) {
    msg_error("[unit] Unknown unit attribute type.");
    return false;
  }
  if (!unit_attr_type_is_array(attribute->type)) return write_value(unit, attribute, no_index);
  uint64_t count = 0;
  if (!unit_attribute_get_size(unit, attribute, count)) return false;
  if (!buffers[0].format(" %s: %" PRIu64 "\r\n", attribute->name, count) || !write_line()) return false;
  for (uint64_t i = 0; i < count; ++i)
    if (!write_value(unit, attribute, i)) return false;
  return true;
}

bool unit_save_t::write_pointer_name(mstring_t& out, unit_t* target) {
  if (target == nullptr) return out.assign_cstr("null");
  saved_name_text(out, target);
  return make_unique_name(out, target);
}

bool unit_save_t::write_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  string_dyn_t& line = buffers[0];
  const uint32_t scalar = unit_attr_type_element_type(attribute->type);

  // Float components into buffers 1 to n.
  const auto floats = [&](const float* values, int count) {
    for (int i = 0; i < count; ++i)
      if (!unit_text_write_float(buffers[1 + i], values[i])) return false;
    return true;
  };
  const auto b = [&](int i) { return buffers[i].c_str(); };
  // A position as world coordinates, into buffers first to first + 2.
  const auto position = [&](const position_t& p, int first) {
    const float world[3] = {static_cast<float>(p.sector_x) * 512.0f + p.x, p.y,
                            static_cast<float>(p.sector_z) * 512.0f + p.z};
    for (int i = 0; i < 3; ++i)
      if (!unit_text_write_float(buffers[first + i], world[i])) return false;
    return true;
  };
  const auto quaternion = [&](const quat_t& q, int first) {
    const float values[4] = {q.w, q.x, q.y, q.z};
    for (int i = 0; i < 4; ++i)
      if (!unit_text_write_float(buffers[first + i], values[i])) return false;
    return true;
  };

  if (scalar == unit_attr_mat44) {
    const mat_t<float, 4, 4>* m = value_at<mat_t<float, 4, 4>>(unit, attribute, index);
    if (m == nullptr) return false;
    const bool head = index == no_index ? line.format(" %s:\r\n", attribute->name)
                                        : line.format(" %s[%" PRIu64 "]:\r\n", attribute->name, index);
    if (!head) return false;
    const float* stored = &m->m[0][0];
    for (int r = 0; r < 4; ++r) {
      const float row[4] = {stored[r], stored[r + 4], stored[r + 8], stored[r + 12]};
      if (!floats(row, 4) || !line.append_format("  (%s, %s, %s, %s)\r\n", b(1), b(2), b(3), b(4))) return false;
    }
    return write_line();
  }

  if (!begin_line(line, attribute, index)) return false;
  bool ok = false;
  switch (scalar) {
    case unit_attr_string:
    case unit_attr_token: {
      const char* text = nullptr;
      if (scalar == unit_attr_string) {
        const string_dyn_t* value = value_at<string_dyn_t>(unit, attribute, index);
        if (value == nullptr) return false;
        text = value->c_str();
      } else {
        const token_t* value = value_at<token_t>(unit, attribute, index);
        if (value == nullptr || !token_to_text(buffers[2], *value)) return false;
        text = buffers[2].c_str();
      }
      bool quoted = false;
      if (!unit_text_write_string(quoted, buffers[1], text)) return false;
      ok = line.append_format("%s\r\n", quoted ? b(1) : text);
      break;
    }
    case unit_attr_float: {
      const float* v = value_at<float>(unit, attribute, index);
      ok = v != nullptr && floats(v, 1) && line.append_format("%s\r\n", b(1));
      break;
    }
    case unit_attr_float2: {
      const vec_t<float, 2>* v = value_at<vec_t<float, 2>>(unit, attribute, index);
      if (v == nullptr) return false;
      const float c[2] = {v->x, v->y};
      ok = floats(c, 2) && line.append_format("(%s, %s)\r\n", b(1), b(2));
      break;
    }
    case unit_attr_float3: {
      const vec_t<float, 3>* v = value_at<vec_t<float, 3>>(unit, attribute, index);
      if (v == nullptr) return false;
      const float c[3] = {v->x, v->y, v->z};
      ok = floats(c, 3) && line.append_format("(%s, %s, %s)\r\n", b(1), b(2), b(3));
      break;
    }
    case unit_attr_float4: {
      const vec_t<float, 4>* v = value_at<vec_t<float, 4>>(unit, attribute, index);
      if (v == nullptr) return false;
      const float c[4] = {v->x, v->y, v->z, v->w};
      ok = floats(c, 4) && line.append_format("(%s, %s, %s, %s)\r\n", b(1), b(2), b(3), b(4));
      break;
    }
    case unit_attr_fixed: {
      const fixed_t<int, 8>* v = value_at<fixed_t<int, 8>>(unit, attribute, index);
      ok = v != nullptr && line.append_format("%d\r\n", v->raw);
      break;
    }
    case unit_attr_fixed2: {
      const vec_t<fixed_t<int, 8>, 2>* v = value_at<vec_t<fixed_t<int, 8>, 2>>(unit, attribute, index);
      ok = v != nullptr && line.append_format("(%d, %d)\r\n", v->x.raw, v->y.raw);
      break;
    }
    case unit_attr_fixed3: {
      const vec_t<fixed_t<int, 8>, 3>* v = value_at<vec_t<fixed_t<int, 8>, 3>>(unit, attribute, index);
      ok = v != nullptr && line.append_format("(%d, %d, %d)\r\n", v->x.raw, v->y.raw, v->z.raw);
      break;
    }
    case unit_attr_fixed4: {
      const vec_t<fixed_t<int, 8>, 4>* v = value_at<vec_t<fixed_t<int, 8>, 4>>(unit, attribute, index);
      ok = v != nullptr && line.append_format("(%d, %d, %d, %d)\r\n", v->x.raw, v->y.raw, v->z.raw, v->w.raw);
      break;
    }
    case unit_attr_quat: {
      const quat_t* v = value_at<quat_t>(unit, attribute, index);
      ok = v != nullptr && quaternion(*v, 1) && line.append_format("(%s; %s, %s, %s)\r\n", b(1), b(2), b(3), b(4));
      break;
    }
    case unit_attr_placement: {
      const placement_t* v = value_at<placement_t>(unit, attribute, index);
      ok = v != nullptr && position(v->position, 1) && quaternion(v->rotation, 4) &&
           line.append_format("(%s, %s, %s) (%s; %s, %s, %s)\r\n", b(1), b(2), b(3), b(4), b(5), b(6), b(7));
      break;
    }
    case unit_attr_placement_scale: {
      const placement_scale_t* v = value_at<placement_scale_t>(unit, attribute, index);
      ok = v != nullptr && position(v->position, 1) && unit_text_write_float(buffers[4], v->scale) &&
           quaternion(v->rotation, 5) &&
           line.append_format("(%s, %s, %s) %s (%s; %s, %s, %s)\r\n", b(1), b(2), b(3), b(4), b(5), b(6), b(7),
                              b(8));
      break;
    }
    case unit_attr_placement_nonuniform: {
      const placement_nonuniform_t* v = value_at<placement_nonuniform_t>(unit, attribute, index);
      if (v == nullptr) return false;
      const float scale[3] = {v->scale.x, v->scale.y, v->scale.z};
      ok = position(v->position, 1) && unit_text_write_float(buffers[4], scale[0]) &&
           unit_text_write_float(buffers[5], scale[1]) && unit_text_write_float(buffers[6], scale[2]) &&
           quaternion(v->rotation, 7) &&
           line.append_format("(%s, %s, %s) (%s, %s, %s) (%s; %s, %s, %s)\r\n", b(1), b(2), b(3), b(4), b(5), b(6),
                              b(7), b(8), b(9), b(10));
      break;
    }
    case unit_attr_plane:
    case unit_attr_sphere: {
      // Both are four floats: normal and distance, centre and radius.
      float c[4];
      if (scalar == unit_attr_plane) {
        const plane_t* v = value_at<plane_t>(unit, attribute, index);
        if (v == nullptr) return false;
        c[0] = v->normal.x, c[1] = v->normal.y, c[2] = v->normal.z, c[3] = v->distance;
      } else {
        const sphere_t* v = value_at<sphere_t>(unit, attribute, index);
        if (v == nullptr) return false;
        c[0] = v->center.x, c[1] = v->center.y, c[2] = v->center.z, c[3] = v->radius;
      }
      ok = floats(c, 4) && line.append_format("(%s, %s, %s) %s\r\n", b(1), b(2), b(3), b(4));
      break;
    }
    case unit_attr_aabox: {
      const aabox_t* v = value_at<aabox_t>(unit, attribute, index);
      if (v == nullptr) return false;
      const float c[6] = {v->min.x, v->min.y, v->min.z, v->max.x, v->max.y, v->max.z};
      ok = floats(c, 6) &&
           line.append_format("(%s, %s, %s) (%s, %s, %s)\r\n", b(1), b(2), b(3), b(4), b(5), b(6));
      break;
    }
    case unit_attr_int32:
    case unit_attr_int32_alt: {
      const int32_t* v = value_at<int32_t>(unit, attribute, index);
      ok = v != nullptr && line.append_format("%d\r\n", *v);
      break;
    }
    case unit_attr_uint32:
    case unit_attr_uint32_alt: {
      const uint32_t* v = value_at<uint32_t>(unit, attribute, index);
      ok = v != nullptr && (*v == UINT32_MAX ? line.append_format("nil\r\n") : line.append_format("%u\r\n", *v));
      break;
    }
    case unit_attr_int16: {
      const int16_t* v = value_at<int16_t>(unit, attribute, index);
      ok = v != nullptr && line.append_format("%hd\r\n", *v);
      break;
    }
    case unit_attr_uint16: {
      const uint16_t* v = value_at<uint16_t>(unit, attribute, index);
      ok = v != nullptr && (*v == UINT16_MAX ? line.append_format("nil\r\n") : line.append_format("%hu\r\n", *v));
      break;
    }
    case unit_attr_int64: {
      const int64_t* v = value_at<int64_t>(unit, attribute, index);
      ok = v != nullptr && line.append_format("%" PRId64 "\r\n", *v);
      break;
    }
    case unit_attr_uint64: {
      const uint64_t* v = value_at<uint64_t>(unit, attribute, index);
      ok = v != nullptr &&
           (*v == UINT64_MAX ? line.append_format("nil\r\n") : line.append_format("%" PRIu64 "\r\n", *v));
      break;
    }
    case unit_attr_int2: {
      const vec_t<int, 2>* v = value_at<vec_t<int, 2>>(unit, attribute, index);
      ok = v != nullptr && line.append_format("(%d, %d)\r\n", v->x, v->y);
      break;
    }
    case unit_attr_uint2: {
      const vec_t<unsigned int, 2>* v = value_at<vec_t<unsigned int, 2>>(unit, attribute, index);
      ok = v != nullptr && line.append_format("(%u, %u)\r\n", v->x, v->y);
      break;
    }
    case unit_attr_bool: {
      // Any non-zero byte is true.
      const bool* v = value_at<bool>(unit, attribute, index);
      if (v == nullptr) return false;
      unsigned char byte;
      std::memcpy(&byte, v, 1);
      ok = line.append_format("%s\r\n", byte != 0 ? "true" : "false");
      break;
    }
    case unit_attr_enum: {
      int32_t value = 0;
      const bool read = index == no_index ? unit_attribute_get_int32(unit, attribute, value)
                                          : unit_attribute_get_int32_element(unit, attribute, index, value);
      if (!read) return false;
      const enum_attribute_extra_t* table = static_cast<const enum_attribute_extra_t*>(attribute->extra);
      const char* name = nullptr;
      if (table != nullptr) {
        const uint32_t count = table->entries != nullptr ? table->count : 0;
        uint32_t i = 0;
        while (i < count && table->entries[i].value != value) ++i;
        if (i < count) name = table->entries[i].name;
        if (name == nullptr) {
          msg_warning("[unit] Unit '%s' (type '%s') attribute '%s' value is outside its domain - %d!", b(11),
                      type_name_of(unit), attribute->name, value);
        }
      }
      ok = name != nullptr ? line.append_format("%s\r\n", name)
                           : line.append_format("%" PRId64 "\r\n", static_cast<int64_t>(value));
      break;
    }
    case unit_attr_owner:
    case unit_attr_link:
    case unit_attr_link_nullable: {
      if (index != no_index) {
        uint64_t count = 0;
        if (!unit_attribute_get_size(unit, attribute, count) || index >= count) return false;
      }
      ok = write_pointer_name(buffers[1], pointer_at(unit, attribute, index)) &&
           line.append_format("%s\r\n", b(1));
      break;
    }
    case unit_attr_resource_tie: {
      unit_resource_tie_t* handler = unit_resource_tie();
      unit_t* resource = nullptr;
      const bool read = index == no_index ? handler->get_value_scalar(unit, attribute, resource)
                                          : handler->get_value_element(unit, attribute, index, resource);
      ok = read && unit_text_write_reference(buffers[1], resource) && line.append_format("\"%s\"\r\n", b(1));
      break;
    }
    default:
      msg_error("[unit] Unknown unit attribute type.");
      return false;
  }
  return ok && write_line();
}

}  // namespace zarun
