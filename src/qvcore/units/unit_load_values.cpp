// Attribute values of the unit loader: the text attribute line, and the value
// loaders (the attribute type table names one for each type) that fetch the
// value (from the text scanner or the binary stream), check it against the
// attribute's domain and store it as the scalar value or as a new last
// element.

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_attr_types.h"
#include "qvcore/units/unit_attribute_access.h"
#include "qvcore/units/unit_binary_format.h"
#include "qvcore/units/unit_load_state.h"
#include "qvcore/units/unit_resource_tie.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"

namespace zarun {
namespace {

// The same all-ones value that element_index starts with: it stands for "no index given", and an
// append with it goes to the end of the array.
constexpr uint64_t no_index = ~uint64_t{0};

// An obsolete attribute has this marker in place of an offset, so there is no field behind it. The
// loaders still take its value from the source, which keeps the reading position right for what
// follows, and then drop it with a warning.
bool is_obsolete(const unit_attribute_t* attribute) { return attribute->offset == unit_attribute_obsolete; }

bool is_array(const unit_attribute_t* attribute) { return unit_attr_type_is_array(attribute->type); }

// A proxy stands for a unit name that is not resolved yet. A null unit counts as no proxy, so
// callers need no null test of their own.
bool is_proxy(const unit_t* unit) {
  return unit != nullptr && (unit->flags.load(std::memory_order_relaxed) & unit_flag_proxy) != 0;
}

// The text reader hands over a real as its bit pattern. Copying the bytes turns it back into a
// float without a numeric conversion and without breaking the aliasing rules.
float float_of_bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool all_finite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// Components of a value type from an array of its component type.
template <typename T, typename C>
T value_from(const C* components) {
  // The copy takes sizeof(T) bytes from the array, so the array must hold at least that much and
  // the members of T must lie in the array's order. The assertion keeps out types for which a
  // plain byte copy would make no sense.
  static_assert(std::is_trivially_copyable_v<T> || std::is_standard_layout_v<T>);
  T value;
  std::memcpy(static_cast<void*>(&value), components, sizeof value);
  return value;
}

// Inclusive limits of N components: the minimum components, then the maximum
// components. A null `extra` passes everything.
template <typename C>
bool within_limits(const void* extra, const C* values, int count) {
  // The limits are read as C, so the attribute's extra must point to 2 * count values of the
  // component type. With count 2 and the limits {0, 0, 10, 20}, the value (5, 20) passes and (5,
  // 21) fails.
  if (extra == nullptr) return true;
  const C* minimum = static_cast<const C*>(extra);
  const C* maximum = minimum + count;
  // The test asks whether the value is inside and negates that, rather than asking whether it is
  // outside. Comparisons with NaN are false, so a NaN component fails as soon as there are limits.
  for (int i = 0; i < count; ++i)
    if (!(minimum[i] <= values[i] && values[i] <= maximum[i])) return false;
  return true;
}

}  // namespace

// ---- helpers ----

bool unit_load_state_t::scan(unit_text_expect_t expect, bool parts) {
  if (parts) text_reader->progress = 0;
  // The expectation is set without naming a reader, apart from the scan itself, so each scan sets
  // its own right before it runs. Results land in the reader's fields, and callers copy out what
  // they need before the next scan replaces it.
  unit_text_set_expect(expect);
  return unit_text_scan(*text_reader);
}

void unit_load_state_t::warn_obsolete() const {
  msg_warning("Ignoring obsolete attribute '%s' of unit '%s' (of type '%s').", current_attribute->name,
              current_unit_name.c_str(), current_class_name());
}

void unit_load_state_t::report_domain(const char* fmt, ...) const {
  // The location goes out before the message, so the two read together in the log. Without a text
  // reader there is no location to print and the message stands alone.
  report_location();
  va_list args;
  va_start(args, fmt);
  msg_dispatch(msg_level_error, fmt, args);
  va_end(args);
}

// Returning the argument lets a loader end with one return statement that both reports a failed
// store and gives its result.
bool unit_load_state_t::report_set_failure(bool ok) {
  if (!ok) {
    report_location();
    msg_error("[unit] The unit '%s' (of type '%s') could not set the value of attribute '%s'.",
              current_unit_name.c_str(), current_class_name(), current_attribute->name);
  }
  return ok;
}

bool unit_load_state_t::report_element_set_failure(bool ok) {
  if (!ok) {
    report_location();
    msg_error("[unit] The unit '%s' (of type '%s') could not set the value of attribute '%s[%" PRIu64 "].",
              current_unit_name.c_str(), current_class_name(), current_attribute->name, element_index);
  }
  return ok;
}

bool unit_load_state_t::check_binary_element_type(uint32_t element_type) {
  const uint32_t type = current_binary_type();
  // Only the element type is compared, so a scalar and an array of the same element type pass
  // alike. Without a current binary attribute the check fails, and the message shows type 0.
  if (current_binary_attribute != nullptr && binary_attribute_type_element_type(type) == element_type) return true;
  msg_error("[unit] Incompatible attribute type %u while loading attribute '%s' of unit '%s' (of type '%s').", type,
            current_attribute->name, current_unit_name.c_str(), current_class_name());
  return false;
}

template <typename T>
bool unit_load_state_t::store_value(const T& value) {
  // The attribute's type decides the storage, whatever the caller's element
  // mode says: a scalar never lands in an array's place or the reverse.
  if (!is_array(current_attribute)) {
    *unit_attr_value<T>(current_unit, current_attribute) = value;
    // A plain assignment to the field cannot fail, so the scalar path has no failure to report.
    return report_set_failure(true);
  }
  array_t<T>& array = *unit_attr_value<array_t<T>>(current_unit, current_attribute);
  // A null result from append means that the array did not take the element; that becomes the
  // false the caller sees.
  return report_element_set_failure(array.append(value) != nullptr);
}

// N floats from the text: a real for one, a parenthesised vector for 2 to 4.
template <int N>
bool unit_load_state_t::fetch_floats(float* out, uint32_t element_type) {
  // Any mode but text reads from the binary stream. The element type serves that branch alone; in
  // text mode the argument has no effect and N alone picks what is scanned.
  if (mode != unit_load_mode_text) {
    return check_binary_element_type(element_type) && read_binary_floats(out, N);
  }
  unit_text_reader_t& reader = *text_reader;
  if constexpr (N == 1) {
    if (!scan(expect_real)) return false;
    out[0] = float_of_bits(reader.float_bits);
  } else if constexpr (N == 2) {
    if (!scan(expect_vector2, true)) return false;
    std::memcpy(out, reader.vector2, sizeof reader.vector2);
  } else if constexpr (N == 3) {
    if (!scan(expect_vector3, true)) return false;
    std::memcpy(out, reader.vector3, sizeof reader.vector3);
  } else {
    if (!scan(expect_vector4, true)) return false;
    std::memcpy(out, reader.vector4, sizeof reader.vector4);
  }
  return true;
}

template <int N>
bool unit_load_state_t::fetch_fixed(int32_t* out) {
  if (mode != unit_load_mode_text) {
    // The element type is computed from N: the codes of one to four components must lie two apart,
    // so N = 3 gives binary_attr_fixed + 4. Changing that spacing in the type codes would break
    // this sum and the one for floats.
    return check_binary_element_type(binary_attr_fixed + 2 * (N - 1)) && read_binary_int32s(out, N);
  }
  unit_text_reader_t& reader = *text_reader;
  if constexpr (N == 1) {
    if (!scan(expect_fixed)) return false;
    out[0] = reader.fixed;
  } else if constexpr (N == 2) {
    if (!scan(expect_fixed2, true)) return false;
    std::memcpy(out, reader.fixed2, sizeof reader.fixed2);
  } else if constexpr (N == 3) {
    if (!scan(expect_fixed3, true)) return false;
    std::memcpy(out, reader.fixed3, sizeof reader.fixed3);
  } else {
    if (!scan(expect_fixed4, true)) return false;
    std::memcpy(out, reader.fixed4, sizeof reader.fixed4);
  }
  return true;
}

// Strings, tokens and unit names.
bool unit_load_state_t::fetch_text(mstring_t& out) {
  if (mode != unit_load_mode_text) {
    const uint32_t type = current_attribute->type;
    // The last argument asks for a warning when the stream holds an owner pointer but the
    // attribute of the unit is not an owner one. The value is still read as a name in that case.
    return read_binary_text_value(out, type != unit_attr_owner && type != unit_attr_owner_array);
  }
  // The pointer types are recognised by a range of codes, so they must stay contiguous from
  // unit_attr_owner to unit_attr_link_nullable_array. A new pointer type outside that range would
  // be scanned as a plain string.
  const bool pointer = current_attribute->type >= unit_attr_owner && current_attribute->type <= unit_attr_link_nullable_array;
  if (!scan(pointer ? expect_unit_name : expect_string)) return false;
  return out.assign(text_reader->string_value);
}

// ---- the text attribute line ----

bool unit_load_state_t::load_text_attribute() {
  unit_text_reader_t& reader = *text_reader;
  // The lookup comes first because string_value still holds the attribute name here; a later scan
  // may overwrite it. The result stays in current_attribute, from which the value loaders and the
  // messages take it.
  current_attribute = find_attribute(reader.string_value.c_str());
  if (current_attribute == nullptr) return load_unknown_text_attribute();

  // An array attribute has two kinds of line: one that gives an element, and one that gives a
  // count and merely reserves room. The index scan below tells them apart through
  // reader.element_mode. A scalar skips that scan and keeps no_index.
  element_mode = is_array(current_attribute);
  element_index = no_index;
  bool count_line = false;
  if (element_mode) {
    if (!scan(expect_index, true)) return false;
    if (reader.element_mode) {
      element_index = reader.index;
      // An explicit index is compared with the current size, because storing can do no more than
      // append. With two elements present, index 2 is accepted while 1 and 3 are errors. An
      // all-ones index means append and needs no comparison, and an obsolete attribute has no
      // array to measure.
      if (element_index != no_index && !is_obsolete(current_attribute)) {
        uint64_t size = 0;
        if (!unit_attribute_get_size(current_unit, current_attribute, size)) {
          msg_error("[unit] Failed to get the size of array attribute '%s' of unit '%s' (of type '%s').",
                    current_attribute->name, current_unit_name.c_str(), current_class_name());
          return false;
        }
        if (element_index != size) {
          msg_error(
              "[unit] The values in array attribute '%s' of unit '%s' (of type '%s') must be specified in order - "
              "trying to set the element %" PRIu64 " of array of size %" PRIu64 ".",
              current_attribute->name, current_unit_name.c_str(), current_class_name(), element_index, size);
          return false;
        }
      }
    } else {
      count_line = true;
    }
  }
  if (!scan(expect_colon)) return false;
  if (!count_line) return load_attribute_value();

  // The count is scanned before the obsolete test, so that the line is used up even when the
  // attribute is ignored.
  if (!scan(expect_unsigned)) return false;
  uint64_t count = reader.uint_value;
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  // In strict mode a large count reserves room for 64 elements at most: 64 stays 64, while 1000
  // gives a warning and reserves 64. The array still grows past that as elements are appended, so
  // the cap costs time but loses no data.
  if (loader.strict && count >= 65) {
    msg_warning("[unit] slow strict mode array loading due to huge array size declaration (%" PRIu64 ")", count);
    count = 64;
  }
  if (!unit_attribute_request_capacity(current_unit, current_attribute, count)) {
    msg_error("[unit] Failed to set the requested length of the array attribute '%s' of unit '%s' (of type '%s').",
              current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  // A count line leaves no attribute current, and load_attribute_value returns false in that
  // state. The elements follow on lines of their own, each of which looks the attribute up again.
  current_attribute = nullptr;
  return true;
}

bool unit_load_state_t::load_unknown_text_attribute() {
  unit_text_reader_t& reader = *text_reader;
  // Unknown names are an error unless the unit asks for them. The unit then gets the name, the
  // index and the value as text, with no type or domain check here.
  if (!current_unit->accepts_unknown_attributes()) {
    msg_error("[unit] The unit '%s' of type '%s' has no attribute named '%s'.", current_unit_name.c_str(),
              current_class_name(), reader.string_value.c_str());
    return false;
  }
  // The name has to be copied, because the value scanned below arrives in the same string_value.
  // The index and its flag are saved before the later scans for the same reason.
  const string_dyn_t name(reader.string_value);
  if (!scan(expect_index, true)) return false;
  const bool indexed = reader.element_mode != 0;
  const uint64_t index = reader.index;
  if (!scan(expect_colon) || !scan(expect_unknown_value)) return false;
  // A null index pointer tells the unit that the line had no index; the index value itself could
  // not say so, since all ones is a possible one. The unit's answer decides whether the load goes
  // on.
  return current_unit->handle_unknown_attribute(name.c_str(), indexed ? &index : nullptr,
                                                reader.string_value.c_str());
}

// ---- the value loaders ----

static constexpr const char string_domain[] =
    "[unit] The requested value '%s' of the attribute '%s' of unit '%s' (of type '%s') is out of the attribute "
    "domain.";
static constexpr const char valueless_domain[] =
    "[unit] The requested value of the attribute '%s' of unit '%s' (of type '%s') is out of the attribute domain.";

// The value text of a domain report: one number alone, several as "(a, b, ...)",
// each printed with "%f" for fixed-point values, else "%g".
static string_dyn_t domain_value_text(bool fixed_point, const double* v, int n) {
  string_dyn_t text;
  // Three values 1, 2.5 and 3 give "(1, 2.5, 3)", or "(1.000000, 2.500000, 3.000000)" for fixed
  // point. Failed appends are ignored, since they can do no more than spoil the text of a message.
  if (n > 1) (void)text.append_char('(');
  for (int i = 0; i < n; ++i) {
    if (i > 0) (void)text.append_format(", ");
    if (fixed_point) {
      (void)text.append_format("%f", v[i]);
    } else {
      (void)text.append_format("%g", v[i]);
    }
  }
  if (n > 1) (void)text.append_char(')');
  return text;
}

bool unit_load_state_t::load_string() {
  string_dyn_t value;
  if (!fetch_text(value)) return false;
  // For strings the extra points to one number, the greatest allowed length. With a maximum of 8,
  // a text of length 8 passes and one of length 9 is refused; a null extra sets no limit.
  const uint32_t* maximum = static_cast<const uint32_t*>(current_attribute->extra);
  if (maximum != nullptr && value.length() > *maximum) {
    report_domain(string_domain, value.c_str(), current_attribute->name, current_unit_name.c_str(),
                  current_class_name());
    return false;
  }
  // The obsolete test comes after the domain check, so a value outside the domain fails the load
  // even for an ignored attribute. The number, vector and placement loaders keep the same order;
  // enums and pointers test earlier.
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  if (!is_array(current_attribute)) {
    return report_set_failure(unit_attr_value<string_dyn_t>(current_unit, current_attribute)->assign(value));
  }
  return report_element_set_failure(unit_attribute_append_text(current_unit, current_attribute, value.c_str()));
}

bool unit_load_state_t::load_token() {
  string_dyn_t value;
  if (!fetch_text(value)) return false;
  token_t token;
  // The conversion to a token is itself the domain check: a text that makes no token is refused,
  // and the attribute's extra is not consulted.
  if (!text_to_token(token, value.c_str())) {
    report_domain(string_domain, value.c_str(), current_attribute->name, current_unit_name.c_str(),
                  current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(token);
}

template <int N>
bool unit_load_state_t::load_float_vector() {
  float v[N];
  if (!fetch_floats<N>(v, binary_attr_float + 2 * (N - 1))) return false;
  // The limits apply in every mode, the finiteness test in strict mode alone. Without limits, an
  // infinity or NaN is therefore stored as read unless the load is strict.
  if (!within_limits(current_attribute->extra, v, N) || (loader.strict && !all_finite(v, N))) {
    double shown[N];
    for (int i = 0; i < N; ++i) shown[i] = v[i];
    report_domain(string_domain, domain_value_text(false, shown, N).c_str(), current_attribute->name,
                  current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  if constexpr (N == 1) {
    return store_value(v[0]);
  } else {
    return store_value(value_from<vec_t<float, N>>(v));
  }
}

template <int N>
bool unit_load_state_t::load_fixed_vector() {
  int32_t raw[N];
  if (!fetch_fixed<N>(raw)) return false;
  // The limits are compared in raw units of 1/256, the form in which the value is read, so a lower
  // limit of 1.0 is kept as 256.
  if (!within_limits(current_attribute->extra, raw, N)) {
    double shown[N];
    // Dividing by 256 gives the number a person would write: raw 384 is reported as "1.500000".
    for (int i = 0; i < N; ++i) shown[i] = raw[i] / 256.0;
    report_domain(string_domain, domain_value_text(true, shown, N).c_str(), current_attribute->name,
                  current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  if constexpr (N == 1) {
    return store_value(fixed_t<int, 8>{raw[0]});
  } else {
    return store_value(value_from<vec_t<fixed_t<int, 8>, N>>(raw));
  }
}

bool unit_load_state_t::load_matrix() {
  float stored[16];
  if (mode == unit_load_mode_text) {
    // Text vector r holds the stored elements r, r + 4, r + 8 and r + 12.
    for (int r = 0; r < 4; ++r) {
      float row[4];
      if (!fetch_floats<4>(row, binary_attr_float4)) return false;
      // The text gives the matrix in rows while the elements lie in memory column by column, so
      // row 1 fills the stored elements 1, 5, 9 and 13. The binary branch reads 16 floats directly
      // in stored order and needs no such step.
      for (int c = 0; c < 4; ++c) stored[r + 4 * c] = row[c];
    }
  } else if (!check_binary_element_type(binary_attr_mat44) || !read_binary_floats(stored, 16)) {
    return false;
  }
  // Matrices have no limits to check, so outside strict mode any 16 numbers are accepted.
  if (loader.strict && !all_finite(stored, 16)) {
    report_domain(valueless_domain, current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(value_from<mat_t<float, 4, 4>>(stored));
}

bool unit_load_state_t::load_quaternion() {
  quat_t q;
  if (mode == unit_load_mode_text) {
    if (!scan(expect_quaternion, true)) return false;
    q = value_from<quat_t>(text_reader->quaternion);
  } else if (!check_binary_element_type(binary_attr_quat) || !read_binary_quaternion(q)) {
    return false;
  }
  // A quaternion that is not normalised is refused in strict mode and otherwise stored as it was
  // read; it is not normalised on the way.
  if (loader.strict && !quat_is_normalised(q)) {
    report_domain("[unit] The requested value '(%g; %g, %g, %g)' of the attribute '%s' of unit '%s' (of type '%s') "
                  "is out of the attribute domain.",
                  q.w, q.x, q.y, q.z, current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(q);
}

bool unit_load_state_t::load_placement() {
  const uint32_t scalar = unit_attr_type_element_type(current_attribute->type);
  position_t position;
  quat_t rotation;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  // The number of scale values follows from the type: one for a uniform scale, three for one per
  // axis, none for a plain placement. It steers the reads, the strict check and the choice of the
  // stored type below.
  const int scale_count = scalar == unit_attr_placement_scale ? 1 : scalar == unit_attr_placement_nonuniform ? 3 : 0;
  if (mode == unit_load_mode_text) {
    float world[3];
    // The order of the parts differs between the formats. The text gives position, scale,
    // rotation; the binary stream gives position, rotation, scale. The reads in each branch must
    // keep their own order.
    if (!fetch_floats<3>(world, binary_attr_float3)) return false;
    if (scale_count == 1 && !fetch_floats<1>(scale, binary_attr_float)) return false;
    if (scale_count == 3 && !fetch_floats<3>(scale, binary_attr_float3)) return false;
    if (!scan(expect_quaternion, true)) return false;
    rotation = value_from<quat_t>(text_reader->quaternion);
    // The text holds world coordinates, while x and z are stored as a sector number and an offset.
    // The split writes the sector through its first argument and returns the offset; y has no
    // sector and is taken unchanged.
    position.x = position_split_coordinate(position.sector_x, world[0]);
    position.y = world[1];
    position.z = position_split_coordinate(position.sector_z, world[2]);
  } else {
    // The binary element types equal the scalar codes 25, 27 and 29.
    if (!check_binary_element_type(scalar) || !read_binary_position(position) || !read_binary_quaternion(rotation) ||
        !read_binary_floats(scale, scale_count)) {
      return false;
    }
  }
  if (loader.strict &&
      (!position_is_valid(position) || !quat_is_normalised(rotation) || !all_finite(scale, scale_count))) {
    report_domain(valueless_domain, current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  // Each type has its own structure, and store_value writes it directly into the field, so the
  // structure built here must match the attribute's type.
  if (scale_count == 0) return store_value(placement_t{position, rotation});
  if (scale_count == 1) return store_value(placement_scale_t{position, rotation, scale[0]});
  return store_value(placement_nonuniform_t{position, rotation, {scale[0], scale[1], scale[2]}});
}

bool unit_load_state_t::load_shape() {
  const uint32_t scalar = unit_attr_type_element_type(current_attribute->type);
  // The six floats serve three shapes. A plane or sphere uses the first four, three for the vector
  // and one for the last number; a box uses all six, the first corner in v[0] to v[2] and the
  // second in v[3] to v[5].
  float v[6];
  const int count = scalar == unit_attr_aabox ? 6 : 4;
  if (mode == unit_load_mode_text) {
    if (!fetch_floats<3>(v, binary_attr_float3)) return false;
    if (scalar == unit_attr_aabox) {
      if (!fetch_floats<3>(v + 3, binary_attr_float3)) return false;
    } else if (!fetch_floats<1>(v + 3, binary_attr_float)) {
      return false;
    }
    if (scalar == unit_attr_plane) {
      const float length_squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      // A plane from the text is scaled to a normal of length 1. The fourth number is divided too,
      // so that the plane stays the same: (0, 0, 2) with 4 has length 2 and becomes (0, 0, 1) with
      // 2. A normal close to zero is left alone, which avoids dividing by zero. Planes from the
      // binary stream are stored as read.
      if (length_squared > 0.00001f) {
        const float length = std::sqrt(length_squared);
        for (int i = 0; i < 4; ++i) v[i] /= length;
      }
    }
  } else if (!check_binary_element_type(scalar) || !read_binary_floats(v, count)) {
    return false;
  }
  // Planes, spheres and boxes are never accepted in strict mode.
  if (loader.strict) {
    report_domain(valueless_domain, current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  if (scalar == unit_attr_plane) return store_value(plane_t{{v[0], v[1], v[2]}, v[3]});
  if (scalar == unit_attr_sphere) return store_value(sphere_t{{v[0], v[1], v[2]}, v[3]});
  return store_value(aabox_t{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
}

template <typename T>
bool unit_load_state_t::load_signed() {
  int64_t value = 0;
  if (mode == unit_load_mode_text) {
    if (!scan(expect_integer)) return false;
    value = text_reader->int_value;
  } else if (!read_binary_signed(value)) {
    return false;
  }
  // The check sees the full 64-bit value, before the cast to T can cut off high bits and make a
  // value out of range look like a good one.
  if (unit_attribute_check_integer(current_unit, current_attribute, value) != attribute_check_ok) {
    report_domain("[unit] The requested value %" PRId64
                  " of the attribute '%s' of unit '%s' (of type '%s') is out of the attribute domain.",
                  value, current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(static_cast<T>(value));
}

template <typename T>
bool unit_load_state_t::load_unsigned() {
  uint64_t value = 0;
  if (mode == unit_load_mode_text) {
    if (!scan(expect_unsigned)) return false;
    value = text_reader->uint_value;
  } else if (!read_binary_unsigned(value)) {
    return false;
  }
  // The check takes a signed number, so a value of 2^63 or more reaches it as a negative one; all
  // ones arrives as -1. The message prints the unsigned value as it was read.
  if (unit_attribute_check_integer(current_unit, current_attribute, static_cast<int64_t>(value)) !=
      attribute_check_ok) {
    report_domain("[unit] The requested value %" PRIu64
                  " of the attribute '%s' of unit '%s' (of type '%s') is out of the attribute domain.",
                  value, current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  // All ones ("nil") keeps all ones in the field's width.
  return store_value(static_cast<T>(value));
}

bool unit_load_state_t::load_int2() {
  int32_t v[2];
  if (mode == unit_load_mode_text) {
    if (!scan(expect_int2, true)) return false;
    std::memcpy(v, text_reader->int2, sizeof v);
  } else if (!check_binary_element_type(binary_attr_int2) || !read_binary_int32s(v, 2)) {
    return false;
  }
  if (!within_limits(current_attribute->extra, v, 2)) {
    report_domain("[unit] The requested value '(%d, %d)' of the attribute '%s' of unit '%s' (of type '%s') is out "
                  "of the attribute domain.",
                  v[0], v[1], current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(vec_t<int, 2>{v[0], v[1]});
}

bool unit_load_state_t::load_uint2() {
  uint32_t v[2];
  if (mode == unit_load_mode_text) {
    if (!scan(expect_uint2, true)) return false;
    std::memcpy(v, text_reader->uint2, sizeof v);
  } else {
    int32_t raw[2];
    if (!check_binary_element_type(binary_attr_uint2) || !read_binary_int32s(raw, 2)) return false;
    // The stream reader delivers signed numbers; copying the bits makes them unsigned without
    // changing them, so a raw -1 becomes 4294967295.
    std::memcpy(v, raw, sizeof v);
  }
  // Because v is unsigned here, the limits are read and compared as unsigned numbers too, unlike
  // those of load_int2.
  if (!within_limits(current_attribute->extra, v, 2)) {
    report_domain("[unit] The requested value '(%u, %u)' of the attribute '%s' of unit '%s' (of type '%s') is out "
                  "of the attribute domain.",
                  v[0], v[1], current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(vec_t<unsigned int, 2>{v[0], v[1]});
}

bool unit_load_state_t::load_bool() {
  bool value = false;
  if (mode == unit_load_mode_text) {
    if (!scan(expect_boolean)) return false;
    value = text_reader->bool_value != 0;
  } else {
    // A binary bool may come as any unsigned integer type that the stream reader accepts, and any
    // number but zero is true. Both results are valid, so there is no domain check.
    uint64_t number = 0;
    if (!read_binary_unsigned(number)) return false;
    value = number != 0;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  return store_value(value);
}

bool unit_load_state_t::load_enum() {
  int64_t number = 0;
  const char* name = nullptr;
  if (mode == unit_load_mode_text) {
    if (!scan(expect_enum_value)) return false;
    if (text_reader->enum_is_text) {
      // This points into the reader's own string, which holds until the next scan; the function
      // does no further scan.
      name = text_reader->string_value.c_str();
    } else {
      number = text_reader->int_value;
    }
  } else {
    if (!read_binary_signed(number)) return false;
    // A number that the stream's class definition names continues as its name.
    if (binary_attribute_type_element_type(current_binary_attribute->type) == binary_attr_enum) {
      // Going through the name lets a stream survive a change of the enum's numbers. If the stream
      // lists 3 as "fast" and the unit's table now has "fast" as 5, then 5 is stored. A number the
      // stream does not name is looked up as a number.
      if (const string_dyn_t* listed = current_binary_attribute->enum_names.find(number)) name = listed->c_str();
    }
  }
  // The test comes before the table lookup, so an obsolete enum attribute accepts any name or
  // number.
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }

  const enum_attribute_extra_t* table = static_cast<const enum_attribute_extra_t*>(current_attribute->extra);
  // Without a table there are no entries, so both searches below find nothing and the value is
  // refused.
  const uint32_t entry_count = table != nullptr && table->entries != nullptr ? table->count : 0;
  int32_t value = 0;
  if (name != nullptr) {
    // The entries are sorted by name: the search ends at the first one after it.
    bool found = false;
    for (uint32_t i = 0; i < entry_count && !found; ++i) {
      const char* entry = table->entries[i].name;
      if (entry == nullptr) continue;
      const int order = std::strcmp(entry, name);
      // With the entries "high", "low" and "mid", a search for "lot" stops at "mid". An unsorted
      // table would make the search miss names that are present. Entries without a name are
      // skipped and do not end it.
      if (order > 0) break;
      if (order == 0) {
        value = table->entries[i].value;
        found = true;
      }
    }
    if (!found) {
      msg_error("[unit] The requested value '%s' is outside the domain of the attribute '%s' of unit '%s' (of type "
                "'%s').",
                name, current_attribute->name, current_unit_name.c_str(), current_class_name());
      return false;
    }
  } else {
    // The range is tested before the cast, since 4294967297 would otherwise turn into 1 and could
    // match an entry.
    if (number < INT32_MIN || number > INT32_MAX) {
      report_location();
      if (!is_array(current_attribute)) {
        msg_error("[unit] The requested value %" PRId64
                  " of the attribute '%s' of unit '%s' (of type '%s') is too large.",
                  number, current_attribute->name, current_unit_name.c_str(), current_class_name());
      } else {
        msg_error("[unit] The requested value %" PRId64 " of the element %" PRIu64
                  " of the attribute '%s' of unit '%s' (of type '%s') is too large.",
                  number, element_index, current_attribute->name, current_unit_name.c_str(), current_class_name());
      }
      return false;
    }
    value = static_cast<int32_t>(number);
    bool named = false;
    for (uint32_t i = 0; i < entry_count && !named; ++i)
      named = table->entries[i].value == value && table->entries[i].name != nullptr;
    if (!named) {
      msg_error("[unit] The requested value '%d' is outside the domain of the attribute '%s' of unit '%s' (of type "
                "'%s').",
                value, current_attribute->name, current_unit_name.c_str(), current_class_name());
      return false;
    }
  }
  if (!is_array(current_attribute)) {
    return report_set_failure(unit_attribute_set_int32(current_unit, current_attribute, value));
  }
  return report_element_set_failure(unit_attribute_append_int32(current_unit, current_attribute, value));
}

bool unit_load_state_t::load_pointer() {
  string_dyn_t name;
  if (!fetch_text(name)) return false;
  // A binary stream writes no pointer as a name of no components; a text
  // writes "null" (an empty name there is no valid name).
  if (mode != unit_load_mode_text && name.length() == 0) name.assign_cstr("null");
  // Leaving before bind_unit_name means that an ignored pointer creates no proxy, which would
  // otherwise have to be resolved when the load finishes.
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    return true;
  }
  const bool element = is_array(current_attribute);
  // A null pointer names no unit, so it goes to the setter directly, past the binding, the type
  // check and the ownership rules. The setter's result decides whether the attribute takes it.
  if (std::strcmp(name.c_str(), "null") == 0) {
    if (!element) return report_set_failure(unit_attribute_set_pointer(current_unit, current_attribute, nullptr));
    return report_element_set_failure(unit_attribute_append_pointer(current_unit, current_attribute, nullptr));
  }

  // The name may belong to a unit registered before the load, which comes back as itself, or to
  // one of this load, which comes back as a proxy even if its definition is still to come. The
  // error for a null result has been reported already.
  unit_t* target = bind_unit_name(nullptr, name.c_str());
  if (target == nullptr) return false;
  if (loader.strict && current_attribute->extra == nullptr) {
    report_location();
    msg_error("[unit] The attribute '%s' of unit '%s' (of type '%s') is missing type definition for strict mode.",
              current_attribute->name, current_unit_name.c_str(), current_class_name());
    return false;
  }
  // A proxy is checked when the load finishes, against the unit it stands for.
  if (!is_proxy(target) &&
      unit_attribute_check_pointer(current_unit, current_attribute, target, loader.strict) != attribute_check_ok) {
    report_domain(string_domain, name.c_str(), current_attribute->name, current_unit_name.c_str(),
                  current_class_name());
    return false;
  }

  const uint32_t scalar = unit_attr_type_element_type(current_attribute->type);
  if (scalar == unit_attr_owner) {
    // Each unit of the source can have one owner: the proxy takes an owner
    // mark from the first owner pointer that names it.
    if (!is_proxy(target)) {
      report_location();
      msg_error("[unit] The unit name '%s', referenced in the attribute '%s' of unit '%s' (of type '%s') is already "
                "taken.",
                name.c_str(), current_attribute->name, current_unit_name.c_str(), current_class_name());
      return false;
    }
    // Any owner bit on the proxy means that an earlier owner pointer has claimed this name. If two
    // attributes name the same unit as owners, the second one fails here.
    if ((target->flags.load(std::memory_order_acquire) & unit_flag_owned_mask) != 0) {
      report_location();
      msg_error("[unit] The unit '%s', referenced in the attribute '%s' of unit '%s' (of type '%s') is already owned "
                "by something else.",
                name.c_str(), current_attribute->name, current_unit_name.c_str(), current_class_name());
      return false;
    }
  }
  // When the target is a proxy, the attribute holds the proxy itself for now; resolve_proxies puts
  // the real unit in its place later.
  if (!element) return report_set_failure(unit_attribute_set_pointer(current_unit, current_attribute, target));
  return report_element_set_failure(unit_attribute_append_pointer(current_unit, current_attribute, target));
}

bool unit_load_state_t::load_resource_tie() {
  string_dyn_t text;
  if (mode == unit_load_mode_text) {
    if (!scan(expect_string)) return false;
    text.assign(text_reader->string_value);
  } else {
    const uint32_t type = current_binary_type();
    const uint32_t element_type = binary_attribute_type_element_type(type);
    // Ties are also accepted from streams that wrote them as plain strings. Two element types are
    // valid here, so check_binary_element_type, which compares with one, does not fit.
    if (element_type != binary_attr_resource_tie && element_type != binary_attr_string) {
      msg_error("[unit] Incompatible attribute type %u while loading tie attribute '%s' of unit '%s' (of type '%s').",
                type, current_attribute->name, current_unit_name.c_str(), current_class_name());
      return false;
    }
    if (!read_binary_string(text)) return false;
  }

  unit_resource_tie_t* handler = unit_resource_tie();
  unit_t* resource = nullptr;
  // The resource is obtained before the checks because the type check needs the unit itself. The
  // text "null" asks for no resource, and unlike in load_pointer the null then goes through that
  // check too.
  if (std::strcmp(text.c_str(), "null") != 0) resource = handler->obtain_resource(text.c_str(), current_unit, current_attribute);
  // Every path that does not store the resource gives it back.
  const auto give_back = [&] {
    // A null resource has nothing to give back, so the error paths can call this without a test.
    // After a successful store it is not called, and the resource stays with the attribute.
    if (resource != nullptr) handler->reclaim_resource(resource, current_unit, current_attribute);
  };
  if (loader.strict && current_attribute->extra == nullptr) {
    report_location();
    msg_error("[unit] The attribute '%s' of unit '%s' (of type '%s') is missing type definition for strict mode.",
              current_attribute->name, current_unit_name.c_str(), current_class_name());
    give_back();
    return false;
  }
  if (unit_attribute_check_pointer(current_unit, current_attribute, resource, loader.strict) != attribute_check_ok) {
    report_domain(string_domain, text.c_str(), current_attribute->name, current_unit_name.c_str(),
                  current_class_name());
    give_back();
    return false;
  }
  if (is_obsolete(current_attribute)) {
    warn_obsolete();
    give_back();
    return true;
  }
  if (!is_array(current_attribute)) {
    const bool ok = handler->set_value_scalar(current_unit, current_attribute, resource);
    if (!ok) give_back();
    return report_set_failure(ok);
  }
  const bool ok = handler->append_value(current_unit, current_attribute, no_index, resource);
  // The element was appended with no_index, so it goes to the end of the array. The resource goes
  // back before the failure is reported, so that no reference to it is left behind.
  if (!ok) give_back();
  return report_element_set_failure(ok);
}

// ---- dispatch ----

namespace {

using value_loader_t = bool (unit_load_state_t::*)();

// The table is built at compile time from the rows of the attribute types, so a new type gets its
// loader by its row. Naming the template loaders here also instantiates them, which is why their
// definitions must be in this source file.
constexpr unit_attr_column_t<value_loader_t> value_loaders = [] {
  unit_attr_column_t<value_loader_t> column;
#define ZARUN_UNIT_ATTR_LOADER(code, binary, layout, size, load, ...) column.by_code[code] = &unit_load_state_t::load;
  ZARUN_UNIT_ATTR_TYPE_ROWS(ZARUN_UNIT_ATTR_LOADER)
#undef ZARUN_UNIT_ATTR_LOADER
  return column;
}();

}  // namespace

bool unit_load_state_t::load_attribute_value() {
  // The loaders use the current unit and attribute without testing them, so this is the place that
  // stops a call made without either, such as one right after a count line.
  if (current_attribute == nullptr || current_unit == nullptr) return false;
  const value_loader_t load = value_loaders.of(current_attribute->type);
  // A type code without a row has no loader and ends in this error instead of a call through a
  // null member pointer.
  if (load == nullptr) {
    msg_error("[unit] Unknown unit attribute type.");
    return false;
  }
  return (this->*load)();
}

}  // namespace zarun
