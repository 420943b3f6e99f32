// Single items of the binary unit stream, read in order from the loader's
// binary stream. All numbers are little-endian.

#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/math/float_convert.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/unit_attr_types.h"
#include "qvcore/units/unit_attribute_access.h"
#include "qvcore/units/unit_binary_format.h"
#include "qvcore/units/unit_load_state.h"

namespace zarun {
namespace {

// Strings are read in pieces into a string that grows as they come.
constexpr uint32_t string_piece_size = 4096;

}  // namespace

// The constant false lets a caller report and fail in one return statement.
bool unit_load_state_t::report_short_read() const {
  msg_error("[unit] Error while reading stream");
  return false;
}

// A size of zero succeeds without touching the stream, even when there is none. A missing stream
// gives the same message as a failed read.
bool unit_load_state_t::read_binary_bytes(void* out, uint64_t size) {
  if (size == 0) return true;
  if (!binary_stream || !binary_stream->read(out, size)) return report_short_read();
  return true;
}

// Tests a count taken from the source before anything is read or built from it. It divides what is
// left instead of multiplying the count, so a huge count cannot overflow: with 20 bytes left and
// items of 8, a count of 2 passes and 3 fails. A position at or past the end counts as nothing
// left, and an item size of 0 lets every count pass.
bool unit_load_state_t::check_binary_stream_left(uint64_t count, uint64_t item_size) {
  if (!binary_stream) return report_short_read();
  const uint64_t size = binary_stream->get_size();
  const uint64_t left = binary_stream->position < size ? size - binary_stream->position : 0;
  if (item_size != 0 && count > left / item_size) return report_short_read();
  return true;
}

// Each value is put together from its little-endian bytes and its bits are copied, so the result
// does not depend on the byte order of the machine. After a failure the elements before the
// failing one are already written.
bool unit_load_state_t::read_binary_floats(float* out, uint32_t count) {
  unsigned char bytes[4];
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_binary_bytes(bytes, 4)) return false;
    const uint32_t bits = load_le32(bytes);
    std::memcpy(&out[i], &bits, sizeof bits);
  }
  return true;
}

bool unit_load_state_t::read_binary_int32s(int32_t* out, uint32_t count) {
  unsigned char bytes[4];
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_binary_bytes(bytes, 4)) return false;
    out[i] = static_cast<int32_t>(load_le32(bytes));
  }
  return true;
}

// A 32-bit byte count comes first, then the text. Because zero bytes are dropped, the result can
// be shorter than the count: 5 bytes "ab", zero, "cd" give "abcd". A failure in the count leaves
// `out` as it was; a later one leaves it cleared or partly filled.
bool unit_load_state_t::read_binary_string(mstring_t& out) {
  unsigned char bytes[4];
  if (!read_binary_bytes(bytes, 4)) return false;
  uint32_t left = load_le32(bytes);
  if (!check_binary_stream_left(left, 1)) return false;
  out.assign_cstr("");
  char piece[string_piece_size];
  while (left > 0) {
    const uint32_t size = left < string_piece_size ? left : string_piece_size;
    if (!read_binary_bytes(piece, size)) return false;
    for (uint32_t i = 0; i < size; ++i) {
      if (piece[i] == '\0') continue;  // zero bytes are dropped
      if (!out.append_char(piece[i])) {
        msg_error("[unit] Error while extending string");
        return false;
      }
    }
    left -= size;
  }
  return true;
}

// The first byte is the number of 8-byte tokens that make up the name, joined by dots, except that
// 255 announces a single 8-byte id of a nameless unit. A count of 0 succeeds with an empty name.
bool unit_load_state_t::read_binary_unit_name(mstring_t& out) {
  unsigned char count = 0;
  if (!read_binary_bytes(&count, 1)) return false;
  out.assign_cstr("");
  unsigned char bytes[8];
  if (count == 255) {
    if (!read_binary_bytes(bytes, 8)) return false;
    const uint64_t id = load_le64(bytes);
    // The bytes 01 02 03 04 05 06 07 08 give ".01.02.0403.08070605". The leading dot makes the
    // name local to the source.
    if (!out.format(".%02X.%02X.%04X.%08X", static_cast<unsigned>(id & 0xFF), static_cast<unsigned>((id >> 8) & 0xFF),
                    static_cast<unsigned>((id >> 16) & 0xFFFF), static_cast<unsigned>(id >> 32))) {
      msg_error("[unit] Error while formating string");
      return false;
    }
    return true;
  }
  if (!check_binary_stream_left(count, 8)) return false;
  string_local_t<16> component;
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_binary_bytes(bytes, 8)) return false;
    // The dot goes in front of every component but the first, so joining adds no leading dot,
    // which would turn the name into a local one.
    if (!token_to_text(component, token_t(load_le64(bytes))) || (i > 0 && !out.append_char('.')) ||
        !out.append_format("%s", component.c_str())) {
      msg_error("[unit] Error while formating string");
      return false;
    }
  }
  return true;
}

bool unit_load_state_t::read_binary_float(float& out) { return read_binary_floats(&out, 1); }

