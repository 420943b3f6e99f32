/*
 * Decodes a binary unit stream: a header with a version, then records that each start with a u32
 * class id. Id 0 introduces a service record, which defines a class or ends the stream; another id
 * creates a unit of a class defined earlier. The definition fixes which attribute values follow a
 * unit's name and in what order, since the values carry no tags of their own. The functions pass
 * the current unit, class and attribute to each other and to the value loader through
 * unit_load_state_t, and a failure returns false through every caller.
 */
#include "qvcore/units/unit_binary_reader.h"

#include <cinttypes>
#include <utility>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/sequential_mem_file.h"
#include "qvcore/units/unit_attr_types.h"
#include "qvcore/units/unit_attribute_access.h"
#include "qvcore/units/unit_binary_format.h"
#include "qvcore/units/unit_load_state.h"

namespace zarun {
namespace {

// Stands in element_index while a scalar is loaded, when element_mode is false.
constexpr uint64_t no_index = ~uint64_t{0};
constexpr uint32_t no_version = ~uint32_t{0};

bool report_short_read() {
  msg_error("[unit] Error while reading stream");
  return false;
}

// A missing stream is reported like a short read, so the readers built on this need no test of
// their own.
bool read_bytes(unit_load_state_t& state, void* out, uint64_t size) {
  if (!state.binary_stream || !state.binary_stream->read(out, size)) return report_short_read();
  return true;
}

bool read_u8(unit_load_state_t& state, uint32_t& out) {
  unsigned char byte = 0;
  if (!read_bytes(state, &byte, 1)) return false;
  out = byte;
  return true;
}

bool read_u32(unit_load_state_t& state, uint32_t& out) {
  unsigned char bytes[4];
  if (!read_bytes(state, bytes, 4)) return false;
  // Integers are stored low byte first: the bytes 01 02 00 00 give 513 on any host.
  out = load_le32(bytes);
  return true;
}

// The fewest bytes one element can take: what a count is checked against.
uint64_t minimum_element_size(uint32_t element_type, uint32_t version) {
  return unit_attr_binary_element(element_type, version).size;
}

const char* type_name_of(const unit_t* unit) { return unit->get_descriptor()->type_name.c_str(); }

// Leaves the load's stored version at all ones on every way out.
struct version_reset_t {
  unit_load_state_t& state;
  ~version_reset_t() { state.binary_version = no_version; }
};

// Reads the value table that follows an enum attribute in a class definition: a count, then pairs
// of a u32 value and a name. Each pair is taken as at least 8 bytes, so a count of 1000 needs 8000
// bytes left in the stream before the loop starts.
bool read_enum_names(unit_load_state_t& state, unit_load_state_t::binary_attribute_t& attribute) {
  uint32_t count = 0;
  if (!read_u32(state, count) || !state.check_binary_stream_left(count, 8)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t raw = 0;
    string_dyn_t name;
    if (!read_u32(state, raw) || !state.read_binary_string(name)) return false;
    // Enum values are signed: a stored 0xFFFFFFFF becomes -1, and the map key is that value
    // widened to 64 bits.
    const int32_t value = static_cast<int32_t>(raw);
    // Tested apart from the insert, which returns false for a present key and for lack of memory
    // alike; this way a duplicate gets its own message.
    if (attribute.enum_names.contains(int64_t{value})) {
      msg_error("[unit] Duplicate enum value %d -> '%s'", value, name.c_str());
      return false;
    }
    if (!attribute.enum_names.insert(int64_t{value}, std::move(name))) {
      msg_error("[unit] Unable to register attribute");
      return false;
    }
  }
  return true;
}

// Reads (and drops) one element of the current binary attribute's element
// type.
bool skip_element(unit_load_state_t& state, uint32_t element_type) {
  // Strings and unit names vary in length, so they go through the state's own readers; the other
  // layouts have a fixed size that can depend on the stream's version.
  const unit_attr_binary_element_t element = unit_attr_binary_element(element_type, state.binary_version);
  if (element.layout == binary_layout_string) {
    string_dyn_t text;
    return state.read_binary_string(text);
  }
  if (element.layout == binary_layout_name) {
    string_dyn_t name;
    return state.read_binary_unit_name(name);
  }
  // Without a size there is no telling where the next value starts, so the load cannot go on.
  if (element.size == 0) {
    msg_error("Unsupported element type %d", static_cast<int>(element_type));
    return false;
  }
  // Holds one fixed-size element; a new element type wider than 64 bytes needs a larger buffer
  // here.
  unsigned char bytes[64];
  return read_bytes(state, bytes, element.size);
}

}  // namespace

// Runs one load over a buffer in memory. The state owns the stream only for the duration of the
// read, and the class definitions go with it, so class ids have no meaning from one buffer to the
// next.
bool load_binary_unit_buffer(unit_load_state_t& state, const char* buffer, uint64_t size, const char* source_name,
                             uint32_t device_type) {
  auto_ptr_t<sequential_mem_file_t> stream;
  if (!sequential_mem_file_create(stream, mem_block_t{buffer, size}, source_name,
                                  static_cast<fs_device_type_t>(device_type))) {
    msg_error("[unit] Unable to map source file");
    return false;
  }
  state.binary_stream.reset(stream.release());
  state.mode = unit_load_mode_binary;
  // The result is kept rather than returned at once, so that the state is cleared after a failed
  // read too.
  const bool read = read_binary_units(state);
  state.mode = unit_load_mode_idle;
  state.binary_stream.reset();
  state.binary_classes.clear();
  // Both pointers refer to definitions that binary_classes owned until the clear above, and a
  // failed read can leave the second one set.
  state.current_class_metadata = nullptr;
  state.current_binary_attribute = nullptr;
  return read;
}

bool read_binary_units(unit_load_state_t& state) {
  version_reset_t reset{state};
  unsigned char header[4];
  uint32_t version = 0;
  // The magic was tested by the caller.
  if (!read_bytes(state, header, 4) || !read_u32(state, version)) return false;
  if (version < 1 || version > 3) {
    msg_error("[unit] Unsupported version %u of binary format", version);
    return false;
  }
  // Set before the first record, because element sizes and layouts are looked up by version.
  state.binary_version = version;

  string_dyn_t name;
  for (;;) {
    uint32_t class_id = 0;
    if (!read_u32(state, class_id)) return false;
    // No unit can have class id 0. The byte after it selects the service: five zero bytes at the
    // start of a record end the load with success, while 00 00 00 00 01 starts a class definition.
    if (class_id == 0) {
      uint32_t service_type = 0;
      if (!read_u8(state, service_type)) return false;
      if (service_type == 0) return true;
      if (!read_binary_class_definition(state, service_type)) return false;
      continue;
    }

    // Only definitions already read are found, so a class must be defined ahead of its first unit.
    auto_ptr_t<unit_load_state_t::class_metadata_t>* found = state.binary_classes.find(class_id);
    if (found == nullptr) {
      msg_error("[unit] Unknown unit class id %u", class_id);
      return false;
    }
    unit_load_state_t::class_metadata_t* definition = found->get();
    state.current_unit = state.create_unit(definition->class_name.c_str());
    if (state.current_unit == nullptr) return false;
    if (!state.read_binary_unit_name(name)) {
      state.abandon_current_unit();
      return false;
    }
    if (name.length() == 0) {
      msg_error("[unit] NULL is not valid name of unit");
      state.abandon_current_unit();
      return false;
    }
    // Up to this point a failure abandons the new unit. Once the name is bound, a failure among
    // the attributes returns with current_unit still set.
    if (state.bind_unit_name(state.current_unit, name.c_str()) == nullptr) {
      state.abandon_current_unit();
      return false;
    }

    state.current_unit_name.assign(name);
    state.current_class_metadata = definition;
    const bool read = read_binary_unit_attributes(state);
    state.current_class_metadata = nullptr;
    state.current_unit_name.clear();
    if (!read) return false;
    state.current_unit = nullptr;
  }
}

// Reads one class definition: its id, the class name, then pairs of attribute type and name until
// a type of 0. The order of the attributes is kept, as read_binary_unit_attributes relies on it to
// read the values.
bool read_binary_class_definition(unit_load_state_t& state, uint32_t service_type) {
  if (service_type != 1) {
    msg_error("[unit] Unknown service record type %d", static_cast<int>(service_type));
    return false;
  }
  uint32_t class_id = 0;
  // Owned locally until the insert below takes it over, so each early return frees the unfinished
  // definition.
  auto_ptr_t<unit_load_state_t::class_metadata_t> definition(new unit_load_state_t::class_metadata_t);
  if (!read_u32(state, class_id) || !state.read_binary_string(definition->class_name)) return false;

  for (;;) {
    uint32_t type = 0;
    if (!read_u32(state, type)) return false;
    if (type == binary_attr_end) {
      if (state.binary_classes.contains(class_id)) {
        msg_error("[unit] Duplicate class id %u", class_id);
        return false;
      }
      if (!state.binary_classes.insert(class_id, std::move(definition))) {
        msg_error("[unit] Unable to register attribute");
        return false;
      }
      return true;
    }

    auto_ptr_t<unit_load_state_t::binary_attribute_t> attribute(new unit_load_state_t::binary_attribute_t);
    attribute->type = type;
    if (!state.read_binary_string(attribute->name)) return false;
    // Has to come before the element type is asked for, which is fatal for a code above 68: a
    // stored 69 gives a message and a failed load instead.
    if (type > binary_attr_type_last) {
      msg_error("[unit] Invalid attribute type %u", type);
      return false;
    }
    // Enum scalars (55) and enum arrays (56) both have element type 55, so both are followed by a
    // value table.
    if (binary_attribute_type_element_type(type) == binary_attr_enum && !read_enum_names(state, *attribute)) {
      return false;
    }
    if (definition->attributes.append_move(std::move(attribute)) == nullptr) {
      msg_error("[unit] Unable to register attribute");
      return false;
    }
  }
}

// Reads the current unit's values in the order of its class definition and matches each to the
// unit's own attribute by name. The stream and the class may disagree on whether an attribute is
// an array; the combinations that can be reconciled load with a warning.
bool read_binary_unit_attributes(unit_load_state_t& state) {
  unit_load_state_t::class_metadata_t* definition = state.current_class_metadata;
  unit_t* unit = state.current_unit;
  if (definition == nullptr || unit == nullptr) return false;
  // Points into current_unit_name, which must therefore stay unchanged until this function
  // returns.
  const char* unit_name = state.current_unit_name.c_str();
  const char* type_name = type_name_of(unit);

  for (const auto_ptr_t<unit_load_state_t::binary_attribute_t>& entry : definition->attributes) {
    unit_load_state_t::binary_attribute_t* binary = entry.get();
    state.current_binary_attribute = binary;
    const unit_attribute_t* attribute = state.find_attribute(binary->name.c_str());
    if (attribute == nullptr) {
      if (!unit->accepts_unknown_attributes()) {
        msg_error("[unit] The unit '%s' of type '%s' has no attribute named '%s'.", unit_name, type_name,
                  binary->name.c_str());
        return false;
      }
      // The value is read even though no attribute takes it, as the next attribute's bytes start
      // right behind it.
      if (!read_binary_value(state)) return false;
      state.current_binary_attribute = nullptr;
      continue;
    }
    state.current_attribute = attribute;

    const bool stream_array = binary_attribute_type_is_array(binary->type);
    const bool attribute_array = unit_attr_type_is_array(attribute->type);
    uint64_t count = 1;
    if (stream_array) {
      uint32_t stored = 0;
      const uint32_t element_type = binary_attribute_type_element_type(binary->type);
      // The count is checked against what is left in the stream before any room is reserved, so a
      // huge count in a short stream fails here and not in an allocation.
      if (!read_u32(state, stored) ||
          !state.check_binary_stream_left(stored, minimum_element_size(element_type, state.binary_version))) {
        return false;
      }
      count = stored;
    }

    if (stream_array && !attribute_array) {
      // An empty array has no element bytes, so the stream already stands at the next attribute
      // and the scalar keeps the value it had.
      if (count == 0) {
        msg_warning("[unit] Empty array interpreted as missing attribute '%s' of unit '%s' of type '%s'",
                    attribute->name, unit_name, type_name);
        state.current_binary_attribute = nullptr;
        continue;
      }
      if (count > 1) {
        msg_error("[unit] Attempting to load array which contains more than one entry into non-array attribute "
                  "'%s' of unit '%s' of type '%s'",
                  attribute->name, unit_name, type_name);
        return false;
      }
      // Exactly one element is left. Its count has been read, so it loads below like a plain
      // scalar.
      msg_warning("[unit] Array value loaded into scalar attribute '%s' of unit '%s' of type '%s'", attribute->name,
                  unit_name, type_name);
    } else if (!stream_array && attribute_array) {
      // The count stays 1 here, so the loop below loads the value as element 0.
      msg_warning("[unit] Scalar value loaded into array attribute '%s' of unit '%s' of type '%s'", attribute->name,
                  unit_name, type_name);
    }

    if (attribute_array) {
      // Only the reservation is skipped for an obsolete array; its elements are still in the
      // stream and still go through load_attribute_value.
      if (attribute->offset == unit_attribute_obsolete) {
        msg_warning("Ignoring obsolete attribute '%s' of unit '%s' (of type '%s').", attribute->name, unit_name,
                    type_name);
      } else {
        uint64_t capacity = count;
        // Strict mode limits the room reserved up front, not the elements loaded: a count of 1000
        // reserves 64 and the loop still runs 1000 times, while a count of 64 is reserved in full.
        if (state.loader.strict && count >= 65) {
          msg_warning("[unit] slow strict mode array loading due to huge array size declaration (%u)",
                      static_cast<uint32_t>(count));
          capacity = 64;
        }
        if (!unit_attribute_request_capacity(unit, attribute, capacity)) {
          msg_error("[unit] Failed to set the requested length of the array attribute '%s' of unit '%s' (of type "
                    "'%s').",
                    attribute->name, unit_name, type_name);
          return false;
        }
      }
      for (uint64_t i = 0; i < count; ++i) {
        // load_attribute_value takes no arguments, so the mode and index have to be set in the
        // state before each call.
        state.element_mode = true;
        state.element_index = i;
        if (!state.load_attribute_value()) return false;
      }
    } else {
      state.element_mode = false;
      state.element_index = no_index;
      if (!state.load_attribute_value()) return false;
    }
    state.current_binary_attribute = nullptr;
  }
  state.current_attribute = nullptr;
  return true;
}

// Consumes the value of an attribute the unit does not have and tells the unit about each element.
// The handler gets the name and, for arrays, the index, but not the value; for an empty array it
// is not called at all.
bool read_binary_value(unit_load_state_t& state) {
  unit_load_state_t::binary_attribute_t* binary = state.current_binary_attribute;
  if (binary == nullptr || state.current_unit == nullptr) return false;
  const uint32_t element_type = binary_attribute_type_element_type(binary->type);
  const bool array = binary_attribute_type_is_array(binary->type);
  uint64_t count = 1;
  if (array) {
    uint32_t stored = 0;
    if (!read_u32(state, stored) ||
        !state.check_binary_stream_left(stored, minimum_element_size(element_type, state.binary_version))) {
      return false;
    }
    count = stored;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!skip_element(state, element_type)) return false;
    if (!state.current_unit->handle_unknown_attribute(binary->name.c_str(), array ? &i : nullptr, nullptr)) {
      return false;
    }
  }
  return true;
}

}  // namespace zarun