bool unit_load_state_t::read_binary_quaternion(quat_t& out) {
  float q[4];
  if (!read_binary_floats(q, 4)) return false;
  out = quat_t{q[0], q[1], q[2], q[3]};
  return true;
}

// Version 1 stores three floats; other versions add a fourth that holds sector offsets. The
// coordinates are split first, because the offsets are added to the sectors that the split leaves.
bool unit_load_state_t::read_binary_position(position_t& out) {
  float world[4];
  const bool packed = binary_version != 1;
  if (!read_binary_floats(world, packed ? 4 : 3)) return false;
  out.x = position_split_coordinate(out.sector_x, world[0]);
  out.y = world[1];
  out.z = position_split_coordinate(out.sector_z, world[2]);
  if (packed) {
    // The packed word moves the sectors by two 12-bit offsets around 2048.
    const int32_t p = float_to_int32(world[3]);
    // The low 12 bits move x and the bits above them move z. For example 8394751 is 2049 * 4096 +
    // 2047, so x moves by -1 and z by +1, while 8390656 (2048 in both halves) moves neither. Two
    // 12-bit halves make 24 bits, which a float holds exactly.
    out.sector_x = static_cast<int16_t>(out.sector_x + ((p & 0xFFF) - 2048));
    out.sector_z = static_cast<int16_t>(out.sector_z + ((p >> 12) - 2048));
  }
  return true;
}

// Gives 0 when no attribute is being read, so that callers need no null test.
uint32_t unit_load_state_t::current_binary_type() const {
  return current_binary_attribute != nullptr ? current_binary_attribute->type : 0;
}

// Works on the element type, whose size can depend on the stream's version. A layout other than
// the wanted one fails before any byte is consumed. The element size must not exceed the 8 bytes
// of the local buffer. `raw` is handed back without sign extension, which read_binary_signed does
// itself.
bool unit_load_state_t::read_binary_integer(unit_attr_binary_layout_t layout, uint64_t& raw, uint32_t& size) {
  const uint32_t type = current_binary_type();
  const unit_attr_binary_element_t element =
      unit_attr_binary_element(binary_attribute_type_element_type(type), binary_version);
  if (element.layout != layout) {
    msg_error("[unit] Incompatible attribute type %u while loading %s integer attribute '%s' of unit '%s' (of type "
              "'%s').",
              type, layout == binary_layout_signed ? "signed" : "unsigned",
              current_attribute != nullptr ? current_attribute->name : "", current_unit_name.c_str(),
              current_class_name());
    return false;
  }
  unsigned char bytes[8];
  size = element.size;
  if (!read_binary_bytes(bytes, size)) return false;
  raw = load_le(bytes, size);
  return true;
}

bool unit_load_state_t::read_binary_signed(int64_t& out) {
  uint64_t raw = 0;
  uint32_t size = 0;
  if (!read_binary_integer(binary_layout_signed, raw, size)) return false;
  // Moves the value's top bit to bit 63, so that the signed shift back copies it downwards. A
  // 2-byte FFFE is shifted by 48 each way and comes out as -2. The size must be at least 1, since
  // a shift by 64 is undefined.
  const uint32_t shift = 64 - 8 * size;
  out = static_cast<int64_t>(raw << shift) >> shift;
  return true;
}

bool unit_load_state_t::read_binary_unsigned(uint64_t& out) {
  uint32_t size = 0;
  return read_binary_integer(binary_layout_unsigned, out, size);
}

// The type stored in the stream, not the attribute's own class, decides how the text is encoded:
// counted string, 8-byte token or unit name. Any other type is an error and consumes nothing.
bool unit_load_state_t::read_binary_text_value(mstring_t& out, bool owner_warning) {
  const uint32_t type = current_binary_type();
  const char* attribute_name = current_attribute != nullptr ? current_attribute->name : "";
  switch (binary_attribute_type_element_type(type)) {
    case binary_attr_string:
    case binary_attr_resource_tie:
      return read_binary_string(out);
    case binary_attr_token: {
      unsigned char bytes[8];
      if (!read_binary_bytes(bytes, 8)) return false;
      if (!token_to_text(out, token_t(load_le64(bytes)))) {
        msg_error("[unit] Unable to convert token to string");
        return false;
      }
      return true;
    }
    // Owner and link values have the same encoding, so the mismatch is only warned about, and only
    // if the caller asks for it; the name is still read.
    case binary_attr_owner:
      if (owner_warning) {
        msg_warning("[unit] Loading owner ptr value into non-owner attribute '%s' of unit '%s' (of type '%s').",
                    attribute_name, current_unit_name.c_str(), current_class_name());
      }
      return read_binary_unit_name(out);
    case binary_attr_link:
      return read_binary_unit_name(out);
    default:
      msg_error("[unit] Incompatible attribute type %u while loading attribute '%s' of unit '%s' (of type '%s').",
                type, attribute_name, current_unit_name.c_str(), current_class_name());
      return false;
  }
}

}  // namespace zarun
